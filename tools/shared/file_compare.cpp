/*
 * Describes how two record files differ in the records that carry the values, not in the values
 * themselves. mapShape walks one file into a FileShape: summaries of the first LOADED_RECORDS
 * records, a count of later records whose trailing words disagree, and the map of the whole.
 * compareShapes sets two such shapes side by side and lists what differs, from the record count
 * down to the size. byteDifference goes the other way, from one byte offset to the part of the
 * file that holds it. Each difference carries a kind, a sentence to print and the same facts as
 * JSON.
 */
#include "tools/shared/file_compare.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "inspect/block_map.h"
#include "recfile/format.h"
#include "tables/layout.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::recfile::MapEnd;
using co2dta::recfile::RecordSummary;

// Record ordinals count from 1, and tableOfRecord is asked about ordinals up to this bound.
// Keeping to it is also what makes the casts of 64-bit ordinals to int lose nothing.
constexpr int LOADED_RECORDS = co2dta::CO2_RECORDS;

// A record past the bound belongs to no table and gets its bare number, as "record 30" does.
std::string recordName(std::int64_t record) {
  std::string name = "record " + std::to_string(record);
  if (record >= 1 && record <= LOADED_RECORDS) {
    name += " (" + std::string(co2dta::tableOfRecord(static_cast<int>(record)).name()) + ")";
  }
  return name;
}

// A value is 4 bytes, so 8 bytes are told as 2 values with the byte count beside them, while 7
// bytes, not a whole number of values, are told as bytes alone.
std::string payloadText(std::int64_t bytes) {
  if (bytes % 4 == 0) {
    return plural(bytes / 4, "value") + " (" + std::to_string(bytes) + " bytes)";
  }
  return plural(bytes, "byte");
}

// Takes the whole map and not just its end, because describeEnd works from the map.
nlohmann::ordered_json endJson(const co2dta::recfile::RecordMap& map) {
  return {{"kind", endKindName(map.end.kind)},
          {"offset", map.end.offset},
          {"bytes", map.end.bytes},
          {"description", describeEnd(map)}};
}

// The differences of one record that both files hold and the utility reads.
void compareRecord(const RecordSummary& a, const RecordSummary& b, std::vector<FileDifference>& differences) {
  // Both summaries have the same ordinal, since compareShapes pairs them by position; a's
  // therefore names the record for both files.
  const std::int64_t r = a.ordinal;
  const std::string name = capitalised(recordName(r));
  // The fields common to every difference of this record. Each block below copies them before
  // adding its own, because the copy is then moved into the list.
  const nlohmann::ordered_json where = {{"record", r}, {"table", co2dta::tableOfRecord(static_cast<int>(r)).name()}};
  if (a.payloadBytes != b.payloadBytes) {
    // size() counts values, hence the factor of 4 for bytes_taken, which stands beside two payload
    // lengths in bytes.
    const int taken = co2dta::tableOfRecord(static_cast<int>(r)).size();
    nlohmann::ordered_json details = where;
    details["a"] = a.payloadBytes;
    details["b"] = b.payloadBytes;
    details["bytes_taken"] = taken * 4;
    differences.push_back({"record",
                           name + " holds " + payloadText(a.payloadBytes) + " in A, " + payloadText(b.payloadBytes) +
                               " in B; the utility takes " + plural(taken, "value") + ".",
                           std::move(details)});
  }
  if (a.subrecords != b.subrecords) {
    nlohmann::ordered_json details = where;
    details["a_subrecords"] = a.subrecords;
    details["b_subrecords"] = b.subrecords;
    differences.push_back(
        {"record",
         name + " is " + plural(a.subrecords, "sub-record") + " in A, " + std::to_string(b.subrecords) + " in B.",
         std::move(details)});
  }
  if (a.trailingWordsAgree() != b.trailingWordsAgree()) {
    // Exactly one of the two disagrees here, and its summary holds the offset and the two words to
    // report. When both files disagree nothing is listed, even if they do so at different places.
    const RecordSummary& odd = a.trailingWordsAgree() ? b : a;
    nlohmann::ordered_json details = where;
    details["a_trailing_words_agree"] = a.trailingWordsAgree();
    details["b_trailing_words_agree"] = b.trailingWordsAgree();
    details["offset"] = odd.firstDisagreementOffset;
    details["expected"] = odd.expectedTrailingWord;
    details["found"] = odd.foundTrailingWord;
    differences.push_back({"record",
                           name + ": its trailing length words agree in " + (a.trailingWordsAgree() ? "A" : "B") +
                               ", not in " + (a.trailingWordsAgree() ? "B" : "A") + ", where byte " +
                               std::to_string(odd.firstDisagreementOffset) + " holds " +
                               wordText(odd.foundTrailingWord) + " for " + wordText(odd.expectedTrailingWord) +
                               "; the utility never compares them.",
                           std::move(details)});
  }
}

}  // namespace

