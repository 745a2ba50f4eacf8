/*
 * Shapes text and data for output: it breaks paragraphs into lines, encodes bytes as base64, and
 * builds JSON objects that keep the order in which their keys were added. The functions do not
 * depend on one another, and none keeps state between calls. jsonOf calls itself for nested
 * values, so its depth follows the document's.
 */
#include "tools/shared/text.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "co2dta/diag/fatal.h"

namespace co2tool {

std::string wrapped(std::string_view paragraph, std::string_view first, std::size_t width) {
  constexpr std::string_view CONTINUATION = "  ";
  std::string out(first);
  std::size_t lineStart = 0;
  bool lineEmpty = true;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    const std::size_t wordStart = paragraph.find_first_not_of(' ', at);
    if (wordStart == std::string_view::npos) {
      break;
    }
    std::size_t wordEnd = paragraph.find(' ', wordStart);
    if (wordEnd == std::string_view::npos) {
      wordEnd = paragraph.size();
    }
    const std::string_view word = paragraph.substr(wordStart, wordEnd - wordStart);
    // The width covers the prefix or indent as well as the words. With width 10 and no prefix,
    // "aaaa bbbb" takes 9 bytes and "cccc" would make 14, so it starts a new line after two
    // blanks. A word too long for a line is kept whole.
    if (!lineEmpty && out.size() - lineStart + 1 + word.size() > width) {
      out += '\n';
      lineStart = out.size();
      out += CONTINUATION;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
    }
    out += word;
    lineEmpty = false;
    at = wordEnd;
  }
  return out + '\n';
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written in place: a page carries two files' values, 80 KB of bytes.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  // The string starts as all '=', so positions left unwritten are the padding. Bytes 4D 61 make
  // the group 4D6100, whose digits 19, 22 and 4 give TWE=.
  std::size_t to = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 3, to += 4) {
    const std::size_t left = bytes.size() - at;
    const std::uint32_t group = (std::uint32_t{bytes[at]} << 16U) |
                                (left > 1 ? std::uint32_t{bytes[at + 1]} << 8U : 0U) |
                                (left > 2 ? std::uint32_t{bytes[at + 2]} : 0U);
    out[to] = DIGITS[(group >> 18U) & 63U];
    out[to + 1] = DIGITS[(group >> 12U) & 63U];
    if (left > 1) {
      out[to + 2] = DIGITS[(group >> 6U) & 63U];
    }
    if (left > 2) {
      out[to + 3] = DIGITS[group & 63U];
    }
  }
  return out;
}

void addReportFields(nlohmann::ordered_json& object, const std::string& report) {
  object["report"] = co2dta::diag::reportInUtf8(report);
  object["report_bytes_hex"] = hexBytes(report);
  object["report_encoding"] = co2dta::diag::reportEncoding();
}

nlohmann::ordered_json jsonOf(const co2dta::findings::Document& document) {
  using co2dta::findings::Document;
  return std::visit(
      [](const auto& value) -> nlohmann::ordered_json {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, Document::Array>) {
          // Made an array outright: a default JSON value is null, so an empty list would otherwise
          // not come out as [].
          nlohmann::ordered_json array = nlohmann::ordered_json::array();
          for (const Document& element : value) {
            array.push_back(jsonOf(element));
          }
          return array;
        } else if constexpr (std::is_same_v<Value, Document::Object>) {
          nlohmann::ordered_json object = nlohmann::ordered_json::object();
          for (const auto& [key, member] : value) {
            object[key] = jsonOf(member);
          }
          return object;
        } else {
          // Each remaining alternative must convert to JSON by itself; one that holds further
          // Documents needs a branch above.
          return value;
        }
      },
      document.value());
}

}  // namespace co2tool
