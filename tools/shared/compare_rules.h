// The rules two table files are compared by, for every command that compares
// them: the tolerance options, the allowance, and a file of rules per table.
//
// A rule file is TOML: each key names the tables its rule covers, a table
// (TabB[2]), a group (TabC) or a pattern in which * stands for any index
// (TabC[*]), and each rule sets some of abs, rel, ulp, nan-payload and allow.
// For each table and each setting the most specific key that sets it wins
// (a table's name, then a pattern, then a group); the command line fills in
// what no key sets.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "findings/table_compare.h"
#include "tools/shared/command.h"

namespace co2tool {

// The rule options as given on the command line.
struct RuleOptions {
  std::optional<double> absolute;
  std::optional<double> relative;
  std::optional<std::uint64_t> ulps;
  std::string nanPayload = "report";
  std::optional<std::string> allow;
  std::optional<std::string> tolerancesFile;

  [[nodiscard]] bool toleranceGiven() const { return absolute || relative || ulps; }
};

// Adds --abs, --rel, --ulp, --nan-payload, --allow and --tolerances to the command.
void addRuleOptions(CLI::App& command, RuleOptions& options);

// Checks that an option's value is a whole number, zero or more, in decimal digits.
const CLI::Validator& wholeNumberValidator();

// N values or P% of a table's values; nothing for anything else.
std::optional<co2dta::findings::Allowance> parseAllowance(std::string_view text);

// The rules of the tables and where they came from.
struct ResolvedRules {
  std::vector<co2dta::findings::TableRule> tables;  // one for each of CO2_TABLES, in order
  bool fromFile = false;                            // whether a rule file was read
  bool allowanceGiven = false;                      // whether any table has an allowance
};

// The rule of every table from the options and the rule file they name;
// nothing, with a message naming the file's line on err, when the file
// cannot be read or holds a bad rule.
std::optional<ResolvedRules> resolveRules(const RuleOptions& options, std::string_view command, std::ostream& err);

// The rule of one table, for a JSON document.
nlohmann::ordered_json ruleJson(const co2dta::findings::TableRule& rule, std::int64_t tableSize);

}  // namespace co2tool