// The status and error of the mapping are handed on as they came, so a caller must look at them
// before relying on the shape.
ShapeResult mapShape(const std::filesystem::path& path, const co2dta::recfile::Framing& framing) {
  ShapeResult result;
  // Used by whichever mapping runs below, and it adds to result directly. The first records are
  // kept whole because compareRecord needs their details; of the later ones a count is enough,
  // which keeps the memory small however many there are.
  const auto visit = [&](const RecordSummary& record) {
    if (record.ordinal <= LOADED_RECORDS) {
      result.shape.loaded.push_back(record);
    } else if (!record.trailingWordsAgree()) {
      ++result.shape.laterDisagreeing;
    }
  };
  // The records after those the utility reads are counted a block at a time
  // when they all lie whole; any other file is mapped record by record.
  std::optional<co2dta::recfile::MapFileResult> fast =
      co2dta::inspect::mapInBlocks(path, framing, LOADED_RECORDS, visit);
  // The block pass may have called visit before giving up. Starting from an empty shape keeps the
  // second mapping from adding the same records and counts again.
  if (!fast) {
    result.shape = FileShape{};
  }
  // The table of known record lengths goes along for a raw framing alone; for the others the span
  // is empty.
  const co2dta::recfile::MapFileResult mapped =
      fast ? std::move(*fast)
           : co2dta::recfile::mapRecordFile(path, visit, framing,
                                            framing.raw() ? std::span<const std::int64_t>(co2dta::CO2_RECORD_BYTES)
                                                          : std::span<const std::int64_t>());
  result.status = mapped.status;
  result.error = mapped.error;
  result.shape.map = mapped.map;
  return result;
}

