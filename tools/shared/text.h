// Text that several commands write: counts, words, and the record map in plain words.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "recfile/record_map.h"

namespace co2tool {

// Text made safe to send to a terminal: control characters (C0, DEL and the
// C1 controls U+0080..U+009F), bytes that are not well-formed UTF-8 and
// backslashes escaped as octal bytes (\033, \302\233, \377); all other
// UTF-8 kept.
std::string escaped(std::string_view text);

// Text made safe for the character data and attribute values of an XML or
// HTML document: escaped as above (and U+FFFE, U+FFFF, which XML 1.0
// forbids), then < > & " ' as entities, so the document always parses.
std::string xmlText(std::string_view text);

// A token taken from input, made safe to show: escaped, quoted (a quote
// inside as \047), and cut at a character to a length a person reads, with a
// count of the bytes dropped.
std::string shown(std::string_view text);

// A file name for a message: escaped and, when very long, cut like shown,
// but not quoted.
std::string shownName(std::string_view name);

// The paragraph broken at blanks into lines of at most `width` bytes where
// the words allow, each ending in a newline; the first line begins with
// `first`, the others with two blanks, so that a reader (and a script that
// joins each "\n  " back into a blank) sees one paragraph.
std::string wrapped(std::string_view paragraph, std::string_view first = {}, std::size_t width = 79);

// The word as a POSIX shell reads it back as one word: as it is when plain,
// else in single quotes.
std::string shellWord(const std::string& word);

// "1 record", "2 records".
std::string plural(std::int64_t count, const std::string& word);

// The text with its first letter in upper case.
std::string capitalised(std::string text);

// A length word of the given bytes as 0x and two lower-case hex digits a byte.
std::string wordText(std::uint64_t word, int bytes = 4);

// What follows the last whole record, in plain words.
std::string describeEnd(const co2dta::recfile::RecordMap& map);

// Where and how the record the file ends inside is cut, in plain words.
std::string describeCut(const co2dta::recfile::RecordMap& map);

// The name of what follows the last whole record, as the JSON forms give it.
std::string_view endKindName(co2dta::recfile::MapEnd::Kind kind);

// The name of the place of a cut, as the JSON forms give it.
std::string_view cutPlaceName(co2dta::recfile::CutPlace place);

// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::span<const std::uint8_t> bytes);

// The bytes as two lower-case hex digits each: "0a1b".
std::string hexBytes(std::string_view bytes);

// Adds the utility's report to a JSON object, whose strings are UTF-8:
// "report", the report in UTF-8 (co2dta::diag::reportInUtf8; a byte that is still
// not UTF-8 becomes U+FFFD when the document is written); "report_bytes_hex",
// the exact bytes the utility writes, two lowercase hex digits a byte; and
// "report_encoding", the encoding of the utility's text in those bytes.
void addReportFields(nlohmann::ordered_json& object, const std::string& report);

}  // namespace co2tool
