// The record map of a record file: where each record lies, how it is split
// into sub-records, whether its trailing length words are the ones a writer
// stores, and what follows the last whole record. Unlike readRecord, mapping
// never raises a fatal error: whatever the file holds is described. Payloads
// are passed over by seeking and every length is checked against the file's
// size first, so a length claiming gigabytes past the end costs nothing and
// memory does not grow with the file or its claims.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace recfile {

// One whole record of the file.
struct RecordSummary {
  std::int64_t ordinal = 0;       // counted from 1
  std::int64_t offset = 0;        // byte offset of its first leading length word
  std::int64_t payloadBytes = 0;  // the bytes of all its sub-records together
  std::int64_t subrecords = 0;
  std::uint32_t leadingWord = 0;  // the first sub-record's leading length word as stored
  // Trailing words that differ from what a writer stores (the sub-record's
  // length, with bit 31 set on every sub-record but the first).
  std::int64_t disagreeingTrailingWords = 0;
  // The first of them: its byte offset, what a writer stores there and what is there.
  std::int64_t firstDisagreementOffset = -1;
  std::uint32_t expectedTrailingWord = 0;
  std::uint32_t foundTrailingWord = 0;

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
struct MapEnd {
  enum Kind {
    NOTHING,      // the last whole record ends at the end of the file
    STRAY_BYTES,  // 1 to 3 bytes, too few for a length word
    CUT_RECORD,   // a record begins but the file ends inside it
    READ_ERROR,   // the platform failed a read or a repositioning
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
  std::uint32_t claimedBytes = 0;
  CutPlace cutPlace = CutPlace::PAYLOAD;
  std::int64_t missingBytes = 0;
  // Payload of the cut record present before the cut, its sub-records all counted.
  std::int64_t cutPayloadPresent = 0;

  int error = 0;  // for READ_ERROR: the platform's error number
};

struct RecordMap {
  std::int64_t size = 0;     // of the file, in bytes
  std::int64_t records = 0;  // whole records
  MapEnd end;
};

// Takes each whole record as it is mapped, in file order; it is not kept.
using RecordVisitor = std::function<void(const RecordSummary&)>;

// Maps the stream from its current position, taken as offset 0, up to size
// bytes, which must be what the stream holds from there.
RecordMap mapRecords(std::FILE* stream, std::int64_t size, const RecordVisitor& visit);

// What opening a file for mapping found.
struct MapFileResult {
  enum Status { MAPPED, CANNOT_OPEN, NOT_A_REGULAR_FILE };
  Status status = MAPPED;
  int error = 0;  // for CANNOT_OPEN: the platform's error number
  RecordMap map;
};

// Opens the regular file read-only and maps it; the file is never written.
MapFileResult mapRecordFile(const std::filesystem::path& path, const RecordVisitor& visit);

}  // namespace recfile
