// Text that several commands write: the words of the findings library
// (findings/words.h, used here under the tool's names), paragraphs wrapped
// for a terminal, and the utility's report in a JSON document.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "findings/diff_document.h"
#include "findings/document.h"
#include "findings/words.h"

namespace co2tool {

using co2dta::findings::capitalised;
using co2dta::findings::cutPlaceName;
using co2dta::findings::describeCut;
using co2dta::findings::describeEnd;
using co2dta::findings::endKindName;
using co2dta::findings::escaped;
using co2dta::findings::hexBytes;
using co2dta::findings::plural;
using co2dta::findings::shellWord;
using co2dta::findings::shown;
using co2dta::findings::shownName;
using co2dta::findings::wordText;
using co2dta::findings::xmlText;

// The paragraph broken at blanks into lines of at most `width` bytes where
// the words allow, each ending in a newline; the first line begins with
// `first`, the others with two blanks, so that a reader (and a script that
// joins each "\n  " back into a blank) sees one paragraph.
std::string wrapped(std::string_view paragraph, std::string_view first = {}, std::size_t width = 79);

// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::span<const std::uint8_t> bytes);

// Adds the utility's report to a JSON object, whose strings are UTF-8:
// "report", the report in UTF-8 (co2dta::diag::reportInUtf8; a byte that is still
// not UTF-8 becomes U+FFFD when the document is written); "report_bytes_hex",
// the exact bytes the utility writes, two lowercase hex digits a byte; and
// "report_encoding", the encoding of the utility's text in those bytes.
void addReportFields(nlohmann::ordered_json& object, const std::string& report);
using co2dta::findings::addReportFields;

// The findings' document as JSON, its objects' keys in their order.
nlohmann::ordered_json jsonOf(const co2dta::findings::Document& document);

}  // namespace co2tool
