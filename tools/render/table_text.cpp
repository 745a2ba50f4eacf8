#include "tools/render/table_text.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "findings/diff_document.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// Errors beyond this many are counted, not listed.
constexpr std::size_t MAX_LISTED_ERRORS = 20;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A decimal index of at most four digits, nothing else.
bool parseIndex(std::string_view text, int& index) {
  if (text.empty() || text.size() > 4 || text.front() < '0' || text.front() > '9') {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  return error == std::errc() && end == text.data() + text.size();
}

// 0x and exactly eight hex digits.
bool parseBits(std::string_view text, std::uint32_t& bits) {
  if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return false;
  }
  const std::string_view digits = text.substr(2);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return false;
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
  return error == std::errc() && end == digits.data() + digits.size();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is ordinary decimal notation: a sign, digits with at most
// one point, an exponent; or inf or nan with a sign. Nothing else: no hex
// floats, no "infinity", no "nan(...)".
bool isPlainDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    text.remove_prefix(1);
  }
  if (text == "inf" || text == "nan") {
    return true;
  }
  std::size_t at = 0;
  std::size_t digits = 0;
  while (at < text.size() && isDigit(text[at])) {
    ++at;
    ++digits;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && isDigit(text[at])) {
      ++at;
      ++digits;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    const std::size_t exponentStart = at;
    while (at < text.size() && isDigit(text[at])) {
      ++at;
    }
    if (at == exponentStart) {
      return false;
    }
  }
  return at == text.size();
}

// The float that the decimal text names, or nothing when it is not plain decimal notation.
std::optional<float> parseDecimal(std::string_view text) {
  if (!isPlainDecimal(text)) {
    return std::nullopt;
  }
  // from_chars takes no plus sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond the float range is an infinity, and one below it zero or a
  // subnormal, as strtof gives them; from_chars reports them as out of range.
  if (error == std::errc::result_out_of_range) {
    const std::string copy(text);
    return std::strtof(copy.c_str(), nullptr);
  }
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Whether a decimal value written next to the bits names the same value: the
// same bits, or for a NaN any NaN of the same sign, since %.9g drops payloads.
bool valueMatches(float parsed, float value) {
  if (std::isnan(value)) {
    return std::isnan(parsed) && std::signbit(parsed) == std::signbit(value);
  }
  return std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(value);
}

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

nlohmann::ordered_json valueJson(float value) { return jsonOf(co2dta::findings::valueDocument(value)); }

void writeTables(const co2dta::Co2TableSet& set, std::span<const co2dta::TableInfo> tables, DumpFormat format,
                 std::string_view fileName, std::ostream& out) {
  if (format == DumpFormat::JSON) {
    nlohmann::ordered_json document = {{"file", fileName}, {"tables", nlohmann::ordered_json::array()}};
    for (const co2dta::TableInfo& table : tables) {
      const std::span<const float> values = co2dta::tableValues(set, table);
      // A matrix as its rows, row i holding (i,1..columns), so that
      // values[i-1][j-1] is element (i,j) in any reader; a vector as one array.
      nlohmann::ordered_json bits = nlohmann::ordered_json::array();
      nlohmann::ordered_json numbers = nlohmann::ordered_json::array();
      for (int i = 1; i <= table.rows; ++i) {
        nlohmann::ordered_json rowBits = nlohmann::ordered_json::array();
        nlohmann::ordered_json rowNumbers = nlohmann::ordered_json::array();
        for (int j = 1; j <= table.columns; ++j) {
          const float value = values[table.offset(i, j)];
          (table.isMatrix() ? rowBits : bits).push_back(bitsText(value));
          (table.isMatrix() ? rowNumbers : numbers).push_back(valueJson(value));
        }
        if (table.isMatrix()) {
          bits.push_back(std::move(rowBits));
          numbers.push_back(std::move(rowNumbers));
        }
      }
      const std::string name(table.name());
      document["tables"].push_back(
          {{"table", name},
           {"rows", table.rows},
           {"columns", table.columns},
           {"element_order", table.isMatrix() ? "values[i-1][j-1] is " + name + "(i,j), one array per row i"
                                              : "values[i-1] is " + name + "(i)"},
           {"bits", std::move(bits)},
           {"values", std::move(numbers)}});
    }
    out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  if (format == DumpFormat::CSV) {
    out << "table,i,j,bits,value\n";
  }
  for (const co2dta::TableInfo& table : tables) {
    const std::span<const float> values = co2dta::tableValues(set, table);
    for (int j = 1; j <= table.columns; ++j) {
      for (int i = 1; i <= table.rows; ++i) {
        const float value = values[table.offset(i, j)];
        if (format == DumpFormat::TEXT) {
          out << elementLabel(table, i, j) << ' ' << bitsText(value) << ' ' << valueText(value) << '\n';
        } else {
          out << table.name() << ',' << i << ',';
          if (table.columns > 1) {
            out << j;
          }
          out << ',' << bitsText(value) << ',' << valueText(value) << '\n';
        }
      }
    }
  }
}

namespace {

// A line of the text: at most MAX_LINE_BYTES, so that an endless input such as
// /dev/zero ends with an error instead of filling memory.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20U;

enum class LineRead { LINE, END, TOO_LONG };

LineRead readLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const std::istream::int_type c = buffer->sbumpc();
    if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
      in.setstate(std::ios::eofbit);
      return line.empty() ? LineRead::END : LineRead::LINE;
    }
    if (c == '\n') {
      return LineRead::LINE;
    }
    if (line.size() == MAX_LINE_BYTES) {
      return LineRead::TOO_LONG;
    }
    line.push_back(std::istream::traits_type::to_char_type(c));
  }
}

