/*
 * Turns values and record maps into the wording used in messages. The small helpers quote input,
 * form plurals and print length words, while describeEnd picks a sentence by the kind of end and
 * passes a cut record on to describeCut. Nothing here keeps state or writes output; each function
 * returns its text to the caller.
 */
#include "tools/text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace co2dat {

using recfile::CutPlace;
using recfile::MapEnd;

namespace {

// The most bytes of echoed input a message shows.
constexpr std::size_t SHOWN_BYTES = 60;

}  // namespace

std::string shown(std::string_view text) {
  std::string out = "'";
  // The limit counts input bytes, before escaping: 75 bytes show the first 60 and then "(and 15
  // more bytes)", and the escapes can make the result longer than 60.
  const std::size_t kept = std::min(text.size(), SHOWN_BYTES);
  for (const char c : text.substr(0, kept)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; as unsigned they are kept as they are.
    const auto byte = static_cast<unsigned char>(c);
    // The quote is escaped too, as \047, so that it can't be taken for the closing one.
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == '\'') {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += "'";
  if (kept < text.size()) {
    out += " (and " + std::to_string(text.size() - kept) + " more bytes)";
  }
  return out;
}

std::string plural(std::int64_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string capitalised(std::string text) {
  // Changes ASCII letters only, whatever the locale; empty text and other first characters come
  // back unchanged.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

// The width is a minimum that pads with zeros: 0x1c with 4 bytes gives 0x0000001c. Even 8 bytes
// need just 19 characters with the prefix and the final null, which fits the buffer.
std::string wordText(std::uint64_t word, int bytes) {
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%0*" PRIx64, 2 * bytes, word);
  return text;
}

std::string_view cutPlaceName(CutPlace place) {
  switch (place) {
    case CutPlace::LEADING_WORD:
      return "leading word";
    case CutPlace::PAYLOAD:
      return "payload";
    case CutPlace::TRAILING_WORD:
      return "trailing word";
  }
  // Reached only by a value that is none of the enumerators; without a default label, compilers
  // can warn when a new one is not handled.
  return {};
}

// Reads the cut fields of map.end, so it is meant for a map whose end is CUT_RECORD, as in
// describeEnd.
std::string describeCut(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  std::string text = "the file ends at byte " + std::to_string(map.size) + " inside the " +
                     std::string(cutPlaceName(end.cutPlace)) + " of its sub-record " +
                     std::to_string(end.cutSubrecord) + " (at byte " + std::to_string(end.cutSubrecordOffset) + ")";
  // When the leading word itself is cut, there is no whole length to report, so the claim is left
  // out.
  if (end.cutPlace != CutPlace::LEADING_WORD) {
    text += ", which claims " + std::to_string(end.claimedBytes) + " bytes";
  }
  return text + "; at least " + std::to_string(end.missingBytes) + " bytes are missing";
}

std::string describeEnd(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  // With no whole record there is no number to refer to, so the position is given as the start of
  // the file.
  const std::string after =
      map.records == 0 ? "at the start of the file" : "after record " + std::to_string(map.records);
  switch (end.kind) {
    case MapEnd::NOTHING:
      return map.records == 0 ? "the file is empty"
                              : "nothing follows record " + std::to_string(map.records) + ": the file ends at byte " +
                                    std::to_string(end.offset);
    case MapEnd::STRAY_BYTES:
      return std::to_string(end.bytes) + " stray byte" + (end.bytes == 1 ? "" : "s") + " at byte " +
             std::to_string(end.offset) + " " + after + ", too few for a length word";
    case MapEnd::CUT_RECORD:
      return "record " + std::to_string(end.cutOrdinal) + " at byte " + std::to_string(end.offset) +
             " is cut: " + describeCut(map);
    case MapEnd::READ_ERROR:
      return "reading failed at byte " + std::to_string(end.offset) + " " + after + ": " + std::strerror(end.error);
    case MapEnd::SURPLUS_BYTES:
      return plural(end.bytes, "byte") + " at byte " + std::to_string(end.offset) + " " + after +
             ", beyond the records of raw values";
  }
  return {};
}

}  // namespace co2dat
