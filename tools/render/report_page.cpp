#include "tools/render/report_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <span>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>

#include "co2dta/diag/fatal.h"
#include "tools/render/report/report_assets.h"
#include "tools/render/svg_plot.h"
#include "tools/render/table_text.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using nlohmann::ordered_json;
using namespace std::string_view_literals;

// JSON as the content of a <script type="application/json">, appended to the
// page as it is written: byte for byte what nlohmann's dump(-1) with ASCII
// only would write of the same document, with no <, > or & that could end the
// element or be read as markup (those occur only inside strings, where \u00XX
// means the same). The page's own data is written value by value, with no
// tree between; diff's document comes as the library's plain values, and a
// file's check as its JSON. Commas go where they belong: a value or key opens
// with one unless it is the first of its object or array.
class ScriptJson {
 public:
  explicit ScriptJson(std::string& out) : text_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  void key(std::string_view name) {
    separate();
    text_ += '"';
    stringContent(name);
    text_ += "\":"sv;
    first_ = true;
  }

  template <typename Value>
  void member(std::string_view name, const Value& value) {
    key(name);
    this->value(value);
  }

  void value(std::nullptr_t) {
    separate();
    text_ += "null"sv;
  }
  void value(bool flag) {
    separate();
    text_ += flag ? "true"sv : "false"sv;
  }
  template <std::integral Integer>
  void value(Integer number) {
    separate();
    integer(number);
  }
  void value(double number) {
    separate();
    this->number(number);
  }
  void value(std::string_view text) {
    separate();
    string(text);
  }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const char* text) { value(std::string_view(text)); }
  void value(const ordered_json& document) {
    separate();
    write(document);
  }
  void value(const co2dta::findings::Document& document) {
    separate();
    write(document);
  }

  // A string whose bytes need no escape (base64, numbers' text), opened and
  // closed around what the caller appends.
  void beginPlainString() {
    separate();
    text_ += '"';
  }
  std::string& plainText() { return text_; }
  void endPlainString() { text_ += '"'; }

 private:
  void open(char bracket) {
    separate();
    text_ += bracket;
    first_ = true;
  }

  void close(char bracket) {
    text_ += bracket;
    first_ = false;
  }

  void separate() {
    if (!first_) {
      text_ += ',';
    }
    first_ = false;
  }

  template <typename Values>
  void array(const Values& values) {
    text_ += '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) {
        text_ += ',';
      }
      write(values[k]);
    }
    text_ += ']';
  }

  void write(const ordered_json& value) {
    switch (value.type()) {
      case ordered_json::value_t::object: {
        text_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          text_ += first ? "\""sv : ",\""sv;
          first = false;
          stringContent(key);
          text_ += "\":"sv;
          write(member);
        }
        text_ += '}';
        break;
      }
      case ordered_json::value_t::array:
        array(value);
        break;
      case ordered_json::value_t::string:
        string(value.get_ref<const std::string&>());
        break;
      case ordered_json::value_t::number_integer:
        integer(value.get<std::int64_t>());
        break;
      case ordered_json::value_t::number_unsigned:
        integer(value.get<std::uint64_t>());
        break;
      case ordered_json::value_t::number_float:
        number(value.get<double>());
        break;
      default:  // null, booleans, and what a page never holds
        text_ += value.dump();
    }
  }

  void write(const co2dta::findings::Document& document) {
    using co2dta::findings::Document;
    std::visit(
        [this](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::nullptr_t>) {
            text_ += "null"sv;
          } else if constexpr (std::is_same_v<Value, bool>) {
            text_ += value ? "true"sv : "false"sv;
          } else if constexpr (std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, std::uint64_t>) {
            integer(value);
          } else if constexpr (std::is_same_v<Value, double>) {
            number(value);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            string(value);
          } else if constexpr (std::is_same_v<Value, Document::Array>) {
            array(value);
          } else {
            text_ += '{';
            for (std::size_t k = 0; k < value.size(); ++k) {
              text_ += k > 0 ? ",\""sv : "\""sv;
              stringContent(value[k].first);
              text_ += "\":"sv;
              write(value[k].second);
            }
            text_ += '}';
          }
        },
        document.value());
  }

  template <typename Integer>
  void integer(Integer value) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, written.ptr);
  }

  // The text dump gives a number, null for what is not finite: from the
  // conversion its serializer calls, without one made for each number.
  void number(double value) {
    if (!std::isfinite(value)) {
      text_ += "null"sv;
      return;
    }
    char digits[64];
    text_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
  }

  void string(std::string_view value) {
    text_ += '"';
    stringContent(value);
    text_ += '"';
  }

  void stringContent(std::string_view value) {
    if (std::all_of(value.begin(), value.end(), [](char c) { return PLAIN[static_cast<unsigned char>(c)]; })) {
      text_ += value;
      return;
    }
    const std::size_t before = text_.size();
    if (escapedUtf8(value)) {
      return;
    }
    // Text that is not UTF-8 as dump writes it, each bad sequence replaced.
    text_.resize(before);
    const std::string quoted = ordered_json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    for (const char c : std::string_view(quoted).substr(1, quoted.size() - 2)) {
      switch (c) {
        case '<':
          text_ += "\\u003c"sv;
          break;
        case '>':
          text_ += "\\u003e"sv;
          break;
        case '&':
          text_ += "\\u0026"sv;
          break;
        default:
          text_ += c;
      }
    }
  }

  // UTF-8 text escaped as dump with ASCII only escapes it, a code point past
  // ASCII as \uXXXX (two, a surrogate pair, beyond U+FFFF); false at the
  // first byte that does not belong, the text written so far left to the caller.
  bool escapedUtf8(std::string_view value) {
    for (std::size_t at = 0; at < value.size();) {
      const auto lead = static_cast<unsigned char>(value[at]);
      if (PLAIN[lead]) {
        text_ += static_cast<char>(lead);
        ++at;
        continue;
      }
      if (lead < 0x80) {
        switch (lead) {
          case '"':
            text_ += "\\\""sv;
            break;
          case '\\':
            text_ += "\\\\"sv;
            break;
          case '\b':
            text_ += "\\b"sv;
            break;
          case '\t':
            text_ += "\\t"sv;
            break;
          case '\n':
            text_ += "\\n"sv;
            break;
          case '\f':
            text_ += "\\f"sv;
            break;
          case '\r':
            text_ += "\\r"sv;
            break;
          default:  // the other controls, DEL, <, > and &
            codeUnit(lead);
        }
        ++at;
        continue;
      }
      // The continuation bytes a lead byte takes, and the range of the first of them (none overlong, no surrogate, none
      // past U+10FFFF).
      std::size_t length = 0;
      unsigned char low = 0x80;
      unsigned char high = 0xbf;
      std::uint32_t point = 0;
      if (lead >= 0xc2 && lead <= 0xdf) {
        length = 1;
        point = lead & 0x1fU;
      } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 2;
        point = lead & 0x0fU;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
      } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 3;
        point = lead & 0x07U;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
      } else {
        return false;
      }
      if (value.size() - at <= length) {
        return false;
      }
      for (std::size_t k = 1; k <= length; ++k) {
        const auto next = static_cast<unsigned char>(value[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) {
          return false;
        }
        point = (point << 6U) | (next & 0x3fU);
      }
      if (point <= 0xffff) {
        codeUnit(point);
      } else {
        codeUnit(0xd7c0 + (point >> 10U));
        codeUnit(0xdc00 + (point & 0x3ffU));
      }
      at += length + 1;
    }
    return true;
  }

  void codeUnit(std::uint32_t unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    const char escape[] = {
        '\\', 'u', HEX[(unit >> 12U) & 0xfU], HEX[(unit >> 8U) & 0xfU], HEX[(unit >> 4U) & 0xfU], HEX[unit & 0xfU]};
    text_.append(escape, sizeof escape);
  }

  // The bytes a string holds as they are: printable ASCII but for the quote, the backslash, <, > and &.
  static constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) {
      plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    }
    return plain;
  }();

  std::string& text_;
  bool first_ = true;
};

