#include "tools/render/report_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>

#include "diag/fatal.h"
#include "tools/render/report/report_assets.h"
#include "tools/render/svg_plot.h"
#include "tools/render/table_text.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using nlohmann::ordered_json;

// A JSON document as the content of a <script type="application/json">,
// byte for byte what nlohmann's dump(-1) with ASCII only would write, with
// no <, > or & that could end the element or be read as markup (those occur
// only inside strings, where \u00XX means the same). Written here rather
// than by dump: the diff's document comes as the library's plain values, and
// the page's strings (every value of two files as text and as base64) are
// plain ASCII that need no decoding byte by byte.
class ScriptJson {
 public:
  void write(const ordered_json& value) {
    switch (value.type()) {
      case ordered_json::value_t::object: {
        text_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          text_ += first ? "\"" : ",\"";
          first = false;
          stringContent(key);
          text_ += "\":";
          write(member);
        }
        text_ += '}';
        break;
      }
      case ordered_json::value_t::array: {
        text_ += '[';
        for (std::size_t k = 0; k < value.size(); ++k) {
          if (k > 0) {
            text_ += ',';
          }
          write(value[k]);
        }
        text_ += ']';
        break;
      }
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
            text_ += "null";
          } else if constexpr (std::is_same_v<Value, bool>) {
            text_ += value ? "true" : "false";
          } else if constexpr (std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, std::uint64_t>) {
            integer(value);
          } else if constexpr (std::is_same_v<Value, double>) {
            number(value);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            string(value);
          } else if constexpr (std::is_same_v<Value, Document::Array>) {
            text_ += '[';
            for (std::size_t k = 0; k < value.size(); ++k) {
              if (k > 0) {
                text_ += ',';
              }
              write(value[k]);
            }
            text_ += ']';
          } else {
            text_ += '{';
            for (std::size_t k = 0; k < value.size(); ++k) {
              text_ += k > 0 ? ",\"" : "\"";
              stringContent(value[k].first);
              text_ += "\":";
              write(value[k].second);
            }
            text_ += '}';
          }
        },
        document.value());
  }

  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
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
      text_ += "null";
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
    // Escapes, bytes beyond ASCII and text that is not UTF-8 as dump writes them.
    const std::string quoted = ordered_json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    for (const char c : std::string_view(quoted).substr(1, quoted.size() - 2)) {
      switch (c) {
        case '<':
          text_ += "\\u003c";
          break;
        case '>':
          text_ += "\\u003e";
          break;
        case '&':
          text_ += "\\u0026";
          break;
        default:
          text_ += c;
      }
    }
  }

  // The bytes a string holds as they are: printable ASCII but for the quote, the backslash, <, > and &.
  static constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) {
      plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    }
    return plain;
  }();

  std::string text_;
};

template <typename Json>
std::string scriptJson(const Json& document) {
  ScriptJson script;
  script.write(document);
  return script.take();
}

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

std::string row(std::initializer_list<std::string> cells, std::string_view tag = "td") {
  std::string out = "<tr>";
  for (const std::string& cell : cells) {
    out += element(tag, "", cell);
  }
  return out + "</tr>\n";
}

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

ordered_json ticksJson(const ValueScale& scale, int target) {
  const Ticks ticks = scale.ticks(target);
  ordered_json marks = ordered_json::array();
  for (std::size_t t = 0; t < ticks.values.size(); ++t) {
    marks.push_back({ticks.values[t], ticks.labels[t]});
  }
  return {{"low", scale.low()},
          {"high", scale.high()},
          {"width", scale.linearWidth()},
          {"ticks", std::move(marks)},
          {"note", ticks.note}};
}

// The scale plot would draw the values on, with its ticks: a heat map's
// colour bar for a matrix, a line plot's axis for a vector.
ordered_json scaleJson(const co2dta::TableInfo& table, std::span<const double> values, ScaleKind kind, bool diverging,
                       const std::optional<ValueRange>& range = std::nullopt) {
  const ValueScale scale = valueScale(values, PlotScale{kind, range}, diverging);
  return table.isMatrix() ? ticksJson(scale, BAR_TICKS) : ticksJson(lineAxis(scale, range.has_value()), AXIS_TICKS);
}

// The scales of the differences: centred on zero, or, when every finite
// difference other than zero has one sign, from zero to the farthest (a
// centred scale would spend half its colours on differences there are none of).
ordered_json differenceScalesJson(const co2dta::TableInfo& table, std::span<const double> differences) {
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
  return {{"sign", sign},
          {"linear", scaleJson(table, differences, ScaleKind::LINEAR, !range, range)},
          {"symlog", scaleJson(table, differences, ScaleKind::SYMLOG, !range, range)}};
}

