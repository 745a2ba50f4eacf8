#include "co2dta/load.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "co2dta/recfile/replacing_file.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "recfile/framed_reader.h"
#include "recfile/read_rule.h"
#include "recfile/unit_table.h"

namespace co2dta {
namespace {

// Collects a report's pieces into a string.
class ReportText final : public diag::ReportWriter {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

using loader::CO2_UNIT;

// Runs the load on the file's loader field in a context of its own: the
// failure of a statement is kept as data, and whatever is still connected is
// closed when the context goes.
template <typename Load>
LoadResult loadWith(const std::filesystem::path& file, Load load) {
  const std::optional<std::string> field = loaderField(file.native());
  if (!field) {
    return LoadResult(LoadFailure(EINVAL, file,
                                  "cannot load '" + file.string() +
                                      "': the loader trims the blank that ends the name and would open another file"));
  }
  const auto context = std::make_unique<loader::LoadContext>();
  auto tables = std::make_unique<Co2TableSet>();
  if (const std::int32_t code = load(*context, *field, *tables)) {
    return LoadResult(LoadFailure(recfile::describeFailure(context->units, code), file));
  }
  return LoadResult(*tables);
}

// The utility's steps in the context with its reads in the framing: the
// open, the rewinds and the close are its own statements.
class FramedSteps {
 public:
  FramedSteps(recfile::UnitContext& context, std::string_view field, const recfile::Framing& framing,
              Co2TableSet& tables)
      : context_(context), field_(field), framing_(framing), tables_(tables) {}

  [[nodiscard]] std::int32_t failure() const { return failure_; }

  bool open(std::int32_t line) {
    at(line);
    return succeeds(
        recfile::tryOpenUnit(context_, CO2_UNIT, field_, recfile::Form::UNFORMATTED, recfile::OpenStatus::OLD));
  }
  bool rewind(std::int32_t line) {
    at(line);
    return succeeds(recfile::tryRewindUnit(context_, CO2_UNIT));
  }
  bool read(int group, std::int32_t line) {
    recfile::UnitConnection& connection = *context_.units.find(CO2_UNIT);
    if (!reader_) {
      // Read from where the first rewind left the stream. A file that is not
      // regular, such as a device, is read to wherever it ends.
      std::int64_t size = recfile::BufferedInput::UNKNOWN_SIZE;
      struct stat status {};
      const int descriptor = ::fileno(connection.stream);
      if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        size = status.st_size;
      }
      reader_.emplace(connection.stream, size, framing_, CO2_RECORD_BYTES);
    }
    recfile::BufferedSource source(*reader_);
    const bool swapped = framing_.byteOrder != recfile::hostByteOrder();
    for (const TableInfo& table : CO2_TABLES) {
      if (table.group != group) {
        continue;
      }
      at(line);
      context_.statement.begin(recfile::READ_STATEMENT, CO2_UNIT);
      ++connection.nextRecord;
      record_.resize(static_cast<std::size_t>(table.size()) * sizeof(float));
      if (!succeeds(recfile::readByRule(source, framing_, record_).code)) {
        return false;
      }
      if (swapped) {
        recfile::swapValueBytes(record_);
      }
      const std::span<float> values = tableValues(tables_, table);
      for (int i = 1; i <= table.rows; ++i) {
        for (int j = 1; j <= table.columns; ++j) {
          const auto from = static_cast<std::size_t>(table.valueNumber(i, j) - 1) * sizeof(float);
          std::memcpy(&values[table.offset(i, j)], record_.data() + from, sizeof(float));
        }
      }
    }
    return true;
  }
  bool close(std::int32_t line) {
    at(line);
    return succeeds(recfile::tryCloseUnit(context_, CO2_UNIT));
  }

 private:
  void at(std::int32_t line) { context_.statement.at(loader::SOURCE_NAME, line); }

  bool succeeds(std::int32_t code) {
    failure_ = code;
    return code == 0;
  }

  recfile::UnitContext& context_;
  std::string_view field_;
  const recfile::Framing& framing_;
  Co2TableSet& tables_;
  std::optional<recfile::FramedReader> reader_;
  std::vector<std::byte> record_;
  std::int32_t failure_ = 0;
};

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

LoadFailure::LoadFailure(std::int32_t failureCode, std::filesystem::path file, std::string text)
    : code(failureCode), path(std::move(file)), message(std::move(text)) {}

std::string LoadFailure::render(std::optional<std::string_view> asFile) const {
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
  if (statement.empty()) {
    return message;
  }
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

LoadResult load(const std::filesystem::path& file) { return loadWith(file, &loader::tryLoad); }

LoadResult load(const std::filesystem::path& file, const recfile::Framing& framing) {
  if (framing == recfile::NATIVE_FRAMING) {
    return load(file);
  }
  return loadWith(file, [&](loader::LoadContext& context, std::string_view field, Co2TableSet& tables) {
    FramedSteps steps(context.units, field, framing, tables);
    (void)loader::walkLoad(steps);
    return steps.failure();
  });
}

void writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink) {
  writeRecords(tables, sink, recfile::NATIVE_FRAMING);
}

void writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink, const recfile::Framing& framing) {
  recfile::RecordWriter writer(sink, framing);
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

WriteResult write(const Co2TableSet& tables, const std::filesystem::path& file,
                  const recfile::ReplaceOptions& options) {
  try {
    recfile::ReplacingFile replacing(file, options);
    recfile::StreamSink sink(replacing.stream(), file.string());
    writeRecords(tables, sink);
    replacing.commit();
  } catch (const recfile::RefusedTarget& refused) {
    return WriteResult(LoadFailure(refusalError(refused.reason(), file), file, refused.what()));
  } catch (const std::system_error& error) {
    const bool platformCode =
        error.code().category() == std::generic_category() || error.code().category() == std::system_category();
    return WriteResult(
        LoadFailure(platformCode && error.code().value() != 0 ? error.code().value() : EIO, file, error.what()));
  }
  return WriteResult(Written{});
}

}  // namespace co2dta