// One element of a value line: TabC[2](12,7) as its table and indices.
struct Element {
  co2dta::TableInfo table;
  int i = 0;
  int j = 1;
};

// What a part of a value line is, or why it is not.
template <typename T>
using Parsed = std::variant<T, std::string>;

Parsed<Element> parseElement(std::string_view element) {
  const auto open = element.find('(');
  if (open == std::string_view::npos || element.back() != ')') {
    return "expected a value such as TabA1(1) 0x3f800000 1, found " + shown(element);
  }
  const std::string_view name = element.substr(0, open);
  const std::string_view indices = element.substr(open + 1, element.size() - open - 2);
  const std::optional<co2dta::TableInfo> found = co2dta::findTable(name);
  if (!found) {
    return "unknown table " + shown(name) + tableSuggestion(name, false);
  }
  Element parsed{*found};
  const co2dta::TableInfo& table = parsed.table;
  const std::string tableName(table.name());
  bool indexOk = false;
  if (!table.isMatrix()) {
    indexOk = parseIndex(indices, parsed.i);
  } else if (const auto comma = indices.find(','); comma != std::string_view::npos) {
    indexOk = parseIndex(indices.substr(0, comma), parsed.i) && parseIndex(indices.substr(comma + 1), parsed.j);
  }
  if (!indexOk) {
    return "bad index " + shown(indices) + " for " + tableName +
           (table.isMatrix() ? " (two indices i,j expected)" : " (one index expected)");
  }
  if (parsed.i < 1 || parsed.i > table.rows || parsed.j < 1 || parsed.j > table.columns) {
    const std::string range =
        table.isMatrix() ? "1.." + std::to_string(table.rows) + " each" : "1.." + std::to_string(table.rows);
    return "index out of range in " + shown(element) + ": " + tableName + " takes " + range;
  }
  return parsed;
}

// The value after the element: its bits, its decimal, or its bits and the
// decimal that must agree with them unless the preference says which to keep.
Parsed<float> parseValue(const std::vector<std::string_view>& words, const std::string& label, ValuePreference prefer) {
  if (words.size() < 2) {
    return "no value given for " + label + " (its bits such as 0x461c4400, its decimal such as 10001, or both)";
  }
  const std::string_view first = words[1];
  const bool bitsGiven = first.size() >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
  const std::size_t expectedWords = bitsGiven ? 3 : 2;
  if (words.size() > expectedWords) {
    return "unexpected text " + shown(words[expectedWords]) + " after the value of " + label;
  }
  const auto badDecimal = [&](std::string_view word) {
    return "bad value " + shown(word) + " of " + label + ": expected a decimal number such as -1.5e-3, inf or nan" +
           (bitsGiven ? std::string() : ", or bits such as 0x461c4400");
  };
  if (!bitsGiven) {
    const std::optional<float> decimal = parseDecimal(first);
    if (!decimal) {
      return badDecimal(first);
    }
    return *decimal;
  }
  std::uint32_t bits = 0;
  if (!parseBits(first, bits)) {
    return "bad hex " + shown(first) + " for " + label + ": expected 0x and eight hex digits";
  }
  const float value = std::bit_cast<float>(bits);
  if (words.size() == 3) {
    const std::optional<float> decimal = parseDecimal(words[2]);
    if (!decimal) {
      return badDecimal(words[2]);
    }
    if (!valueMatches(*decimal, value)) {
      switch (prefer) {
        case ValuePreference::DECIMAL:
          return *decimal;
        case ValuePreference::BITS:
          return value;
        case ValuePreference::NEITHER:
          break;
      }
      return "value " + shown(words[2]) + " of " + label + " does not match its bits " + bitsText(value) + " (" +
             valueText(value) + "); --prefer decimal or --prefer bits says which to keep";
    }
  }
  return value;
}

