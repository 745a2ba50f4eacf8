// What co2dat diff prints of a comparison: the text for people and the JSON
// document, from the two files as far as they were read and what was found.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "findings/diff_document.h"
#include "tools/shared/compare_rules.h"
#include "tools/shared/file_compare.h"

namespace co2tool {

using co2dta::findings::DiffReport;
using co2dta::findings::DiffShown;
using co2dta::findings::DiffSide;

// The tolerances of the suggestion, each alone, as the options that set
// them: "--abs X, --rel Y or --ulp N", X and Y exact (%.17g).
std::string suggestionText(const co2dta::findings::Suggestion& suggestion);

// The line that names the file, its size and its records.
std::string diffSideSummary(const DiffSide& side);
// The comparison in words.
void writeDiffText(const DiffReport& report, const DiffSide& a, const DiffSide& b, const DiffShown& options,
                   std::ostream& out);
// The file as the JSON document names it.
nlohmann::ordered_json diffSideJson(const DiffSide& side);
// The comparison as diff --format json prints it.
nlohmann::ordered_json diffDocumentOf(const DiffReport& report, const DiffSide& a, const DiffSide& b,
                                      const DiffShown& options);
void writeDiffJson(const nlohmann::ordered_json& document, std::ostream& out);

}  // namespace co2tool
