// The fatal report of a failing input/output statement and the two ends of
// the process. Nothing here returns an error: a failure is reported and ends
// the process with FATAL_EXIT_STATUS.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace diag {

inline constexpr int FATAL_EXIT_STATUS = 127;

// Codes from FIRST_LAYER_CODE on are the record file layer's own; below it a
// code is the platform's error number of a failed file operation.
inline constexpr std::int32_t FIRST_LAYER_CODE = 200;
inline constexpr std::int32_t LAST_LAYER_CODE = 257;
inline constexpr std::int32_t OLD_FILE_MISSING = 209;
inline constexpr std::int32_t READ_PAST_END_OF_FILE = 217;
inline constexpr std::int32_t READ_PAST_END_OF_RECORD = 219;

// What the report says of a connected unit's file.
struct ConnectedFile {
  std::string_view path;
  bool formatted = false;
  std::int64_t nextRecord = 0;
};

// The connection layer, as the diagnostics see it. The layer that owns the
// units installs it, so that the report and the normal end can reach the units
// without depending on that layer.
struct UnitDirectory {
  // Describes the file connected to the unit, or nothing if it is not connected.
  std::optional<ConnectedFile> (*describe)(std::int32_t unit);
  // Flushes every connection and closes those that are not standard streams.
  void (*flushAndCloseAll)();
};

// Installs the directory the report and the normal end consult; it must outlive the process.
void installUnitDirectory(const UnitDirectory* directory);

// Where a fatal report goes and how the process then ends. The default writes
// to standard error and ends at once, without exit handlers; tests install
// one that keeps the report and does not end the process.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Takes the next piece of the report.
  virtual void write(std::string_view bytes) = 0;
  // Called once the whole report of the failure code is written; must not return.
  [[noreturn]] virtual void end(std::int32_t code, int status) = 0;
};

// Replaces the sink of fatal reports and returns the one it replaces; null restores the default.
ReportSink* setReportSink(ReportSink* sink);

// The text of a layer code, English or, when LANG is exactly "japan", Japanese (EUC-JP).
std::string_view ioErrorText(std::int32_t code);

// Writes the fatal report of the statement under way for the code and ends the process.
[[noreturn]] void raiseIoError(std::int32_t code);

// Flushes and closes what is still connected and ends the process with the status.
[[noreturn]] void endNormally(int status);

}  // namespace diag