// An empty list means the shapes agree, not that the bytes do: values inside the records are not
// looked at. The last check relies on the earlier ones having filled the list first, so their
// order matters.
std::vector<FileDifference> compareShapes(const FileShape& a, const FileShape& b, bool sameFraming) {
  std::vector<FileDifference> differences;
  const std::int64_t aRecords = a.map.records;
  const std::int64_t bRecords = b.map.records;
  if (aRecords != bRecords) {
    differences.push_back({"records",
                           "A holds " + plural(aRecords, "whole record") + ", B " + std::to_string(bRecords) +
                               "; the utility reads the first " + std::to_string(LOADED_RECORDS) + ".",
                           {{"a", aRecords}, {"b", bRecords}, {"records_read", LOADED_RECORDS}}});
  }
  // With 20 records in A and 26 in B, the first 20 pairs are compared; the six that A lacks are
  // already told by the difference in record counts.
  const std::size_t common = std::min(a.loaded.size(), b.loaded.size());
  for (std::size_t r = 0; r < common; ++r) {
    compareRecord(a.loaded[r], b.loaded[r], differences);
  }
  // Skipped unless both files go past the records read, as the counts would otherwise compare
  // something with nothing. Totals are compared, so two files with one such record each agree here
  // wherever it lies.
  if (aRecords > LOADED_RECORDS && bRecords > LOADED_RECORDS && a.laterDisagreeing != b.laterDisagreeing) {
    differences.push_back({"later records",
                           "Of the records after the " + std::to_string(LOADED_RECORDS) + "th, " +
                               std::to_string(a.laterDisagreeing) + " in A and " + std::to_string(b.laterDisagreeing) +
                               " in B have disagreeing trailing length words.",
                           {{"a", a.laterDisagreeing}, {"b", b.laterDisagreeing}}});
  }
  // What follows the last record differs when its kind or length does; where
  // it begins follows from the records, already compared.
  if (a.map.end.kind != b.map.end.kind || a.map.end.bytes != b.map.end.bytes) {
    differences.push_back({"end",
                           "After the last whole record, A: " + describeEnd(a.map) + "; B: " + describeEnd(b.map) + ".",
                           {{"a", endJson(a.map)}, {"b", endJson(b.map)}}});
  }
  // Records of the same number and lengths up to the 26th and the same end
  // leave the later records to tell the sizes apart; in two framings the
  // length words alone make the sizes differ.
  if (differences.empty() && sameFraming && a.map.size != b.map.size) {
    // Any earlier difference suppresses this one, so when it appears it is the sole entry.
    differences.push_back({"size",
                           "A is " + std::to_string(a.map.size) + " bytes long, B " + std::to_string(b.map.size) +
                               ": records after the " + std::to_string(LOADED_RECORDS) + "th differ in length.",
                           {{"a", a.map.size}, {"b", b.map.size}}});
  }
  return differences;
}

// The shape must be that of file a, whose records are walked again here because the shape keeps no
// later ones. The caller should ask about a byte outside the values the utility takes: the wording
// below presumes it and does not check.
FileDifference byteDifference(const std::filesystem::path& a, const FileShape& shape, std::int64_t offset) {
  // The record holding the byte is the last to begin at or before it.
  RecordSummary holder;
  (void)co2dta::recfile::mapRecordFile(a, [&](const RecordSummary& record) {
    // Each later match overwrites the one before, so the walk ends with the nearest record start.
    if (record.offset <= offset) {
      holder = record;
    }
  });
  const std::string at = "The files differ at byte " + std::to_string(offset);
  nlohmann::ordered_json details = {{"offset", offset}};
  // An ordinal still at 0 means that no record began at or before the byte.
  if (offset >= shape.map.end.offset || holder.ordinal == 0) {
    details["place"] = "after the records";
    return {"bytes", at + ", after the last whole record (" + describeEnd(shape.map) + ").", std::move(details)};
  }
  details["record"] = holder.ordinal;
  std::string place;
  const auto word = static_cast<std::int64_t>(co2dta::recfile::LENGTH_WORD_BYTES);
  // Counts from the first payload byte, so a byte in the leading length word comes out negative.
  // For a payload of 8 bytes, 0 to 7 lie inside it and 8 is the first byte of the trailing word.
  const std::int64_t payload = offset - holder.offset - word;
  // Every sub-record brings length words of its own, so one subtraction cannot tell payload from
  // length words here, and the record alone is named.
  if (holder.subrecords > 1) {
    details["place"] = "record";
    place = "in " + recordName(holder.ordinal) + " (" + plural(holder.subrecords, "sub-record") +
            "), outside the values the utility takes";
  } else if (payload < 0 || payload >= holder.payloadBytes) {
    details["place"] = "length words";
    place = "in the length words of " + recordName(holder.ordinal);
  } else if (holder.ordinal <= LOADED_RECORDS) {
    details["place"] = "surplus values";
    place = "in the payload of " + recordName(holder.ordinal) + ", past the " +
            plural(co2dta::tableOfRecord(static_cast<int>(holder.ordinal)).size(), "value") + " the utility takes";
  } else {
    details["place"] = "payload";
    place = "in the payload of " + recordName(holder.ordinal) + ", which the utility never reads";
  }
  return {"bytes", at + ", " + place + ".", std::move(details)};
}

}  // namespace co2tool
