/*
 * Writes tables of floats as JSON, CSV or plain lines, and reads the plain lines back. The hex
 * bits carry the exact value; the reader stores those and uses the decimal beside them only as a
 * check. elementLabel, bitsText and valueText shape both the output and the reader's messages.
 * Reading takes each line through a chain of checks, collects errors instead of stopping at the
 * first, and ends with a search for values that were not given.
 */
#include "tools/table_text.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace co2dat {
namespace {

// Errors beyond this many are counted, not listed.
constexpr std::size_t MAX_LISTED_ERRORS = 20;

// The carriage return matters for text with Windows line ends, as getline removes only the
// newline.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// At most four digits, so the number stays below 10000 and cannot overflow; signs and blanks are
// refused. index may have been changed even when the result is false.
bool parseIndex(std::string_view text, int& index) {
  if (text.empty() || text.size() > 4) {
    return false;
  }
  index = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    index = index * 10 + (c - '0');
  }
  return true;
}

// Exactly 0x and eight digits, each shifting four bits in from the right; 0x3f800000 gives the
// bits of the float 1.
bool parseBits(std::string_view text, std::uint32_t& bits) {
  if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return false;
  }
  bits = 0;
  for (const char c : text.substr(2)) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    bits = bits << 4U | digit;
  }
  return true;
}

// Whether a decimal value written next to the bits names the same value: the
// same bits, or for a NaN any NaN of the same sign, since %.9g drops payloads.
bool valueMatches(std::string_view text, float value) {
  const std::string copy(text);
  char* end = nullptr;
  const float parsed = std::strtof(copy.c_str(), &end);
  // strtof has to consume the whole word: 1.5x stops at the x and is refused.
  if (end != copy.c_str() + copy.size()) {
    return false;
  }
  if (std::isnan(value)) {
    return std::isnan(parsed) && std::signbit(parsed) == std::signbit(value);
  }
  // Nine significant digits bring a float back exactly, so the bits can be compared; this also
  // tells -0 from 0.
  return std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(value);
}

// JSON has no numbers for NaN and the infinities, so they become strings. A finite value goes
// through its nine digits: 0.1 is written 0.100000001, where the float widened to double would
// give 0.10000000149011612.
nlohmann::json jsonValue(float value) {
  if (!std::isfinite(value)) {
    return valueText(value);
  }
  return std::strtod(valueText(value).c_str(), nullptr);
}

// The words are views into text, so they last only as long as the line they came from; the vector
// is cleared and reused.
void splitWords(std::string_view text, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t position = 0;
  while (position < text.size()) {
    const auto start = text.find_first_not_of(" \t", position);
    if (start == std::string_view::npos) {
      break;
    }
    auto stop = text.find_first_of(" \t", start);
    if (stop == std::string_view::npos) {
      stop = text.size();
    }
    words.push_back(text.substr(start, stop - start));
    position = stop;
  }
}

}  // namespace

std::string elementLabel(const TableInfo& table, int i, int j) {
  std::string label = table.name;
  label += '(';
  label += std::to_string(i);
  if (table.columns > 1) {
    label += ',';
    label += std::to_string(j);
  }
  label += ')';
  return label;
}

std::string bitsText(float value) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%08" PRIx32, std::bit_cast<std::uint32_t>(value));
  return text;
}