// Appended piece by piece: GCC 12 takes "<" + std::string for an
// overlapping copy (-Wrestrict, a false positive of its inlining).
std::string element(std::string_view tag, std::string_view attributes, std::string_view html) {
  std::string out = "<";
  out += tag;
  if (!attributes.empty()) {
    out += ' ';
    out += attributes;
  }
  out += '>';
  out += html;
  out += "</";
  out += tag;
  out += '>';
  return out;
}

// The cells are taken as finished markup, since some hold elements of their own, such as the code
// element round a SHA-256. Plain text must be escaped before it gets here.
std::string row(std::initializer_list<std::string> cells, std::string_view tag = "td") {
  std::string out = "<tr>";
  for (const std::string& cell : cells) {
    out += element(tag, "", cell);
  }
  return out + "</tr>\n";
}

// Returns plain text, not markup: the caller escapes it.
std::string framingWords(const co2dta::recfile::Framing& framing) {
  return co2dta::recfile::framingName(framing) +
         (framing == co2dta::recfile::NATIVE_FRAMING ? " (the utility's own)" : "");
}

// Name, size, SHA-256, framing, and check's verdict and warnings.
std::string fileSection(const FilePage& page) {
  const std::string id = page.label.empty() ? "file" : "file-" + page.label;
  std::string html = "<section id=\"" + id + "\" class=\"file\">\n";
  html += element("h2", "", page.label.empty() ? "The file" : page.label + ": " + xmlText(page.file)) + "\n";
  const ordered_json& check = page.check;
  const bool willLoad = check.value("loads", false);
  html += element("p", std::string("class=\"verdict ") + (willLoad ? "good" : "bad") + "\"",
                  xmlText(check.value("verdict", check.value("error", std::string("not looked at"))) + ".")) +
          "\n";
  if (check.contains("failure") && check["failure"].is_object()) {
    html += element("p", "class=\"cause\"", xmlText(check["failure"].value("cause", std::string()))) + "\n";
  }
  if (check.contains("wide_values") && check["wide_values"].is_object()) {
    const std::string text = check["wide_values"].value("text", std::string());
    const std::string command = check["wide_values"].value("command", std::string());
    html += element("p", "class=\"note\"",
                    xmlText(text.substr(0, text.find("\n  "))) + " " + element("code", "", xmlText(command))) +
            "\n";
  }
  if (check.contains("warnings") && !check["warnings"].empty()) {
    html += "<ul class=\"warnings\">";
    for (const auto& warning : check["warnings"]) {
      html += element("li", "", xmlText(warning.get<std::string>()));
    }
    html += "</ul>\n";
  }
  html += "<table class=\"provenance\">\n";
  html += row({"file", xmlText(page.file)}, "td");
  html += row({"size", page.digest ? std::to_string(page.digest->bytes) + " bytes" : "not read"});
  html += row({"SHA-256", page.digest ? element("code", "", page.digest->sha256) : "not read"});
  html += row({"framing", xmlText(framingWords(page.framing))});
  html += "</table>\n";

  const co2dta::recfile::RecordMap& map = page.shape.map;
  html += element("h3", "", "Record map") + "\n";
  html += element("p", "class=\"record-summary\"",
                  std::to_string(map.size) + " bytes, " + plural(map.records, "whole record") + "; " +
                      xmlText(describeEnd(map)) + ".") +
          "\n";
  html += "<details><summary>The records the utility reads</summary>\n<table class=\"records\">\n";
  html += row({"record", "table", "offset", "bytes", "sub-records", "trailing words"}, "th");
  for (const co2dta::recfile::RecordSummary& record : page.shape.loaded) {
    const std::string table = record.ordinal <= co2dta::CO2_RECORDS
                                  ? std::string(co2dta::tableOfRecord(static_cast<int>(record.ordinal)).name())
                                  : "";
    html +=
        row({std::to_string(record.ordinal), table, std::to_string(record.offset), std::to_string(record.payloadBytes),
             std::to_string(record.subrecords), record.trailingWordsAgree() ? "agree" : "disagree"});
  }
  html += "</table></details>\n";

  if (!page.loaded()) {
    const co2dta::LoadFailure& failure = page.load->failure();
    html += element("h3", "", "The utility's report") + "\n";
    html += element("p", "",
                    xmlText("Loaded in the " + co2dta::recfile::framingName(page.framing) +
                            " framing, le_escreve_co2 stops with status 127 and prints:")) +
            "\n";
    std::string lines;
    std::istringstream report(co2dta::diag::reportInUtf8(failure.report()));
    for (std::string line; std::getline(report, line);) {
      lines += xmlText(line) + "\n";
    }
    html += element("pre", "class=\"utility-report\"", lines) + "\n";
  }
  return html + "</section>\n";
}

