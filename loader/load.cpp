#include "loader/load.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <stdexcept>
#include <utility>
#include <vector>

#include "loader/co2_loader.h"
#include "recfile/replacing_file.h"
#include "recfile/unit_table.h"

namespace co2dta {
namespace {

// Collects a report's pieces into a string.
class ReportText final : public diag::ReportWriter {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Turns the fatal end of a failing statement into an exception carrying the
// failure, so that the load returns instead of ending the process.
class FailureToException final : public diag::ReportSink {
 public:
  explicit FailureToException(const std::filesystem::path& path) : path_(path), previous_(diag::setReportSink(this)) {}
  ~FailureToException() override { diag::setReportSink(previous_); }
  FailureToException(const FailureToException&) = delete;
  FailureToException& operator=(const FailureToException&) = delete;

  // The report is rendered again from the failure when it is asked for.
  void write(std::string_view /*bytes*/) override {}
  [[noreturn]] void end(const diag::IoFailure& failure, int /*status*/) override { throw LoadFailure(failure, path_); }

 private:
  const std::filesystem::path& path_;
  diag::ReportSink* previous_;
};

// Disconnects the loader's unit when it goes, closing the file if it is still open.
class UnitDiscard {
 public:
  UnitDiscard() = default;
  ~UnitDiscard() { recfile::unitTable().discard(loader::CO2_UNIT); }
  UnitDiscard(const UnitDiscard&) = delete;
  UnitDiscard& operator=(const UnitDiscard&) = delete;
};

// The record layer, the statement context and the loader's staging arrays are
// process-wide: one load at a time.
std::mutex loadMutex;

}  // namespace

LoadFailure::LoadFailure(const diag::IoFailure& failure, std::filesystem::path file)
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

std::string LoadFailure::render(std::optional<std::string_view> asFile) const {
  diag::IoFailure failure;
  failure.code = code;
  failure.statement = statement;
  failure.unit = unit;
  failure.layerText = layerText_;
  failure.sourceName = sourceName_;
  failure.line = line;
  std::string asField;
  if (connected_) {
    failure.connectedFile = diag::ConnectedFile{asFile.value_or(connectedPath_), formatted_, nextRecord_};
  } else if (openFileText_) {
    if (asFile) {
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

std::string LoadFailure::report() const { return render(std::nullopt); }

std::string LoadFailure::report(std::string_view asFile) const { return render(asFile); }

std::string LoadFailure::headline() const {
  const std::string text = report();
  const std::size_t fileLine = text.find("\n File name = ");
  const std::size_t end = fileLine != std::string::npos ? fileLine : text.find("\n In source file ");
  const std::size_t start = text.rfind('\n', end == std::string::npos ? std::string::npos : end - 1);
  const std::size_t first = start == std::string::npos || start >= end ? 0 : start + 1;
  return text.substr(first, end - first);
}

bool LoadFailure::openFailed() const { return !connected_ && openFileText_.has_value(); }

std::optional<std::string> loaderField(std::string_view path) {
  if (!path.empty() && path.back() == ' ') {
    return std::nullopt;
  }
  std::string field = !path.empty() && path.front() == ' ' ? "./" + std::string(path) : std::string(path);
  if (field.size() < loader::NAME_FIELD_LENGTH) {
    field.resize(loader::NAME_FIELD_LENGTH, ' ');
  }
  return field;
}

LoadResult load(const std::filesystem::path& file) {
  const std::optional<std::string> field = loaderField(file.native());
  if (!field) {
    throw std::invalid_argument("cannot load '" + file.string() +
                                "': the loader trims the blank that ends the name and would open another file");
  }
  const std::lock_guard lock(loadMutex);
  auto tables = std::make_unique<Co2TableSet>();
  std::optional<LoadFailure> failure;
  {
    // A failed or interrupted load leaves nothing connected, whatever ended it.
    const UnitDiscard discard;
    const FailureToException toException(file);
    try {
      loader::Co2Loader::run(*field, *tables);
    } catch (LoadFailure& caught) {
      failure = std::move(caught);
    }
  }
  if (failure) {
    return LoadResult(std::move(*failure));
  }
  return LoadResult(*tables);
}

void writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink) {
  recfile::RecordWriter writer(sink);
  std::vector<float> record;
  for (const TableInfo& table : CO2_TABLES) {
    const std::span<const float> values = tableValues(tables, table);
    record.assign(static_cast<std::size_t>(table.size()), 0.0F);
    for (int i = 1; i <= table.rows; ++i) {
      for (int j = 1; j <= table.columns; ++j) {
        record[static_cast<std::size_t>(table.valueNumber(i, j) - 1)] = values[table.offset(i, j)];
      }
    }
    writer.writeValues(record);
  }
}

namespace {

// The error number that says why the target is refused, for callers that know only std::system_error.
int refusalError(recfile::RefusedTarget::Reason reason, const std::filesystem::path& file) {
  switch (reason) {
    case recfile::RefusedTarget::NOT_A_REGULAR_FILE: {
      std::error_code ignored;
      return std::filesystem::is_directory(file, ignored) ? EISDIR : EINVAL;
    }
    case recfile::RefusedTarget::OPEN_DESCRIPTOR:
      return EINVAL;
    case recfile::RefusedTarget::DANGLING_LINK:
      return ENOENT;
    case recfile::RefusedTarget::OTHER_NAMES:
      return EMLINK;
    case recfile::RefusedTarget::WRITE_PROTECTED:
      return EACCES;
  }
  return EPERM;
}

}  // namespace

void write(const Co2TableSet& tables, const std::filesystem::path& file, const recfile::ReplaceOptions& options) {
  std::optional<recfile::ReplacingFile> replacing;
  try {
    replacing.emplace(file, options);
  } catch (const recfile::RefusedTarget& refused) {
    throw std::system_error(refusalError(refused.reason(), file), std::generic_category(), refused.what());
  }
  recfile::StreamSink sink(replacing->stream(), file.string());
  writeRecords(tables, sink);
  replacing->commit();
}

}  // namespace co2dta