std::string valueText(float value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

void writeTables(const co2dta::Co2TableSet& set, const std::vector<const TableInfo*>& tables, DumpFormat format,
                 std::string_view fileName, std::ostream& out) {
  if (format == DumpFormat::JSON) {
    nlohmann::json document = {{"file", fileName}, {"tables", nlohmann::json::array()}};
    for (const TableInfo* table : tables) {
      const std::span<const float> values = tableValues(set, *table);
      nlohmann::json bits = nlohmann::json::array();
      nlohmann::json numbers = nlohmann::json::array();
      for (const float value : values) {
        bits.push_back(bitsText(value));
        numbers.push_back(jsonValue(value));
      }
      document["tables"].push_back({{"table", table->name},
                                    {"rows", table->rows},
                                    {"columns", table->columns},
                                    {"bits", std::move(bits)},
                                    {"values", std::move(numbers)}});
    }
    // Without the replace handler dump throws on a file name that is not UTF-8.
    out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  if (format == DumpFormat::CSV) {
    out << "table,i,j,bits,value\n";
  }
  for (const TableInfo* table : tables) {
    const std::span<const float> values = tableValues(set, *table);
    for (int j = 1; j <= table->columns; ++j) {
      for (int i = 1; i <= table->rows; ++i) {
        const float value = values[storageOffset(*table, i, j)];
        if (format == DumpFormat::TEXT) {
          out << elementLabel(*table, i, j) << ' ' << bitsText(value) << ' ' << valueText(value) << '\n';
        } else {
          out << table->name << ',' << i << ',';
          // A table of one column leaves j empty, and the comma that follows keeps the row at five
          // fields.
          if (table->columns > 1) {
            out << j;
          }
          out << ',' << bitsText(value) << ',' << valueText(value) << '\n';
        }
      }
    }
  }
}

// set is filled as lines are accepted, so after errors it may be partly overwritten; an empty
// result means that each element of the catalogue was given exactly once. A line reports its first
// error and is then left, so an element given only on a refused line also counts as missing at the
// end.
std::vector<TextError> readTablesText(std::istream& in, co2dta::Co2TableSet& set) {
  std::vector<TextError> errors;
  std::size_t unlisted = 0;
  auto fail = [&](int line, std::string message) {
    if (errors.size() < MAX_LISTED_ERRORS) {
      errors.push_back({line, std::move(message)});
    } else {
      ++unlisted;
    }
  };
  const std::vector<TableInfo>& catalog = tableCatalog();
  // The line each value was given on, 0 while it is missing.
  std::vector<std::vector<int>> givenOn(catalog.size());
  for (std::size_t t = 0; t < catalog.size(); ++t) {
    givenOn[t].assign(static_cast<std::size_t>(catalog[t].rows) * static_cast<std::size_t>(catalog[t].columns), 0);
  }

  std::string line;
  std::vector<std::string_view> words;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    splitWords(text, words);
    const std::string_view element = words[0];
    const auto open = element.find('(');
    if (open == std::string_view::npos || element.back() != ')') {
      fail(number, "expected a value such as TabA1(1) 0x3f800000 1, found '" + std::string(element) + "'");
      continue;
    }
    const std::string_view name = element.substr(0, open);
    // The last character is a closing bracket and open lies before it, so the length cannot wrap
    // below zero; empty brackets give an empty text, which parseIndex refuses.
    const std::string_view indices = element.substr(open + 1, element.size() - open - 2);
    std::size_t t = 0;
    while (t < catalog.size() && catalog[t].name != name) {
      ++t;
    }
    if (t == catalog.size()) {
      fail(number, "unknown table '" + std::string(name) + "'");
      continue;
    }
    const TableInfo& table = catalog[t];
    int i = 0;
    // Stays 1 for a table of one column, so the range check and storageOffset serve both shapes.
    int j = 1;
    bool indexOk = false;
    if (table.columns == 1) {
      indexOk = parseIndex(indices, i);
    } else if (const auto comma = indices.find(','); comma != std::string_view::npos) {
      indexOk = parseIndex(indices.substr(0, comma), i) && parseIndex(indices.substr(comma + 1), j);
    }
    if (!indexOk) {
      fail(number, "bad index '" + std::string(indices) + "' for " + table.name +
                       (table.columns == 1 ? " (one index expected)" : " (two indices i,j expected)"));
      continue;
    }
    if (i < 1 || i > table.rows || j < 1 || j > table.columns) {
      const std::string range =
          table.columns == 1 ? "1.." + std::to_string(table.rows) : "1.." + std::to_string(table.rows) + " each";
      fail(number, "index out of range in " + std::string(element) + ": " + table.name + " takes " + range);
      continue;
    }
    if (words.size() < 2) {
      fail(number, "no bits given for " + std::string(element));
      continue;
    }
    std::uint32_t bits = 0;
    if (!parseBits(words[1], bits)) {
      fail(number, "bad hex '" + std::string(words[1]) + "' for " + std::string(element) +
                       ": expected 0x and eight hex digits");
      continue;
    }
    const float value = std::bit_cast<float>(bits);
    if (words.size() > 3) {
      fail(number, "unexpected text after the value of " + std::string(element));
      continue;
    }
    // The third word may be left out; when it is there and at odds with the bits, the line is
    // refused rather than one of the two preferred.
    if (words.size() == 3 && !valueMatches(words[2], value)) {
      fail(number, "value " + std::string(words[2]) + " of " + std::string(element) + " does not match its bits " +
                       bitsText(value) + " (" + valueText(value) + ")");
      continue;
    }
    const std::size_t offset = storageOffset(table, i, j);
    // A reference, so that setting it below records the line. Lines count from 1, which leaves 0
    // free to mean not given. A duplicate is reported and the value given first stays.
    int& seen = givenOn[t][offset];
    if (seen != 0) {
      fail(number,
           "duplicated value " + elementLabel(table, i, j) + " (first given on line " + std::to_string(seen) + ")");
      continue;
    }
    seen = number;
    tableValues(set, table)[offset] = value;
  }

  std::size_t missing = 0;
  std::string firstMissing;
  for (std::size_t t = 0; t < catalog.size(); ++t) {
    const TableInfo& table = catalog[t];
    for (int j = 1; j <= table.columns; ++j) {
      for (int i = 1; i <= table.rows; ++i) {
        // missing goes up only for an absent element, and the body runs just for the first: with
        // three absent, the message names one and adds "and 2 more".
        if (givenOn[t][storageOffset(table, i, j)] == 0 && missing++ == 0) {
          firstMissing = elementLabel(table, i, j);
        }
      }
    }
  }
  if (missing > 0) {
    fail(number, "missing value " + firstMissing +
                     (missing > 1 ? " and " + std::to_string(missing - 1) + " more" : std::string()) +
                     " by the end of the text");
  }
  if (unlisted > 0) {
    // With 25 errors, 20 are listed and this entry counts the other 5; its 0 stands for no line of
    // the text.
    errors.push_back({0, std::to_string(unlisted) + " more errors not listed"});
  }
  return errors;
}

}  // namespace co2dat
