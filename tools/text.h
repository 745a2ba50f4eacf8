// Text that several commands write: counts, words, and the record map in plain words.
#pragma once

#include <cstdint>
#include <string>

#include "recfile/record_map.h"

namespace co2dat {

// Text taken from input or a file name, made safe to show: control characters
// and backslashes escaped as octal (\033), bytes beyond ASCII kept, quoted,
// and cut to a length a person reads, with a count of what was dropped.
std::string shown(std::string_view text);

// "1 record", "2 records".
std::string plural(std::int64_t count, const std::string& word);

// The text with its first letter in upper case.
std::string capitalised(std::string text);

// A length word of the given bytes as 0x and two lower-case hex digits a byte.
std::string wordText(std::uint64_t word, int bytes = 4);

// What follows the last whole record, in plain words.
std::string describeEnd(const recfile::RecordMap& map);

// Where and how the record the file ends inside is cut, in plain words.
std::string describeCut(const recfile::RecordMap& map);

// The name of the place of a cut, as the JSON forms give it.
std::string_view cutPlaceName(recfile::CutPlace place);

}  // namespace co2dat