// The values read into the set so far, the line each came from, and the errors.
class TextReading {
 public:
  TextReading(co2dta::Co2TableSet& set, ValuePreference prefer)
      : set_(set), prefer_(prefer), givenOn_(co2dta::CO2_TABLES.size()) {
    for (std::size_t t = 0; t < co2dta::CO2_TABLES.size(); ++t) {
      givenOn_[t].assign(static_cast<std::size_t>(co2dta::CO2_TABLES[t].size()), 0);
    }
  }

  void fail(std::int64_t line, std::string message) {
    if (errors_.size() < MAX_LISTED_ERRORS) {
      errors_.push_back({line, std::move(message)});
    } else {
      ++unlisted_;
    }
  }

  // A value line, split into its words.
  void take(std::int64_t line, const std::vector<std::string_view>& words) {
    const Parsed<Element> element = parseElement(words[0]);
    if (const std::string* error = std::get_if<std::string>(&element)) {
      fail(line, *error);
      return;
    }
    const auto& [table, i, j] = std::get<Element>(element);
    const std::string label = elementLabel(table, i, j);
    const Parsed<float> value = parseValue(words, label, prefer_);
    if (const std::string* error = std::get_if<std::string>(&value)) {
      fail(line, *error);
      return;
    }
    const std::size_t offset = table.offset(i, j);
    std::int64_t& seen = givenOn_[static_cast<std::size_t>(table.record - 1)][offset];
    if (seen != 0) {
      fail(line, "duplicated value " + label + " (first given on line " + std::to_string(seen) + ")");
      return;
    }
    seen = line;
    co2dta::tableValues(set_, table)[offset] = std::get<float>(value);
  }

  // The errors, with the values still missing after the last line said on it.
  std::vector<TextError> finish(std::int64_t lastLine) {
    std::size_t missing = 0;
    std::string firstMissing;
    for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
      const std::vector<std::int64_t>& given = givenOn_[static_cast<std::size_t>(table.record - 1)];
      for (int j = 1; j <= table.columns; ++j) {
        for (int i = 1; i <= table.rows; ++i) {
          if (given[table.offset(i, j)] == 0 && missing++ == 0) {
            firstMissing = elementLabel(table, i, j);
          }
        }
      }
    }
    if (missing > 0) {
      fail(lastLine, "missing value " + firstMissing +
                         (missing > 1 ? " and " + std::to_string(missing - 1) + " more" : std::string()) +
                         " by the end of the text");
    }
    if (unlisted_ > 0) {
      errors_.push_back({0, std::to_string(unlisted_) + " more errors not listed"});
    }
    return std::move(errors_);
  }

 private:
  co2dta::Co2TableSet& set_;
  ValuePreference prefer_;
  std::vector<std::vector<std::int64_t>> givenOn_;  // by table and offset: the value's line, 0 while it is missing
  std::vector<TextError> errors_;
  std::size_t unlisted_ = 0;
};

}  // namespace

std::vector<TextError> readTablesText(std::istream& in, co2dta::Co2TableSet& set, ValuePreference prefer) {
  TextReading reading(set, prefer);
  std::string line;
  std::vector<std::string_view> words;
  std::int64_t number = 0;
  for (;;) {
    const LineRead read = readLine(in, line);
    if (read == LineRead::END) {
      break;
    }
    ++number;
    if (read == LineRead::TOO_LONG) {
      reading.fail(number, "line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes; reading stopped here");
      break;
    }
    // Text never holds a NUL byte; a record file's length words always do.
    if (line.find('\0') != std::string::npos) {
      if (number == 1) {
        return {{1, "binary data (a NUL byte on the first line), not text", true}};
      }
      reading.fail(number, "a NUL byte: binary data, not text; reading stopped here");
      break;
    }
    const std::string_view text = trim(line);
    if (!text.empty() && text.front() != '#') {
      splitWords(text, words);
      reading.take(number, words);
    }
  }
  return reading.finish(number);
}

}  // namespace co2tool
