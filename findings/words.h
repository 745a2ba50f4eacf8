// The words findings are written in: text echoed from input
// made safe to show, counts, length words and the record map in plain words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "co2dta/recfile/record_map.h"
#include "co2dta/tables/layout.h"

namespace co2dta::findings {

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

// The word as a POSIX shell reads it back as one word: as it is when plain,
// else in single quotes; one holding a control character or a byte that is
// not UTF-8 as $'...' with those escaped (\033), never raw.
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

// The bytes as two lower-case hex digits a byte.
std::string hexBytes(std::string_view bytes);

// The element's name as dump writes it: TabA1(3), TabC[2](1,5).
std::string elementLabel(const TableInfo& table, int i, int j);

// The value's 32 bits as 0x and eight lower-case hex digits.
std::string bitsText(float value);

// The value as %.9g prints it (nan, -nan, inf, -inf for the special values).
std::string valueText(float value);
// valueText's characters written into `text` (room for VALUE_TEXT_ROOM), without a string made for them; their end.
inline constexpr std::size_t VALUE_TEXT_ROOM = 32;
char* writeValueText(float value, char* text);

}  // namespace co2dta::findings
