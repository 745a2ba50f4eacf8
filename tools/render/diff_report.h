// What co2dat diff prints of a comparison: the text for people and the JSON
// document, from the two files as far as they were read and what was found.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "findings/table_compare.h"
#include "findings/wide_values.h"
#include "loader/load.h"
#include "recfile/framing.h"
#include "tools/shared/compare_rules.h"
#include "tools/shared/file_compare.h"

namespace co2tool {

// What of a comparison is shown, as diff's options ask.
struct DiffShown {
  RuleOptions rules;
  bool valuesOnly = false;
  bool suggest = false;
  bool distribution = false;
  bool statistics = false;
  bool capped = false;  // whether --max-listed capped the listing
};

// One of the two files, as far as it was read.
struct DiffSide {
  std::string label;  // A or B
  std::string file;
  std::string shownAs;  // the name the report gives the file
  co2dta::recfile::Framing framing;
  FileShape shape;
  std::optional<co2dta::LoadResult> load;
  co2dta::findings::WideValues wide{};  // whether its records hold 64-bit values

  [[nodiscard]] bool loaded() const { return load && *load; }
};

// Everything the comparison found, in the order it is reported.
struct DiffReport {
  std::vector<FileDifference> fileDifferences;  // apart from the values, load failures included
  ResolvedRules rules;
  std::optional<co2dta::findings::SetComparison> tables;  // when both files load
  std::optional<bool> sameBytes;                          // when the bytes were compared
  bool differs = false;
};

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