// Minimum and maximum of the finite values, and the counts of the others, as plain HTML.
std::string statisticsRow(const co2dta::TableInfo& table, std::span<const float> values, const std::string& label) {
  std::optional<float> low;
  std::optional<float> high;
  int nans = 0;
  int positiveInfinities = 0;
  int negativeInfinities = 0;
  for (const float v : values) {
    if (std::isnan(v)) {
      ++nans;
    } else if (std::isinf(v)) {
      ++(v > 0 ? positiveInfinities : negativeInfinities);
    } else {
      low = low ? std::min(*low, v) : v;
      high = high ? std::max(*high, v) : v;
    }
  }
  const std::string shape = table.isMatrix() ? std::to_string(table.rows) + " \xc3\x97 " + std::to_string(table.columns)
                                             : std::to_string(table.rows);
  const std::string name(table.name());
  std::string html = "<tr data-table=\"" + name + "\"" + (label.empty() ? "" : " data-file=\"" + label + "\"") + ">";
  const std::string heading = label.empty() ? name : label + " " + name;
  for (const std::string& cell :
       {heading, shape, low ? valueText(*low) : "\xe2\x80\x94", high ? valueText(*high) : "\xe2\x80\x94",
        std::to_string(nans), std::to_string(positiveInfinities), std::to_string(negativeInfinities)}) {
    html += element("td", "", cell);
  }
  return html + "</tr>\n";
}

