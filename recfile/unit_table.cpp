#include "recfile/unit_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "diag/fatal.h"
#include "diag/statement.h"

namespace recfile {
namespace {

constinit UnitTable table;

// The path copy of the open under way waits here until its connection takes
// it: a failed open ends the process inside raiseIoError, and what it
// allocated is then still reachable, not lost.
constinit std::unique_ptr<char[]> pendingPath;
std::FILE* openWithStdio(const char* path, const char* mode) { return std::fopen(path, mode); }

StreamOpener streamOpener = &openWithStdio;

bool isStandardStream(const std::FILE* stream) { return stream == stdin || stream == stdout || stream == stderr; }

std::optional<diag::ConnectedFile> describeUnit(std::int32_t unit) {
  const UnitConnection* connection = table.find(unit);
  if (connection == nullptr) {
    return std::nullopt;
  }
  return diag::ConnectedFile{connection->path.get(), connection->form == Form::FORMATTED, connection->nextRecord};
}

void flushAndCloseAllUnits() { table.flushAndCloseAll(); }

constexpr diag::UnitDirectory UNIT_DIRECTORY{&describeUnit, &flushAndCloseAllUnits};

// Only the blank counts as padding of a name field; tabs and other characters stay part of the name.
// A name field is mostly padding, which is passed over eight blanks at a time.
std::string_view trimBlanks(std::string_view field) {
  constexpr std::string_view EIGHT_BLANKS = "        ";
  while (field.ends_with(EIGHT_BLANKS)) {
    field.remove_suffix(EIGHT_BLANKS.size());
  }
  const std::size_t last = field.find_last_not_of(' ');
  if (last == std::string_view::npos) {
    return {};
  }
  field.remove_suffix(field.size() - last - 1);
  field.remove_prefix(field.find_first_not_of(' '));
  return field;
}

// A statement on a unit that is not connected, or whose stream a failed close
// has taken, has no stream to work on.
UnitConnection& connectedUnit(std::int32_t unit) {
  UnitConnection* connection = table.find(unit);
  if (connection == nullptr || connection->stream == nullptr) {
    diag::raiseIoError(EBADF);
  }
  return *connection;
}

}  // namespace

UnitConnection* UnitTable::find(std::int32_t unit) const {
  for (UnitConnection* connection = head_; connection != nullptr; connection = connection->next) {
    if (connection->unit == unit) {
      return connection;
    }
  }
  return nullptr;
}

void UnitTable::insert(std::unique_ptr<UnitConnection> connection) {
  connection->next = head_;
  head_ = connection.release();
}

void UnitTable::erase(UnitConnection* connection) {
  for (UnitConnection** link = &head_; *link != nullptr; link = &(*link)->next) {
    if (*link == connection) {
      *link = connection->next;
      delete connection;
      return;
    }
  }
}

void UnitTable::flushAndCloseAll() {
  while (head_ != nullptr) {
    UnitConnection* connection = head_;
    if (connection->stream != nullptr) {
      (void)std::fflush(connection->stream);
      if (!isStandardStream(connection->stream)) {
        (void)std::fclose(connection->stream);
        if (connection->disposition == Disposition::DELETE) {
          (void)std::remove(connection->path.get());
        }
      }
    }
    head_ = connection->next;
    delete connection;
  }
}

void UnitTable::discard(std::int32_t unit) {
  UnitConnection* connection = find(unit);
  if (connection == nullptr) {
    return;
  }
  if (connection->stream != nullptr) {
    (void)std::fclose(connection->stream);
  }
  erase(connection);
}

UnitTable& unitTable() { return table; }

UnitConnection* findUnit(std::int32_t unit) { return table.find(unit); }

void openUnit(std::int32_t unit, std::string_view fileField, Form form, OpenStatus status) {
  diag::beginStatement(OPEN_STATEMENT, unit);
  diag::noteOpenFileName(fileField.data(), static_cast<std::int32_t>(fileField.size()));
  diag::installUnitDirectory(&UNIT_DIRECTORY);

  const std::string_view name = trimBlanks(fileField);
  std::unique_ptr<char[]>& path = pendingPath;
  path = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(path.get(), name.data(), name.size());

  if (status == OpenStatus::OLD && ::access(path.get(), F_OK) != 0) {
    diag::raiseIoError(diag::OLD_FILE_MISSING);
  }
  // Opened for reading and writing when the file allows it, so that the
  // connection has the default action; nothing is ever written through it.
  std::FILE* stream = streamOpener(path.get(), "r+");
  if (stream == nullptr) {
    stream = streamOpener(path.get(), "r");
    if (stream == nullptr) {
      diag::raiseIoError(errno);
    }
  }

  // Reconnecting a connected unit first disconnects it from its old file.
  table.discard(unit);

  std::unique_ptr<UnitConnection> connection;
  try {
    connection = std::make_unique<UnitConnection>();
  } catch (const std::bad_alloc&) {
    // An in-process load goes on after this; the stream must not stay open.
    (void)std::fclose(stream);
    throw;
  }
  connection->unit = unit;
  connection->stream = stream;
  connection->path = std::move(path);
  connection->form = form;
  table.insert(std::move(connection));
}

void rewindUnit(std::int32_t unit) {
  diag::beginStatement(REWIND_STATEMENT, unit);
  UnitConnection& connection = connectedUnit(unit);
  if (std::fseek(connection.stream, 0, SEEK_SET) != 0) {
    diag::raiseIoError(errno);
  }
  connection.nextRecord = 1;
}

void closeUnit(std::int32_t unit) {
  diag::beginStatement(CLOSE_STATEMENT, unit);
  UnitConnection& connection = connectedUnit(unit);
  std::FILE* stream = connection.stream;
  // The stream is gone after fclose whatever it returns; a failed close leaves
  // the connection in the table for the report, but without the stream.
  connection.stream = nullptr;
  if (std::fclose(stream) != 0) {
    diag::raiseIoError(errno);
  }
  if (connection.disposition == Disposition::DELETE) {
    (void)std::remove(connection.path.get());
  }
  table.erase(&connection);
}

StreamOpener setStreamOpener(StreamOpener opener) {
  StreamOpener previous = streamOpener;
  streamOpener = opener != nullptr ? opener : &openWithStdio;
  return previous;
}

}  // namespace recfile
