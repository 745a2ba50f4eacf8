// What co2dat diff finds of two files as one document: the two files as far
// as they were read, the rules, the differences apart from the values and
// table by table. The tool writes it as JSON, the Python binding hands it back
// as a dict; the keys and values are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/document.h"
#include "findings/file_compare.h"
#include "findings/file_difference.h"
#include "findings/table_compare.h"
#include "findings/wide_values.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

// The rule options as given: on the command line or as keyword arguments.
struct RuleOptions {
  std::optional<double> absolute;
  std::optional<double> relative;
  std::optional<std::uint64_t> ulps;
  std::string nanPayload = "report";
  std::optional<std::string> allow;
  std::optional<std::string> tolerancesFile;

  [[nodiscard]] bool toleranceGiven() const { return absolute || relative || ulps; }
};

// The rules of the tables and where they came from.
struct ResolvedRules {
  std::vector<TableRule> tables;  // one for each of CO2_TABLES, in order
  bool fromFile = false;          // whether a rule file was read
  bool allowanceGiven = false;    // whether any table has an allowance
};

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
  recfile::Framing framing;
  FileShape shape;
  std::optional<LoadResult> load;
  WideValues wide{};  // whether its records hold 64-bit values
  // The file as the look opened it, for the bytes to be compared as they were loaded.
  std::shared_ptr<recfile::InputFile> input;

  [[nodiscard]] bool loaded() const { return load && *load; }
};

// Everything the comparison found, in the order it is reported.
struct DiffReport {
  std::vector<FileDifference> fileDifferences;  // apart from the values, load failures included
  ResolvedRules rules;
  std::optional<SetComparison> tables;  // when both files load
  std::optional<bool> sameBytes;        // when the bytes were compared
  bool differs = false;
};

// The names of the tables whose bits differ but whose values all agree under the tolerances.
std::vector<std::string> tablesWithinTolerances(const SetComparison& tables);
// The differing values --max-listed left out, in all tables.
std::int64_t unlistedValues(const SetComparison& tables);

// Adds the utility's report to an object: "report", the report in UTF-8
// (diag::reportInUtf8); "report_bytes_hex", the exact bytes the utility
// writes, two lowercase hex digits a byte; and "report_encoding", the
// encoding of the utility's text in those bytes.
void addReportFields(Document& object, const std::string& report);
// The value as dump's JSON form gives it: a number, or for the special values their valueText.
Document valueDocument(float value);
// The rule of one table.
Document ruleDocument(const TableRule& rule, std::int64_t tableSize);
// The file as the document names it.
Document diffSideDocument(const DiffSide& side);
// The comparison as diff --format json prints it.
Document diffDocument(const DiffReport& report, const DiffSide& a, const DiffSide& b, const DiffShown& options);

}  // namespace co2dta::findings