// Every page must have loaded, as the tables are read without a test. The outer loop runs over the
// tables, so with two files the rows of A and B for one table stand next to each other.
std::string statisticsTable(const std::vector<const FilePage*>& pages) {
  std::string html = "<table id=\"table-statistics\">\n";
  html += row({"table", "shape", "minimum", "maximum", "NaN", "+inf", "\xe2\x88\x92inf"}, "th");
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    for (const FilePage* page : pages) {
      html += statisticsRow(table, co2dta::tableValues(page->load->tables(), table), page->label);
    }
  }
  return html + "</table>\n";
}

void writeTicks(ScriptJson& json, const ValueScale& scale, int target) {
  const Ticks ticks = scale.ticks(target);
  json.beginObject();
  json.member("low", scale.low());
  json.member("high", scale.high());
  json.member("width", scale.linearWidth());
  json.key("ticks");
  json.beginArray();
  for (std::size_t t = 0; t < ticks.values.size(); ++t) {
    json.beginArray();
    json.value(ticks.values[t]);
    json.value(ticks.labels[t]);
    json.endArray();
  }
  json.endArray();
  json.member("note", ticks.note);
  json.endObject();
}

// The scale plot would draw the values on, with its ticks: a heat map's
// colour bar for a matrix, a line plot's axis for a vector.
void writeScale(ScriptJson& json, const co2dta::TableInfo& table, const ValueScale& scale, bool rangeGiven) {
  if (table.isMatrix()) {
    writeTicks(json, scale, BAR_TICKS);
  } else {
    writeTicks(json, lineAxis(scale, rangeGiven), AXIS_TICKS);
  }
}

// The linear and the symlog scale, as "linear" and "symlog": the two span
// the same values, looked through once for both.
void writeLinearScales(ScriptJson& json, const co2dta::TableInfo& table, std::span<const double> values, bool diverging,
                       const std::optional<ValueRange>& range = std::nullopt) {
  const ValueScale linear = valueScale(values, PlotScale{ScaleKind::LINEAR, range}, diverging);
  json.key("linear");
  writeScale(json, table, linear, range.has_value());
  json.key("symlog");
  writeScale(json, table, ValueScale(ScaleKind::SYMLOG, linear.low(), linear.high(), linear.linearWidth()),
             range.has_value());
}

// The scales of the differences: centred on zero, or, when every finite
// difference other than zero has one sign, from zero to the farthest (a
// centred scale would spend half its colours on differences there are none of).
void writeDifferenceScales(ScriptJson& json, const co2dta::TableInfo& table, std::span<const double> differences) {
  double low = 0;
  double high = 0;
  for (const double d : differences) {
    if (std::isfinite(d)) {
      low = std::min(low, d);
      high = std::max(high, d);
    }
  }
  std::optional<ValueRange> range;
  const char* sign = "both";
  if ((low < 0) != (high > 0)) {
    // A line plot's axis keeps its far end a little beyond the farthest difference, as lineAxis would.
    const double far = table.isMatrix() ? 1 : 1.05;
    range = ValueRange{low * far, high * far};
    sign = high > 0 ? "positive" : "negative";
  }
  json.beginObject();
  json.member("sign", sign);
  writeLinearScales(json, table, differences, !range, range);
  json.endObject();
}

