#include "recfile/record_reader.h"

#include <cerrno>
#include <cstddef>

#include "diag/fatal.h"
#include "diag/statement.h"
#include "recfile/format.h"
#include "recfile/frame.h"
#include "recfile/unit_table.h"

namespace recfile {
namespace {

constexpr std::int64_t TRAILING_WORD_BYTES = LENGTH_WORD_BYTES;

// Where one read stands inside its record.
struct RecordCursor {
  std::uint32_t subrecordLength = 0;
  std::uint32_t consumed = 0;
  bool continued = false;
};

// The end of the file met anywhere inside a read means the record wanted is
// not all there, whichever part of it was being read: a length word, values,
// or a trailing word. Only errors the platform itself reports are host errors.
void require(const StepOutcome& outcome) {
  switch (outcome.kind) {
    case StepOutcome::OK:
      return;
    case StepOutcome::END_OF_FILE:
      diag::raiseIoError(diag::READ_PAST_END_OF_FILE);
    case StepOutcome::HOST_ERROR:
      diag::raiseIoError(outcome.error);
  }
}

void enterSubrecord(std::FILE* stream, RecordCursor& cursor) {
  LengthWord word;
  require(readLengthWord(stream, word));
  cursor = {word.length, 0, word.continued};
}

void transfer(std::FILE* stream, RecordCursor& cursor, std::byte* target, std::uint32_t bytes) {
  require(readBytes(stream, target, bytes));
  cursor.consumed += bytes;
}

void discardTrailingWord(std::FILE* stream) {
  LengthWord ignored;
  require(readLengthWord(stream, ignored));
}

// Leaves the stream at the leading word of the next record.
void finishRecord(std::FILE* stream, RecordCursor& cursor) {
  if (cursor.consumed == cursor.subrecordLength) {
    discardTrailingWord(stream);
  } else {
    require(skipForward(stream, std::int64_t{cursor.subrecordLength} - cursor.consumed + TRAILING_WORD_BYTES));
  }
  while (cursor.continued) {
    enterSubrecord(stream, cursor);
    require(skipForward(stream, std::int64_t{cursor.subrecordLength} + TRAILING_WORD_BYTES));
  }
}

}  // namespace

void readRecord(std::int32_t unit, std::span<float> destination) {
  diag::beginStatement(READ_STATEMENT, unit);
  UnitConnection* connection = findUnit(unit);
  if (connection == nullptr || connection->stream == nullptr) {
    diag::raiseIoError(EBADF);
  }
  std::FILE* stream = connection->stream;
  RecordCursor cursor;
  ++connection->nextRecord;
  enterSubrecord(stream, cursor);

  auto* target = reinterpret_cast<std::byte*>(destination.data());
  std::uint64_t wanted = destination.size_bytes();
  while (std::uint64_t{cursor.consumed} + wanted > cursor.subrecordLength) {
    const auto part = static_cast<std::uint32_t>(cursor.subrecordLength - cursor.consumed);
    if (!cursor.continued) {
      // The record is too short. Its rest is passed over first; whether that
      // succeeds does not change the failure reported.
      (void)skipForward(stream, std::int64_t{part} + TRAILING_WORD_BYTES);
      diag::raiseIoError(diag::READ_PAST_END_OF_RECORD);
    }
    // A sub-record of length 0 that says another follows is read on, like any other.
    transfer(stream, cursor, target, part);
    target += part;
    wanted -= part;
    discardTrailingWord(stream);
    enterSubrecord(stream, cursor);
  }
  transfer(stream, cursor, target, static_cast<std::uint32_t>(wanted));
  finishRecord(stream, cursor);
}

}  // namespace recfile
