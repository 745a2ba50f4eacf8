// The fatal report of a failing input/output statement and the two ends of
// the process. Nothing here returns an error: a failure is reported and ends
// the process with FATAL_EXIT_STATUS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "co2dta/diag/statement.h"
#include "co2dta/export.h"

namespace co2dta::diag {

inline constexpr int FATAL_EXIT_STATUS = 127;

// Codes from FIRST_LAYER_CODE on are the record file layer's own; below it a
// code is the platform's error number of a failed file operation.
inline constexpr std::int32_t FIRST_LAYER_CODE = 200;
inline constexpr std::int32_t LAST_LAYER_CODE = 257;
inline constexpr std::int32_t OLD_FILE_MISSING = 209;
inline constexpr std::int32_t READ_PAST_END_OF_FILE = 217;
inline constexpr std::int32_t READ_PAST_END_OF_RECORD = 219;

// What the report says of a connected unit's file.
struct CO2DTA_API ConnectedFile {
  std::string_view path;
  bool formatted = false;
  std::int64_t nextRecord = 0;
};

// Everything a fatal report says, gathered when the failure is raised. The
// views refer to the statement context and the connection; a caller that
// keeps a failure longer than they live copies them.
struct CO2DTA_API IoFailure {
  std::int32_t code = 0;
  std::string_view statement;
  std::int32_t unit = 0;
  // The unit's file when it is connected; otherwise the report names the
  // open's file text, if the statement is an open.
  std::optional<ConnectedFile> connectedFile;
  std::optional<std::string_view> openFileText;
  // The text of a layer code in the language of the moment the failure was raised.
  std::string_view layerText;
  std::string_view sourceName;
  std::int32_t line = 0;

  // The record the report names: the one being read, or the records begun; 0 for an unconnected unit.
  [[nodiscard]] std::int64_t record() const { return connectedFile ? connectedFile->nextRecord - 1 : 0; }
};

// Takes the pieces of a report in order.
class CO2DTA_API ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // Takes the next piece of the report.
  virtual void write(std::string_view bytes) = 0;
};

// Writes the whole report of the failure: headline, file line, position line.
CO2DTA_API void writeReport(const IoFailure& failure, ReportWriter& out);

// Where a fatal report goes and how the process then ends. The default writes
// to standard error and ends at once, without exit handlers; a test gives the
// load context it runs the utility's statements in one that keeps the failure
// and leaves the failing statement by an exception instead.
class CO2DTA_API ReportSink : public ReportWriter {
 public:
  // Called once the whole report of the failure is written; must not return.
  [[noreturn]] virtual void end(const IoFailure& failure, int status) = 0;
};

// The text of a layer code, English or, when LANG is exactly "japan", Japanese (EUC-JP).
CO2DTA_API std::string_view ioErrorText(std::int32_t code);

// A report (or a line of one) for a reader of UTF-8 alone, such as a JSON
// document: each Japanese text it holds in EUC-JP is given in UTF-8, and every
// other byte is kept. The texts are the utility's own, known here, and
// converted by table rather than by iconv: the rest of the report (a file's
// name) is bytes in no encoding the utility knows, which a converter from
// EUC-JP would mangle or refuse.
std::string reportInUtf8(std::string_view report);

// The encoding of the utility's own text in the reports it writes now:
// "EUC-JP" when LANG is exactly "japan", else "UTF-8" (its English texts are ASCII).
std::string_view reportEncoding();

// The failure of the statement for the code; file describes the statement's
// unit when it is connected.
CO2DTA_API IoFailure describeFailure(const Statement& statement, std::optional<ConnectedFile> file, std::int32_t code);

// Writes the fatal report of the failure to the sink and ends the process;
// with no sink, to standard error, ending at once.
[[noreturn]] CO2DTA_API void raiseIoError(const IoFailure& failure, ReportSink* sink = nullptr);

}  // namespace co2dta::diag