// Per table its shape and the scales the page can draw it on: the values of
// every file on one scale, so that A and B are coloured alike, and for two
// files the differences in value and in ULPs.
void writeTables(ScriptJson& json, const std::vector<const FilePage*>& pages) {
  json.beginArray();
  std::size_t start = 0;
  std::vector<double> values;
  std::vector<double> differences;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    values.clear();
    for (const FilePage* page : pages) {
      for (const float v : co2dta::tableValues(page->load->tables(), table)) {
        values.push_back(v);
      }
    }
    json.beginObject();
    json.member("name", table.name());
    json.member("rows", table.rows);
    json.member("columns", table.columns);
    json.member("start", start);
    json.key("scales");
    json.beginObject();
    writeLinearScales(json, table, values, false);
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v) && v > 0; })) {
      json.key("log");
      writeScale(json, table, valueScale(values, PlotScale{ScaleKind::LOG, std::nullopt}, false), false);
    }
    json.endObject();
    if (pages.size() == 2) {
      const std::span<const float> a = co2dta::tableValues(pages[0]->load->tables(), table);
      const std::span<const float> b = co2dta::tableValues(pages[1]->load->tables(), table);
      json.key("differences");
      json.beginObject();
      for (const auto& [unit, key] : {std::pair{DiffUnit::VALUE, "value"}, std::pair{DiffUnit::ULP, "ulp"}}) {
        differences.clear();
        for (std::size_t k = 0; k < a.size(); ++k) {
          differences.push_back(drawnDifference(a[k], b[k], unit));
        }
        json.key(key);
        writeDifferenceScales(json, table, differences);
      }
      json.endObject();
    }
    json.endObject();
    start += static_cast<std::size_t>(table.size());
  }
  json.endArray();
}

// The values of all 26 tables in the order of the records: their bits as
// base64 of the little-endian words, and their text as dump prints it,
// blank-separated.
void writeValues(ScriptJson& json, const FilePage& page) {
  std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(co2dta::CO2_VALUES));
  std::size_t at = 0;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    for (const float v : co2dta::tableValues(page.load->tables(), table)) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (unsigned shift = 0; shift < 32; shift += 8) {
        bytes[at++] = static_cast<std::uint8_t>(bits >> shift);
      }
    }
  }
  json.beginObject();
  json.key("bits");
  json.beginPlainString();
  json.plainText() += base64(bytes);
  json.endPlainString();
  json.key("text");
  json.beginPlainString();
  bool first = true;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    for (const float v : co2dta::tableValues(page.load->tables(), table)) {
      if (!first) {
        json.plainText() += ' ';
      }
      first = false;
      char text[co2dta::findings::VALUE_TEXT_ROOM];
      json.plainText().append(text, co2dta::findings::writeValueText(v, text));
    }
  }
  json.endPlainString();
  json.endObject();
}

// What the page's machine-readable block says of one file.
void writeFile(ScriptJson& json, const FilePage& page) {
  json.beginObject();
  json.member("label", page.label);
  json.member("file", page.file);
  json.member("framing", co2dta::recfile::framingName(page.framing));
  if (page.digest) {
    json.member("bytes", page.digest->bytes);
    json.member("sha256", page.digest->sha256);
  } else {
    json.member("bytes", nullptr);
    json.member("sha256", nullptr);
  }
  json.member("records", page.shape.map.records);
  json.member("loads", page.loaded());
  json.member("check", page.check);
  if (page.loaded()) {
    json.key("values");
    writeValues(json, page);
  } else {
    const std::string report = page.load->failure().report();
    json.member("report", co2dta::diag::reportInUtf8(report));
    json.member("report_bytes_hex", hexBytes(report));
  }
  json.endObject();
}

// The page's own data: the colours, each file and, when every file loads, each table.
void writePageData(ScriptJson& json, const std::vector<const FilePage*>& pages, bool allLoad) {
  json.beginObject();
  json.member("mode", pages.size() == 2 ? "two" : "one");
  json.key("colours");
  json.beginObject();
  for (const auto& [key, diverging] : {std::pair{"values", false}, std::pair{"differences", true}}) {
    json.key(key);
    json.beginArray();
    for (int s = 0; s < COLOUR_STOPS; ++s) {
      json.value(colourAt(static_cast<double>(s) / (COLOUR_STOPS - 1), diverging));
    }
    json.endArray();
  }
  json.member("nan", NAN_COLOUR);
  json.member("nanLine", NAN_LINE_COLOUR);
  json.member("positiveInfinity", POSITIVE_INFINITY_COLOUR);
  json.member("negativeInfinity", NEGATIVE_INFINITY_COLOUR);
  json.member("line", LINE_COLOUR);
  json.endObject();
  json.key("files");
  json.beginArray();
  for (const FilePage* p : pages) {
    writeFile(json, *p);
  }
  json.endArray();
  if (allLoad) {
    json.key("tables");
    writeTables(json, pages);
  }
  json.endObject();
}

