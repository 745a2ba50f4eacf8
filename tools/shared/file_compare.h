// How two record files differ apart from the table values: the records they
// hold, the values beyond those the utility takes, their trailing length
// words, what follows their last whole record, and in the end their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect/byte_compare.h"
#include "recfile/framing.h"
#include "recfile/record_map.h"

namespace co2tool {

// What the record map of a file shows, with the records the utility reads kept.
struct FileShape {
  co2dta::recfile::RecordMap map;
  std::vector<co2dta::recfile::RecordSummary> loaded;  // records 1..26, as many as there are
  std::int64_t laterDisagreeing = 0;                   // records after the 26th whose trailing words disagree
};

struct ShapeResult {
  co2dta::recfile::MapFileResult::Status status = co2dta::recfile::MapFileResult::MAPPED;
  int error = 0;  // for CANNOT_OPEN: the platform's error number
  FileShape shape;
};

// Maps the file's records; the file is never written.
ShapeResult mapShape(const std::filesystem::path& path,
                     const co2dta::recfile::Framing& framing = co2dta::recfile::NATIVE_FRAMING);

// One way the files differ apart from the values.
struct FileDifference {
  std::string kind;                // records, record, later records, end, size, bytes
  std::string description;         // in plain words, the files named A and B
  nlohmann::ordered_json details;  // the same facts, for the JSON form
};

// The differences of the two maps, A's first.
std::vector<FileDifference> compareShapes(const FileShape& a, const FileShape& b, bool sameFraming = true);

using co2dta::inspect::ByteComparison;
using co2dta::inspect::compareBytes;

// The difference at the byte offset of two files whose maps and table values
// are the same: where in A's records it lies, which is outside the values.
FileDifference byteDifference(const std::filesystem::path& a, const FileShape& shape, std::int64_t offset);

}  // namespace co2tool
