#include "tools/shared/text.h"

#include <nlohmann/json.hpp>

#include "diag/fatal.h"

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

void addReportFields(nlohmann::ordered_json& object, const std::string& report) {
  object["report"] = co2dta::diag::reportInUtf8(report);
  object["report_bytes_hex"] = co2dta::inspect::hexBytes(report);
  object["report_encoding"] = co2dta::diag::reportEncoding();
}

}  // namespace co2tool