// A policy's source of the digest: 'sha256-' and its base64.
std::string digestSource(const std::array<std::uint8_t, 32>& hash) { return "'sha256-" + base64(hash) + "'"; }

std::string sha256Source(std::string_view text) {
  co2dta::recfile::Sha256 digest;
  digest.update(std::as_bytes(std::span(text.data(), text.size())));
  return digestSource(digest.finish());
}

// Of the 64 hex digits the build wrote for the page's own script and style sheet.
std::string builtSource(std::string_view hex) {
  std::array<std::uint8_t, 32> hash{};
  for (std::size_t at = 0; at < hash.size(); ++at) {
    (void)std::from_chars(hex.data() + 2 * at, hex.data() + 2 * at + 2, hash[at], 16);
  }
  return digestSource(hash);
}

// The head of a page: the policy that lets only the script of this source and
// the style sheet run, the title, the style.
std::string pageHead(const std::string& title, const std::string& scriptSource) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src " +
         scriptSource + "; style-src " + builtSource(REPORT_STYLE_SHA256) +
         "; img-src data:; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         element("title", "", xmlText(title)) + "\n" + element("style", "", REPORT_STYLE) + "\n</head>\n<body>\n";
}

// Sorts the index's table by a column when its heading is pressed, the
// largest first, then the smallest first when pressed again; numbers by
// their data-value. Like the file's page, lists what the policy blocked.
constexpr std::string_view TREE_INDEX_SCRIPT = R"script(
"use strict";
document.addEventListener("securitypolicyviolation", (event) => {
  const item = document.createElement("li");
  item.textContent = "blocked: " + event.violatedDirective + " " + event.blockedURI;
  document.getElementById("blocked-requests").appendChild(item);
});
for (const heading of document.querySelectorAll("#pairs th[data-sort]")) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = heading.textContent;
  heading.textContent = "";
  heading.appendChild(button);
  button.addEventListener("click", () => {
    const column = heading.cellIndex;
    const body = document.querySelector("#pairs tbody");
    const down = heading.getAttribute("aria-sort") !== "descending";
    for (const other of document.querySelectorAll("#pairs th")) other.removeAttribute("aria-sort");
    heading.setAttribute("aria-sort", down ? "descending" : "ascending");
    const key = (row) => {
      const cell = row.cells[column];
      return heading.dataset.sort === "number" ? Number(cell.dataset.value) : cell.textContent;
    };
    const rows = Array.from(body.rows);
    rows.sort((x, y) => {
      const a = key(x), b = key(y);
      const order = typeof a === "number" ? a - b : a < b ? -1 : a > b ? 1 : 0;
      return down ? -order : order;
    });
    for (const row of rows) body.appendChild(row);
  });
}
)script";

// The number as JSON writes it, the shortest text that reads back the same.
std::string shortest(double value) {
  return std::isfinite(value) ? ordered_json(value).dump() : value > 0 ? "Infinity" : value < 0 ? "-Infinity" : "NaN";
}

std::string numberCell(const std::optional<double>& value, const std::string& text) {
  return value ? element("td", "data-value=\"" + shortest(*value) + "\"", text)
               : element("td", "data-value=\"-1\"", "&#8212;");
}

}  // namespace

