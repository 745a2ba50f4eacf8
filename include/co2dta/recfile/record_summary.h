// What a walk over a record file says of each whole record and of what
// follows the last: the record map's entries and end, which the framed reader
// that walks the file fills in.
#pragma once

#include <cstdint>

#include "co2dta/export.h"

namespace co2dta::recfile {

// One whole record of the file.
struct CO2DTA_API RecordSummary {
  std::int64_t ordinal = 0;       // counted from 1
  std::int64_t offset = 0;        // byte offset of its first leading length word
  std::int64_t payloadBytes = 0;  // the bytes of all its sub-records together
  std::int64_t subrecords = 0;
  std::uint64_t leadingWord = 0;  // the first sub-record's leading length word as stored
  // Trailing words that differ from what a writer stores (in the native
  // framing the sub-record's length, with bit 31 set on every sub-record but the first).
  std::int64_t disagreeingTrailingWords = 0;
  // The first of them: its byte offset, what a writer stores there and what is there.
  std::int64_t firstDisagreementOffset = -1;
  std::uint64_t expectedTrailingWord = 0;
  std::uint64_t foundTrailingWord = 0;

  // Whether every trailing word is the one a writer stores.
  [[nodiscard]] bool trailingWordsAgree() const { return disagreeingTrailingWords == 0; }
};

// Where a record that the file ends inside is cut.
enum class CutPlace {
  LEADING_WORD,   // inside or at the leading length word of a sub-record after the first
  PAYLOAD,        // inside a sub-record's payload
  TRAILING_WORD,  // inside or at a sub-record's trailing length word
};

// What follows the last whole record.
struct CO2DTA_API MapEnd {
  enum Kind {
    NOTHING,        // the last whole record ends at the end of the file
    STRAY_BYTES,    // too few bytes for a length word
    CUT_RECORD,     // a record begins but the file ends inside it
    READ_ERROR,     // the platform failed a read or a repositioning
    SURPLUS_BYTES,  // in a raw framing, bytes after the last of the records it is told
  };
  Kind kind = NOTHING;
  std::int64_t offset = 0;  // where the last whole record ends
  std::int64_t bytes = 0;   // from there to the end of the file

  // For CUT_RECORD: the record's ordinal, the sub-record the file ends in
  // (counted from 1) and its offset, the length that sub-record claims, where
  // the cut lies and how many bytes the sub-record lacks.
  std::int64_t cutOrdinal = 0;
  std::int64_t cutSubrecord = 0;
  std::int64_t cutSubrecordOffset = 0;
  std::uint64_t claimedBytes = 0;
  CutPlace cutPlace = CutPlace::PAYLOAD;
  std::int64_t missingBytes = 0;
  // Payload of the cut record present before the cut, its sub-records all counted.
  std::int64_t cutPayloadPresent = 0;

  int error = 0;  // for READ_ERROR: the platform's error number
};

}  // namespace co2dta::recfile
