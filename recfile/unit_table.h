// Units: the numbers under which record files are connected, and the three
// statements that connect, reposition and disconnect them. Each load has
// its units and its statement under way in a UnitContext of its own. Every
// statement comes in two forms: one that returns its outcome, for loads that
// go on in-process, and the utility's, which reports a failure through
// diag::raiseIoError and ends the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "co2dta/diag/fatal.h"
#include "co2dta/diag/statement.h"

namespace co2dta::recfile {

// The names under which the statements of this layer are reported.
inline constexpr std::string_view OPEN_STATEMENT = "OPEN";
inline constexpr std::string_view REWIND_STATEMENT = "REWIND";
inline constexpr std::string_view READ_STATEMENT = "unformatted read";
inline constexpr std::string_view CLOSE_STATEMENT = "CLOSE";

enum class Access { SEQUENTIAL };
enum class Form { FORMATTED, UNFORMATTED };
enum class Disposition { KEEP, DELETE };
enum class OpenStatus { OLD };

struct UnitConnection {
  std::int32_t unit = 0;
  std::FILE* stream = nullptr;
  std::unique_ptr<char[]> path;  // the trimmed file name, NUL-terminated
  Access access = Access::SEQUENTIAL;
  Form form = Form::UNFORMATTED;
  Disposition disposition = Disposition::KEEP;
  std::int64_t nextRecord = 1;  // the record the next read begins, counted from 1
  UnitConnection* next = nullptr;
};

// The connections of one load, keyed by unit number.
class UnitTable {
 public:
  UnitTable() = default;
  // Closes what is still connected.
  ~UnitTable() { flushAndCloseAll(); }
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  // The connection of the unit, or null when it is not connected.
  [[nodiscard]] UnitConnection* find(std::int32_t unit) const;
  // Takes the connection into the table; its unit must not be connected yet.
  void insert(std::unique_ptr<UnitConnection> connection);
  // Takes the connection out of the table and frees it; its stream must be closed already.
  void erase(UnitConnection* connection);
  // Flushes every connection, closes those that are not standard streams and empties the table.
  void flushAndCloseAll();
  // Closes the unit's stream, if it has one, and forgets the connection,
  // reporting nothing: for in-process loads, after a failure as after success.
  void discard(std::int32_t unit);

 private:
  UnitConnection* head_ = nullptr;
};

// What the statements of one load work on, and what their failures are described from.
struct UnitContext {
  UnitTable units;
  diag::Statement statement;
  // Where the utility's forms report a failure; null: standard error.
  diag::ReportSink* reportSink = nullptr;
};

// The statements, each returning 0 or the code it fails with; the context
// then still describes the failing statement (describeFailure).

// Connects the unit to the existing file named by the field (blanks trimmed at
// both ends). The field must stay valid while the statement is described.
std::int32_t tryOpenUnit(UnitContext& context, std::int32_t unit, std::string_view fileField, Form form,
                         OpenStatus status);
// Puts the unit back to its first record.
std::int32_t tryRewindUnit(UnitContext& context, std::int32_t unit);
// Disconnects the unit; with disposition KEEP the file stays as it is.
std::int32_t tryCloseUnit(UnitContext& context, std::int32_t unit);

// The failure of the context's statement under way for the code, its unit's file described if connected.
diag::IoFailure describeFailure(const UnitContext& context, std::int32_t code);

// The utility's forms: a failure is reported and ends the process.
void openUnit(UnitContext& context, std::int32_t unit, std::string_view fileField, Form form, OpenStatus status);
void rewindUnit(UnitContext& context, std::int32_t unit);
void closeUnit(UnitContext& context, std::int32_t unit);
[[noreturn]] void raiseIoError(const UnitContext& context, std::int32_t code);

// Flushes and closes what is still connected and ends the process with the status.
[[noreturn]] void endNormally(UnitContext& context, int status);

// How an open opens a stream: std::fopen unless a test installs another
// before any load runs.
using StreamOpener = std::FILE* (*)(const char* path, const char* mode);

// Replaces the stream opener and returns the one it replaces; null restores std::fopen.
StreamOpener setStreamOpener(StreamOpener opener);

}  // namespace co2dta::recfile
