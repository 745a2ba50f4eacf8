/*
 * Turns a file of CO2 records into a fresh table set, and a table set back into records. A native
 * framing is loaded by loader::tryLoad; another one hands FramedSteps to loader::walkLoad, and
 * either way the units of the context describe a failure. Reading and writing place values by the
 * same two mappings, valueNumber within the record and offset within the table, in opposite
 * directions. A write fills a replacing file and commits it last.
 */
#include "co2dta/load.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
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
  // The context lives until the failure is described, since the description is drawn from its
  // units.
  const auto context = std::make_unique<loader::LoadContext>();
  auto tables = std::make_unique<Co2TableSet>();
  // A code other than 0 drops the tables here, so a half-filled set never reaches the caller.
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
    // There is a connection to find because walkLoad takes the open first and stops if it fails.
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
      // One reader serves all groups, since it may have read ahead of the records it delivered. It
      // would not notice a rewind between two reads; the statement list has its rewinds before the
      // first read and after the last.
      reader_.emplace(connection.stream, size, framing_, CO2_RECORD_BYTES);
    }
    recfile::BufferedSource source(*reader_);
    const bool swapped = framing_.byteOrder != recfile::hostByteOrder();
    for (const TableInfo& table : CO2_TABLES) {
      if (table.group != group) {
        continue;
      }
      at(line);
      // The statement and the record count advance before the read, so that a failure finds them
      // at this record and not at the one before.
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
          // valueNumber counts from 1 within the record: value 1 starts at byte 0, value 3 at byte
          // 8.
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

  // Keeps the code of the latest step, 0 included; as the walk stops at a failure, that is the
  // failing one.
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

LoadResult load(const std::filesystem::path& file) { return loadWith(file, &loader::tryLoad); }

LoadResult load(const std::filesystem::path& file, const recfile::Framing& framing) {
  if (framing == recfile::NATIVE_FRAMING) {
    return load(file);
  }
  return loadWith(file, [&](loader::LoadContext& context, std::string_view field, Co2TableSet& tables) {
    FramedSteps steps(context.units, field, framing, tables);
    (void)loader::walkLoad(steps);
    // The walk's own result adds nothing to this code, which is 0 exactly when the walk ran to its
    // end.
    return steps.failure();
  });
}

Result<Done> writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink) {
  return writeRecords(tables, sink, recfile::NATIVE_FRAMING);
}

// Writes one record per table in CO2_TABLES order, while a load goes group by group: the file
// reads back table for table only while CO2_TABLES lists the groups in the order of CO2_GROUPS.
Result<Done> writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink, const recfile::Framing& framing) {
  recfile::RecordWriter writer(sink, framing);
  std::vector<float> record;
  for (const TableInfo& table : CO2_TABLES) {
    const std::span<const float> values = tableValues(tables, table);
    // Zeroing the reused vector keeps the previous table's values out of a place that this one
    // does not fill.
    record.assign(static_cast<std::size_t>(table.size()), 0.0F);
    for (int i = 1; i <= table.rows; ++i) {
      for (int j = 1; j <= table.columns; ++j) {
        record[static_cast<std::size_t>(table.valueNumber(i, j) - 1)] = values[table.offset(i, j)];
      }
    }
    if (Result<Done> written = writer.writeValues(record); !written) {
      return written;
    }
  }
  return Result<Done>(Done{});
}

WriteResult write(const Co2TableSet& tables, const std::filesystem::path& file,
                  const recfile::ReplaceOptions& options) {
  // Each failure names the file the caller gave, whatever file a link led to.
  const auto failed = [&](Failure failure) {
    failure.path = file;
    return WriteResult(std::move(failure));
  };
  Result<std::unique_ptr<recfile::ReplacingFile>> replacing = recfile::ReplacingFile::create(file, options);
  if (!replacing) {
    return failed(std::move(replacing.failure()));
  }
  recfile::StreamSink sink(replacing.value()->stream(), file.string());
  if (Result<Done> written = writeRecords(tables, sink); !written) {
    return failed(std::move(written.failure()));
  }
  // The commit waits until all records are written; an earlier return destroys the replacing file
  // uncommitted.
  if (Result<Done> committed = replacing.value()->commit(); !committed) {
    return failed(std::move(committed.failure()));
  }
  return WriteResult(Written{});
}

}  // namespace co2dta
