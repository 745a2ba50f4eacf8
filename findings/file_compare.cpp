#include "findings/file_compare.h"

#include <algorithm>

#include "co2dta/recfile/format.h"
#include "co2dta/tables/layout.h"

namespace co2dta::findings {
namespace {

using recfile::RecordSummary;

constexpr int LOADED_RECORDS = CO2_RECORDS;

// The differences of one record that both files hold and the utility reads.
void compareRecord(const RecordSummary& a, const RecordSummary& b, std::vector<ShapeDifference>& differences) {
  if (a.payloadBytes != b.payloadBytes) {
    differences.push_back({ShapeDifference::RECORD_LENGTH, a, b});
  }
  if (a.subrecords != b.subrecords) {
    differences.push_back({ShapeDifference::RECORD_SPLIT, a, b});
  }
  if (a.trailingWordsAgree() != b.trailingWordsAgree()) {
    differences.push_back({ShapeDifference::RECORD_TRAILING, a, b});
  }
}

}  // namespace

void FileShape::take(const RecordSummary& record) {
  if (record.ordinal <= LOADED_RECORDS) {
    loaded.push_back(record);
  } else if (!record.trailingWordsAgree()) {
    ++laterDisagreeing;
  }
}

std::vector<ShapeDifference> compareShapes(const FileShape& a, const FileShape& b, bool sameFraming) {
  std::vector<ShapeDifference> differences;
  if (a.map.records != b.map.records) {
    differences.push_back({ShapeDifference::RECORDS, {}, {}});
  }
  const std::size_t common = std::min(a.loaded.size(), b.loaded.size());
  for (std::size_t r = 0; r < common; ++r) {
    compareRecord(a.loaded[r], b.loaded[r], differences);
  }
  if (a.map.records > LOADED_RECORDS && b.map.records > LOADED_RECORDS && a.laterDisagreeing != b.laterDisagreeing) {
    differences.push_back({ShapeDifference::LATER_RECORDS, {}, {}});
  }
  // What follows the last record differs when its kind or length does; where
  // it begins follows from the records, already compared.
  if (a.map.end.kind != b.map.end.kind || a.map.end.bytes != b.map.end.bytes) {
    differences.push_back({ShapeDifference::END, {}, {}});
  }
  // Records of the same number and lengths up to the 26th and the same end
  // leave the later records to tell the sizes apart; in two framings the
  // length words alone make the sizes differ.
  if (differences.empty() && sameFraming && a.map.size != b.map.size) {
    differences.push_back({ShapeDifference::SIZE, {}, {}});
  }
  return differences;
}

BytePlace placeOfByte(const std::filesystem::path& path, const FileShape& shape, std::int64_t offset) {
  // The record holding the byte is the last to begin at or before it.
  RecordSummary holder;
  (void)recfile::mapRecordFile(path, [&](const RecordSummary& record) {
    if (record.offset <= offset) {
      holder = record;
    }
  });
  if (offset >= shape.map.end.offset || holder.ordinal == 0) {
    return {BytePlace::AFTER_RECORDS, {}};
  }
  const auto word = static_cast<std::int64_t>(recfile::LENGTH_WORD_BYTES);
  const std::int64_t payload = offset - holder.offset - word;
  if (holder.subrecords > 1) {
    return {BytePlace::SPLIT_RECORD, holder};
  }
  if (payload < 0 || payload >= holder.payloadBytes) {
    return {BytePlace::LENGTH_WORDS, holder};
  }
  return {holder.ordinal <= LOADED_RECORDS ? BytePlace::SURPLUS_VALUES : BytePlace::PAYLOAD, holder};
}

}  // namespace co2dta::findings
