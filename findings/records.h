// What co2dat records finds in a record file: its records one at a time, in
// any framing, and what follows the last whole one.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/tables/layout.h"

namespace co2dta::findings {

struct RecordListing {
  bool mapped = false;  // the file opened and was read to its end or to a read error (map.end says which)
  // When not mapped, why, without a prefix or a newline: "cannot open X: No such file or directory",
  // "X is a directory, not a regular file; its records are not mapped".
  std::string problem;
  recfile::RecordMap map;
};

// Maps the regular file in the framing, handing visit each record as it is
// read, so that a file of millions of records is listed in constant memory.
// A raw framing's values are split into records of rawRecordBytes. Never
// modifies the file and never opens what is not a regular file.
CO2DTA_API RecordListing listRecords(const std::filesystem::path& path, const recfile::RecordVisitor& visit,
                                     const recfile::Framing& framing = recfile::NATIVE_FRAMING,
                                     std::span<const std::int64_t> rawRecordBytes = CO2_RECORD_BYTES);

}  // namespace co2dta::findings
