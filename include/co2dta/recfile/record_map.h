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

#include "co2dta/diag/result.h"
#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_summary.h"

namespace co2dta::recfile {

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

// Opens the regular file read-only and maps it; the file is never written.
// Refused (EINVAL) for a file that is not a regular one, which is never
// opened; fails with the platform's error when it cannot be opened or sized.
CO2DTA_API Result<RecordMap> mapRecordFile(const std::filesystem::path& path, const RecordVisitor& visit,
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
