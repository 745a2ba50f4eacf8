// How two record files differ apart from the table values, in words and as a
// document: what compareShapes finds of their records, the values beyond those
// the utility takes, their trailing length words, what follows their last
// whole record, and in the end their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "findings/document.h"
#include "findings/file_compare.h"

namespace co2dta::findings {

// One way the files differ apart from the values.
struct FileDifference {
  std::string kind;         // records, record, later records, end, size, bytes, load
  std::string description;  // in plain words, the files named A and B
  Document details;         // the same facts, for the JSON form
};

// The differences of the two maps, A's first.
std::vector<FileDifference> shapeDifferences(const FileShape& a, const FileShape& b, bool sameFraming = true);

// The difference at the byte offset of two files whose maps and table values
// are the same: where in A's records it lies, which is outside the values.
FileDifference byteDifference(const std::filesystem::path& a, const FileShape& shape, std::int64_t offset);

}  // namespace co2dta::findings
