/*
 * Puts the differences between two files' records into words, each sentence paired with a Document
 * of the same facts. shapeDifferences turns each finding of compareShapes into one FileDifference
 * and leaves the kinds about a single record to recordDifference. byteDifference serves files
 * whose shapes and values agree: placeOfByte finds where an offset lies, and the place is then
 * named. Both depend on LOADED_RECORDS, which parts the records the utility reads, each with a
 * table, from the later ones.
 */
#include "findings/file_difference.h"

#include "co2dta/tables/layout.h"
#include "findings/words.h"

namespace co2dta::findings {
namespace {

using recfile::RecordSummary;

constexpr int LOADED_RECORDS = CO2_RECORDS;

// Only records 1 to LOADED_RECORDS have a table to name. The range test keeps tableOfRecord from
// being asked about a later record, which is given by number alone.
std::string recordName(std::int64_t record) {
  std::string name = "record " + std::to_string(record);
  if (record >= 1 && record <= LOADED_RECORDS) {
    name += " (" + std::string(tableOfRecord(static_cast<int>(record)).name()) + ")";
  }
  return name;
}

std::string payloadText(std::int64_t bytes) {
  // Values take four bytes each. A payload of 400 bytes is given as 100 values with the bytes in
  // brackets, while 402 bytes make no whole number of values and are given as bytes only.
  if (bytes % 4 == 0) {
    return plural(bytes / 4, "value") + " (" + std::to_string(bytes) + " bytes)";
  }
  return plural(bytes, "byte");
}

Document endJson(const recfile::RecordMap& map) {
  return Document::Object{{"kind", endKindName(map.end.kind)},
                          {"offset", map.end.offset},
                          {"bytes", map.end.bytes},
                          {"description", describeEnd(map)}};
}

// One difference of a record that both files hold and the utility reads.
FileDifference recordDifference(const ShapeDifference& difference) {
  const RecordSummary& a = difference.a;
  const RecordSummary& b = difference.b;
  // compareShapes pairs the kept records by position, so A's ordinal and its table name stand for
  // both files.
  const std::int64_t r = a.ordinal;
  const std::string name = capitalised(recordName(r));
  Document details = Document::Object{{"record", r}, {"table", std::string(tableOfRecord(static_cast<int>(r)).name())}};
  if (difference.kind == ShapeDifference::RECORD_LENGTH) {
    // The table's size counts values, so bytes_taken is four times that: 100 values give 400, in
    // the same unit as the payload lengths beside it.
    const int taken = tableOfRecord(static_cast<int>(r)).size();
    details["a"] = a.payloadBytes;
    details["b"] = b.payloadBytes;
    details["bytes_taken"] = taken * 4;
    return {"record",
            name + " holds " + payloadText(a.payloadBytes) + " in A, " + payloadText(b.payloadBytes) +
                " in B; the utility takes " + plural(taken, "value") + ".",
            std::move(details)};
  }
  if (difference.kind == ShapeDifference::RECORD_SPLIT) {
    details["a_subrecords"] = a.subrecords;
    details["b_subrecords"] = b.subrecords;
    return {"record",
            name + " is " + plural(a.subrecords, "sub-record") + " in A, " + std::to_string(b.subrecords) + " in B.",
            std::move(details)};
  }
  // RECORD_TRAILING is the kind left here, and it is raised only when the words agree in exactly
  // one file. If A's agree, the odd record is therefore B's, and the offset and both words are
  // taken from it.
  const RecordSummary& odd = a.trailingWordsAgree() ? b : a;
  details["a_trailing_words_agree"] = a.trailingWordsAgree();
  details["b_trailing_words_agree"] = b.trailingWordsAgree();
  details["offset"] = odd.firstDisagreementOffset;
  details["expected"] = odd.expectedTrailingWord;
  details["found"] = odd.foundTrailingWord;
  return {"record",
          name + ": its trailing length words agree in " + (a.trailingWordsAgree() ? "A" : "B") + ", not in " +
              (a.trailingWordsAgree() ? "B" : "A") + ", where byte " + std::to_string(odd.firstDisagreementOffset) +
              " holds " + wordText(odd.foundTrailingWord) + " for " + wordText(odd.expectedTrailingWord) +
              "; the utility never compares them.",
          std::move(details)};
}

}  // namespace

std::vector<FileDifference> shapeDifferences(const FileShape& a, const FileShape& b, bool sameFraming) {
  std::vector<FileDifference> differences;
  // One record can appear up to three times, since its length, split and trailing words are
  // compared independently.
  for (const ShapeDifference& difference : compareShapes(a, b, sameFraming)) {
    switch (difference.kind) {
      case ShapeDifference::RECORDS:
        // For the kinds that concern whole files the summaries in the difference are empty, so the
        // numbers come from the two shapes.
        differences.push_back(
            {"records",
             "A holds " + plural(a.map.records, "whole record") + ", B " + std::to_string(b.map.records) +
                 "; the utility reads the first " + std::to_string(LOADED_RECORDS) + ".",
             Document::Object{{"a", a.map.records}, {"b", b.map.records}, {"records_read", LOADED_RECORDS}}});
        break;
      case ShapeDifference::RECORD_LENGTH:
      case ShapeDifference::RECORD_SPLIT:
      case ShapeDifference::RECORD_TRAILING:
        differences.push_back(recordDifference(difference));
        break;
      case ShapeDifference::LATER_RECORDS:
        // Raised only when both files go on past the records the utility reads; if just one does,
        // the RECORDS difference already tells it.
        differences.push_back({"later records",
                               "Of the records after the " + std::to_string(LOADED_RECORDS) + "th, " +
                                   std::to_string(a.laterDisagreeing) + " in A and " +
                                   std::to_string(b.laterDisagreeing) + " in B have disagreeing trailing length words.",
                               Document::Object{{"a", a.laterDisagreeing}, {"b", b.laterDisagreeing}}});
        break;
      case ShapeDifference::END:
        // The offsets are shown in the details but do not raise this difference by themselves:
        // only the kind or the length of what follows does.
        differences.push_back(
            {"end", "After the last whole record, A: " + describeEnd(a.map) + "; B: " + describeEnd(b.map) + ".",
             Document::Object{{"a", endJson(a.map)}, {"b", endJson(b.map)}}});
        break;
      case ShapeDifference::SIZE:
        // The sentence can put the cause in the later records because SIZE is raised only when
        // nothing else was found and both files are in one framing.
        differences.push_back({"size",
                               "A is " + std::to_string(a.map.size) + " bytes long, B " + std::to_string(b.map.size) +
                                   ": records after the " + std::to_string(LOADED_RECORDS) + "th differ in length.",
                               Document::Object{{"a", a.map.size}, {"b", b.map.size}}});
        break;
    }
  }
  return differences;
}

// The shape must be that of the file at path a: placeOfByte walks that file again to find the
// record, but takes the end of the records from the shape.
FileDifference byteDifference(const std::filesystem::path& a, const FileShape& shape, std::int64_t offset) {
  const BytePlace where = placeOfByte(a, shape, offset);
  const RecordSummary& holder = where.holder;
  const std::string at = "The files differ at byte " + std::to_string(offset);
  Document details = Document::Object{{"offset", offset}};
  // This place has no holder, so it must return before the code below uses the record's ordinal.
  if (where.place == BytePlace::AFTER_RECORDS) {
    details["place"] = "after the records";
    return {"bytes", at + ", after the last whole record (" + describeEnd(shape.map) + ").", std::move(details)};
  }
  details["record"] = holder.ordinal;
  std::string place;
  switch (where.place) {
    case BytePlace::SPLIT_RECORD:
      // In a record of several sub-records placeOfByte does not tell length words from payload, so
      // the place is no finer than the record.
      details["place"] = "record";
      place = "in " + recordName(holder.ordinal) + " (" + plural(holder.subrecords, "sub-record") +
              "), outside the values the utility takes";
      break;
    case BytePlace::LENGTH_WORDS:
      details["place"] = "length words";
      place = "in the length words of " + recordName(holder.ordinal);
      break;
    case BytePlace::SURPLUS_VALUES:
      details["place"] = "surplus values";
      // Asking for the table is valid here because placeOfByte gives this place only for ordinals
      // up to LOADED_RECORDS.
      place = "in the payload of " + recordName(holder.ordinal) + ", past the " +
              plural(tableOfRecord(static_cast<int>(holder.ordinal)).size(), "value") + " the utility takes";
      break;
    case BytePlace::PAYLOAD:
    // Already returned above; the label is here so that the switch names each place.
    case BytePlace::AFTER_RECORDS:
      details["place"] = "payload";
      place = "in the payload of " + recordName(holder.ordinal) + ", which the utility never reads";
      break;
  }
  return {"bytes", at + ", " + place + ".", std::move(details)};
}

}  // namespace co2dta::findings
