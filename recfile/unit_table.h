// Units: the numbers under which record files are connected, and the three
// statements that connect, reposition and disconnect them. Every statement
// either succeeds or reports its failure through diag::raiseIoError, which
// ends the process; none returns an error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace recfile {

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

// All connections of the process, keyed by unit number.
class UnitTable {
 public:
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

UnitTable& unitTable();

// The connection of the unit, or null when it is not connected.
UnitConnection* findUnit(std::int32_t unit);

// Connects the unit to the existing file named by the field (blanks trimmed at both ends).
void openUnit(std::int32_t unit, std::string_view fileField, Form form, OpenStatus status);

// Puts the unit back to its first record.
void rewindUnit(std::int32_t unit);

// Disconnects the unit; with disposition KEEP the file stays as it is.
void closeUnit(std::int32_t unit);

// How openUnit opens a stream: std::fopen unless a test installs another.
using StreamOpener = std::FILE* (*)(const char* path, const char* mode);

// Replaces the stream opener and returns the one it replaces; null restores std::fopen.
StreamOpener setStreamOpener(StreamOpener opener);

}  // namespace recfile
