/*
 * Keeps a failure as a value that can be worded later, long after the statement that failed. One
 * built from an IoFailure holds the report's parts, and render puts them together again for
 * writeReport. One built by platform or refusal carries a finished message instead, and an empty
 * statement is what tells the two apart.
 */
#include "co2dta/diag/result.h"

#include <cerrno>
#include <system_error>

namespace co2dta {
namespace {

// Collects a report's pieces into a string.
class ReportText final : public diag::ReportWriter {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace

Failure::Failure(const diag::IoFailure& failure, std::filesystem::path file)
    : code(failure.code),
      statement(failure.statement),
      unit(failure.unit),
      record(failure.record()),
      line(failure.line),
      path(std::move(file)),
      connected_(failure.connectedFile.has_value()),
      layerText_(failure.layerText),
      sourceName_(failure.sourceName) {
  if (failure.connectedFile) {
    formatted_ = failure.connectedFile->formatted;
    nextRecord_ = failure.connectedFile->nextRecord;
    connectedPath_ = failure.connectedFile->path;
  }
  if (failure.openFileText) {
    openFileText_ = std::string(*failure.openFileText);
  }
}

Failure::Failure(std::int32_t failureCode, std::filesystem::path file, std::string text)
    : code(failureCode), path(std::move(file)), message(std::move(text)) {}

std::string Failure::render(std::optional<std::string_view> asFile) const {
  if (statement.empty()) {
    return message + "\n";
  }
  diag::IoFailure failure;
  failure.code = code;
  failure.statement = statement;
  failure.unit = unit;
  failure.layerText = layerText_;
  failure.sourceName = sourceName_;
  failure.line = line;
  // Declared outside the branches because openFileText may still refer to its bytes while
  // writeReport runs.
  std::string asField;
  if (connected_) {
    failure.connectedFile = diag::ConnectedFile{asFile.value_or(connectedPath_), formatted_, nextRecord_};
  } else if (openFileText_) {
    if (asFile) {
      // A path that loaderField turns down, one ending in a blank, is shown unpadded.
      asField = loaderField(*asFile).value_or(std::string(*asFile));
      failure.openFileText = asField;
    } else {
      failure.openFileText = *openFileText_;
    }
  }
  ReportText out;
  diag::writeReport(failure, out);
  return std::move(out.text);
}

std::string Failure::report() const { return render(std::nullopt); }

std::string Failure::report(std::string_view asFile) const { return render(asFile); }

std::string Failure::headline() const {
  if (statement.empty()) {
    return message;
  }
  const std::string text = report();
  const std::size_t fileLine = text.find("\n File name = ");
  const std::size_t end = fileLine != std::string::npos ? fileLine : text.find("\n In source file ");
  // A platform error's report has two lines before the file line, and the search backwards from
  // end picks the second, "FIO-F-/...". A layer code such as 217 has one, so no earlier newline is
  // found and the headline starts at 0.
  const std::size_t start = text.rfind('\n', end == std::string::npos ? std::string::npos : end - 1);
  const std::size_t first = start == std::string::npos || start >= end ? 0 : start + 1;
  return text.substr(first, end - first);
}

bool Failure::openFailed() const { return !connected_ && openFileText_.has_value(); }

Failure Failure::platform(int error, std::filesystem::path path, std::string action) {
  // Zero is no error, so it becomes EIO and the message still names a failure.
  const int code = error != 0 ? error : EIO;
  Failure failure(code, std::move(path), action + ": " + std::generic_category().message(code));
  failure.action = std::move(action);
  return failure;
}

Failure Failure::refusal(std::int32_t code, std::filesystem::path path, std::string message) {
  Failure failure(code, std::move(path), std::move(message));
  failure.refused = true;
  return failure;
}

std::optional<std::string> loaderField(std::string_view path) {
  // Blanks pad the field, so a path's own last blank could not be told from padding. A leading
  // blank is kept behind "./", as " a" becomes "./ a". A path longer than the field stays whole.
  if (!path.empty() && path.back() == ' ') {
    return std::nullopt;
  }
  std::string field = !path.empty() && path.front() == ' ' ? "./" + std::string(path) : std::string(path);
  if (field.size() < diag::NAME_FIELD_LENGTH) {
    field.resize(diag::NAME_FIELD_LENGTH, ' ');
  }
  return field;
}

}  // namespace co2dta