std::string reportPage(const std::vector<const FilePage*>& pages, const std::optional<std::string>& diffText,
                       const std::optional<co2dta::findings::Document>& diffDocument) {
  const bool allLoad = std::all_of(pages.begin(), pages.end(), [](const FilePage* p) { return p->loaded(); });
  std::string title = "co2dat report: ";
  for (const FilePage* p : pages) {
    title += (p == pages.front() ? "" : " against ") + p->file;
  }
  std::string html = pageHead(title, builtSource(REPORT_SCRIPT_SHA256));
  // Room for what a file's values take (about 18 bytes each, as text and as
  // base64), so that the page is not copied as it grows.
  html.reserve(html.size() + REPORT_SCRIPT.size() + pages.size() * 24 * co2dta::CO2_VALUES);
  html += element("h1", "", xmlText(title)) + "\n";
  if (diffText) {
    html += "<section id=\"comparison\">\n" + element("h2", "", "The comparison") + "\n";
    const co2dta::findings::Document* differences = diffDocument ? diffDocument->find("differences") : nullptr;
    const bool same = differences != nullptr && !std::get<bool>(differences->value());
    html += element("p", std::string("id=\"diff-verdict\" class=\"verdict ") + (same ? "good" : "bad") + "\"",
                    same ? "No differences." : "A and B differ.") +
            "\n";
    std::string lines;
    std::istringstream text(*diffText);
    for (std::string line; std::getline(text, line);) {
      lines += xmlText(line) + "\n";
    }
    html += element("pre", "id=\"diff-summary\"", lines) +
            "\n<details id=\"histogram-box\" hidden><summary>ULP distances of the differing values</summary>"
            "<div id=\"histograms\"></div></details>\n</section>\n";
  }
  std::string files;
  for (const FilePage* p : pages) {
    files += fileSection(*p);
  }
  // Of two files the tables, where the differences are, come before the files' own sections.
  if (!diffText) {
    html += files;
  }
  if (allLoad) {
    html += "<section id=\"tables\">\n" + element("h2", "", "The tables") + "\n";
    html += "<div id=\"controls\"></div>\n<div id=\"figures\"></div>\n";
    html += element("p", "class=\"no-script\"",
                    "Each table's values: the smallest and largest finite value and how many are NaN or "
                    "infinite. With scripts on, the tables are drawn above (of two files, those that differ first, "
                    "largest difference first, and an identical one when opened); point at a value to read it.") +
            "\n";
    html += statisticsTable(pages) + "</section>\n";
  }
  if (diffText) {
    html += files;
  }
  html += "<ul id=\"blocked-requests\"></ul>\n";
  html += "<script type=\"application/json\" id=\"report-data\">";
  ScriptJson data(html);
  writePageData(data, pages, allLoad);
  html += "</script>\n";
  if (diffDocument) {
    html += "<script type=\"application/json\" id=\"diff-json\">";
    ScriptJson diff(html);
    diff.value(*diffDocument);
    html += "</script>\n";
  }
  html += element("script", "", REPORT_SCRIPT) + "\n</body>\n</html>\n";
  return html;
}

std::string treeIndexPage(const TreeIndex& index) {
  std::string html = pageHead(index.title, sha256Source(TREE_INDEX_SCRIPT));
  html += element("h1", "", xmlText(index.title)) + "\n";
  html += element("p", "id=\"tree-summary\"", xmlText(index.summary)) + "\n";
  if (index.rows.empty()) {
    html += element("p", "", index.pairs ? "Every pair is alike." : "Every file loads.") + "\n";
  } else {
    html += "<table id=\"pairs\">\n<thead><tr><th data-sort=\"text\">Path</th><th data-sort=\"text\">Outcome</th>";
    if (index.pairs) {
      html += "<th data-sort=\"number\">Values that differ</th><th data-sort=\"number\">Largest |A &#8722; B|</th>";
    }
    html += "<th>Why</th></tr></thead>\n<tbody>\n";
    for (const TreeIndexRow& r : index.rows) {
      const std::string path = xmlText(r.path);
      html += "<tr>" + element("td", "", r.page ? element("a", "href=\"" + xmlText(*r.page) + "\"", path) : path) +
              element("td", "", xmlText(r.outcome));
      if (index.pairs) {
        html += numberCell(r.differing ? std::optional<double>(static_cast<double>(*r.differing)) : std::nullopt,
                           r.differing ? std::to_string(*r.differing) : "") +
                numberCell(r.largest, r.largest ? shortest(*r.largest) : "");
      }
      html += element("td", "", xmlText(r.reason)) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    html += element("p", "class=\"no-script\"",
                    index.pairs ? "Those with the most values that differ come first; with scripts on, press a "
                                  "heading to sort by it. Identical pairs are counted above, not listed."
                                : "Files that load are counted above, not listed.") +
            "\n";
  }
  html += "<ul id=\"blocked-requests\"></ul>\n" + element("script", "", TREE_INDEX_SCRIPT) + "\n</body>\n</html>\n";
  return html;
}

}  // namespace co2tool
