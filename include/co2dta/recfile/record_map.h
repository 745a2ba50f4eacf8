// The record map of a record file in any framing: where each record lies, how
// it is split into sub-records, whether its trailing length words are the ones
// a writer stores, and what follows the last whole record. Unlike readRecord,
// mapping never raises a fatal error: whatever the file holds is described.
// Payloads are passed over without being read and every length is checked
// against the file's size first, so a length claiming gigabytes past the end
// costs nothing and memory does not grow with the file or its claims.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>

#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"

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

struct CO2DTA_API RecordMap {
  std::int64_t size = 0;     // of the file, in bytes
  std::int64_t records = 0;  // whole records
  MapEnd end;
};

// Takes each whole record as it is mapped, in file order; it is not kept.
using RecordVisitor = std::function<void(const RecordSummary&)>;

// Maps the stream from its current position, taken as offset 0, up to size
// bytes, which must be what the stream holds from there. A raw framing's
// records are rawRecordBytes long; without them the whole file is one record.
CO2DTA_API RecordMap mapRecords(std::FILE* stream, std::int64_t size, const RecordVisitor& visit,
                                const Framing& framing = NATIVE_FRAMING,
                                std::span<const std::int64_t> rawRecordBytes = {});

// What opening a file for mapping found.
struct CO2DTA_API MapFileResult {
  enum Status { MAPPED, CANNOT_OPEN, NOT_A_REGULAR_FILE };
  Status status = MAPPED;
  int error = 0;  // for CANNOT_OPEN: the platform's error number
  RecordMap map;
};

// Opens the regular file read-only and maps it; the file is never written.
CO2DTA_API MapFileResult mapRecordFile(const std::filesystem::path& path, const RecordVisitor& visit,
                                       const Framing& framing = NATIVE_FRAMING,
                                       std::span<const std::int64_t> rawRecordBytes = {});

// How a file reads in one framing: how far from its start its records are
// whole with agreeing length words, and whether that is the whole file.
struct CO2DTA_API FramingTrial {
  Framing framing;
  std::int64_t records = 0;  // whole records from the start, up to the first whose trailing words disagree
  std::int64_t subrecords = 0;
  std::int64_t payloadBytes = 0;
  std::int64_t emptyRecords = 0;  // among the first EMPTY_WINDOW records
  bool fits = false;              // those records are the whole file
  bool stoppedAtLimit = false;    // the trial stopped at its record limit before the end
  RecordMap map;                  // the map up to where the trial stopped; its end when no record disagrees
  RecordSummary disagreeing;      // the first record whose trailing words disagree, if any (ordinal 0 if none)

  // Whether the other trial, of another framing, reads the file exactly as
  // this one does: both fit (or both stopped at their record limit), and the
  // same records hold the same bytes read the same way (raw values in the two
  // byte orders never do, unless the file is empty).
  [[nodiscard]] bool readsAlike(const FramingTrial& other) const;
};

// How many records from the start FramingTrial::emptyRecords looks at: runs
// of zero bytes frame as empty records in every framing, so they are no
// evidence for one.
inline constexpr std::int64_t EMPTY_WINDOW = 26;

// Reads the stream from its current position, taken as offset 0, up to size
// bytes in the framing, at most recordLimit records.
CO2DTA_API FramingTrial tryFraming(std::FILE* stream, std::int64_t size, const Framing& framing,
                                   std::span<const std::int64_t> rawRecordBytes = {},
                                   std::int64_t recordLimit = INT64_MAX);

}  // namespace co2dta::recfile