// Per table its shape and the scales the page can draw it on: the values of
// every file on one scale, so that A and B are coloured alike, and for two
// files the differences in value and in ULPs.
ordered_json tablesJson(const std::vector<const FilePage*>& pages) {
  ordered_json tables = ordered_json::array();
  std::size_t start = 0;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    std::vector<double> values;
    for (const FilePage* page : pages) {
      for (const float v : co2dta::tableValues(page->load->tables(), table)) {
        values.push_back(v);
      }
    }
    ordered_json scales = {{"linear", scaleJson(table, values, ScaleKind::LINEAR, false)},
                           {"symlog", scaleJson(table, values, ScaleKind::SYMLOG, false)}};
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v) && v > 0; })) {
      scales["log"] = scaleJson(table, values, ScaleKind::LOG, false);
    }
    ordered_json entry = {{"name", table.name()},
                          {"rows", table.rows},
                          {"columns", table.columns},
                          {"start", start},
                          {"scales", std::move(scales)}};
    if (pages.size() == 2) {
      const std::span<const float> a = co2dta::tableValues(pages[0]->load->tables(), table);
      const std::span<const float> b = co2dta::tableValues(pages[1]->load->tables(), table);
      for (const auto& [unit, key] : {std::pair{DiffUnit::VALUE, "value"}, std::pair{DiffUnit::ULP, "ulp"}}) {
        std::vector<double> differences;
        for (std::size_t k = 0; k < a.size(); ++k) {
          differences.push_back(drawnDifference(a[k], b[k], unit));
        }
        entry["differences"][key] = differenceScalesJson(table, differences);
      }
    }
    tables.push_back(std::move(entry));
    start += static_cast<std::size_t>(table.size());
  }
  return tables;
}

// The values of all 26 tables in the order of the records: their bits as
// base64 of the little-endian words, and their text as dump prints it,
// blank-separated.
ordered_json valuesJson(const FilePage& page) {
  std::vector<std::uint8_t> bytes;
  std::string text;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    for (const float v : co2dta::tableValues(page.load->tables(), table)) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (unsigned shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
      }
      if (!text.empty()) {
        text += ' ';
      }
      text += valueText(v);
    }
  }
  return {{"bits", base64(bytes)}, {"text", text}};
}

// What the page's machine-readable block says of one file.
ordered_json fileJson(const FilePage& page) {
  ordered_json entry = {{"label", page.label},
                        {"file", page.file},
                        {"framing", co2dta::recfile::framingName(page.framing)},
                        {"bytes", page.digest ? ordered_json(page.digest->bytes) : ordered_json()},
                        {"sha256", page.digest ? ordered_json(page.digest->sha256) : ordered_json()},
                        {"records", page.shape.map.records},
                        {"loads", page.loaded()},
                        {"check", page.check}};
  if (page.loaded()) {
    entry["values"] = valuesJson(page);
  } else {
    const std::string report = page.load->failure().report();
    entry["report"] = co2dta::diag::reportInUtf8(report);
    entry["report_bytes_hex"] = hexBytes(report);
  }
  return entry;
}

std::string colourStops(bool diverging) {
  ordered_json stops = ordered_json::array();
  for (int s = 0; s < COLOUR_STOPS; ++s) {
    stops.push_back(colourAt(static_cast<double>(s) / (COLOUR_STOPS - 1), diverging));
  }
  return stops.dump();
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
  ordered_json data = {{"mode", pages.size() == 2 ? "two" : "one"},
                       {"colours",
                        {{"values", ordered_json::parse(colourStops(false))},
                         {"differences", ordered_json::parse(colourStops(true))},
                         {"nan", NAN_COLOUR},
                         {"nanLine", NAN_LINE_COLOUR},
                         {"positiveInfinity", POSITIVE_INFINITY_COLOUR},
                         {"negativeInfinity", NEGATIVE_INFINITY_COLOUR},
                         {"line", LINE_COLOUR}}},
                       {"files", ordered_json::array()}};
  for (const FilePage* p : pages) {
    data["files"].push_back(fileJson(*p));
  }
  if (allLoad) {
    data["tables"] = tablesJson(pages);
  }

  std::string title = "co2dat report: ";
  for (const FilePage* p : pages) {
    title += (p == pages.front() ? "" : " against ") + p->file;
  }
  std::string html = pageHead(title, builtSource(REPORT_SCRIPT_SHA256));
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
  html += "<script type=\"application/json\" id=\"report-data\">" + scriptJson(data) + "</script>\n";
  if (diffDocument) {
    html += "<script type=\"application/json\" id=\"diff-json\">" + scriptJson(*diffDocument) + "</script>\n";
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
