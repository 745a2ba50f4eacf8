#include "recfile/unit_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "co2dta/diag/fatal.h"
#include "co2dta/diag/statement.h"

namespace co2dta::recfile {
namespace {

std::FILE* openWithStdio(const char* path, const char* mode) { return std::fopen(path, mode); }

StreamOpener streamOpener = &openWithStdio;

bool isStandardStream(const std::FILE* stream) { return stream == stdin || stream == stdout || stream == stderr; }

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
UnitConnection* connectedUnit(UnitContext& context, std::int32_t unit) {
  UnitConnection* connection = context.units.find(unit);
  return connection != nullptr && connection->stream != nullptr ? connection : nullptr;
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

std::int32_t tryOpenUnit(UnitContext& context, std::int32_t unit, std::string_view fileField, Form form,
                         OpenStatus status) {
  context.statement.begin(OPEN_STATEMENT, unit);
  context.statement.noteOpenFileName(fileField.data(), static_cast<std::int32_t>(fileField.size()));

  const std::string_view name = trimBlanks(fileField);
  auto path = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(path.get(), name.data(), name.size());

  if (status == OpenStatus::OLD && ::access(path.get(), F_OK) != 0) {
    return diag::OLD_FILE_MISSING;
  }
  // Opened for reading and writing when the file allows it, so that the
  // connection has the default action; nothing is ever written through it.
  std::FILE* stream = streamOpener(path.get(), "r+");
  if (stream == nullptr) {
    stream = streamOpener(path.get(), "r");
    if (stream == nullptr) {
      return errno;
    }
  }

  // Reconnecting a connected unit first disconnects it from its old file.
  context.units.discard(unit);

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
  context.units.insert(std::move(connection));
  return 0;
}

std::int32_t tryRewindUnit(UnitContext& context, std::int32_t unit) {
  context.statement.begin(REWIND_STATEMENT, unit);
  UnitConnection* connection = connectedUnit(context, unit);
  if (connection == nullptr) {
    return EBADF;
  }
  if (std::fseek(connection->stream, 0, SEEK_SET) != 0) {
    return errno;
  }
  connection->nextRecord = 1;
  return 0;
}

std::int32_t tryCloseUnit(UnitContext& context, std::int32_t unit) {
  context.statement.begin(CLOSE_STATEMENT, unit);
  UnitConnection* connection = connectedUnit(context, unit);
  if (connection == nullptr) {
    return EBADF;
  }
  std::FILE* stream = connection->stream;
  // The stream is gone after fclose whatever it returns; a failed close leaves
  // the connection in the table for the report, but without the stream.
  connection->stream = nullptr;
  if (std::fclose(stream) != 0) {
    return errno;
  }
  if (connection->disposition == Disposition::DELETE) {
    (void)std::remove(connection->path.get());
  }
  context.units.erase(connection);
  return 0;
}

diag::IoFailure describeFailure(const UnitContext& context, std::int32_t code) {
  std::optional<diag::ConnectedFile> file;
  if (const UnitConnection* connection = context.units.find(context.statement.context.unit)) {
    file = diag::ConnectedFile{connection->path.get(), connection->form == Form::FORMATTED, connection->nextRecord};
  }
  return diag::describeFailure(context.statement, file, code);
}

void raiseIoError(const UnitContext& context, std::int32_t code) {
  diag::raiseIoError(describeFailure(context, code), context.reportSink);
}

void openUnit(UnitContext& context, std::int32_t unit, std::string_view fileField, Form form, OpenStatus status) {
  if (const std::int32_t code = tryOpenUnit(context, unit, fileField, form, status)) {
    raiseIoError(context, code);
  }
}

void rewindUnit(UnitContext& context, std::int32_t unit) {
  if (const std::int32_t code = tryRewindUnit(context, unit)) {
    raiseIoError(context, code);
  }
}

void closeUnit(UnitContext& context, std::int32_t unit) {
  if (const std::int32_t code = tryCloseUnit(context, unit)) {
    raiseIoError(context, code);
  }
}

void endNormally(UnitContext& context, int status) {
  context.units.flushAndCloseAll();
  std::exit(status);
}

StreamOpener setStreamOpener(StreamOpener opener) {
  StreamOpener previous = streamOpener;
  streamOpener = opener != nullptr ? opener : &openWithStdio;
  return previous;
}

}  // namespace co2dta::recfile
