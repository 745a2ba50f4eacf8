// The text forms of the tables: the lines dump prints, one value a line, and
// the reading of those lines back into a table set for write.
#pragma once

#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"
#include "findings/words.h"

namespace co2tool {

enum class DumpFormat { TEXT, CSV, JSON };

using co2dta::findings::bitsText;
using co2dta::findings::elementLabel;
using co2dta::findings::valueText;

// The value as dump's JSON form gives it: a number, or for the special values their valueText.
nlohmann::ordered_json valueJson(float value);

// Writes the values of the tables, each in storage order, in the format; the
// file name appears in the JSON form.
void writeTables(const co2dta::Co2TableSet& set, std::span<const co2dta::TableInfo> tables, DumpFormat format,
                 std::string_view fileName, std::ostream& out);

struct TextError {
  std::int64_t line = 0;  // 0 when the error belongs to no one line
  std::string message;
  bool binary = false;  // the input's first line holds a NUL byte: binary data, no text at all
};

// Which of the two forms of a value to keep where a line gives both and they disagree.
enum class ValuePreference {
  NEITHER,  // the line is an error
  DECIMAL,  // the decimal, rounded to the nearest float
  BITS,     // the bits
};

// Reads dump's text form into the set; every value of all 26 tables must be
// given exactly once, as its bits (0x3f800000), its decimal (1, -1.5e-3, inf,
// -nan, -0: rounded to the nearest float as strtof rounds) or both, which must
// name the same value unless `prefer` says which to keep. Reading stops at a
// line holding a NUL byte. Returns the errors found, none when the set is complete.
std::vector<TextError> readTablesText(std::istream& in, co2dta::Co2TableSet& set,
                                      ValuePreference prefer = ValuePreference::NEITHER);

}  // namespace co2tool
