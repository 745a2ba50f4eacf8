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
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "findings/diff_document.h"
#include "findings/table_compare.h"
#include "tools/shared/command.h"

namespace co2tool {

using co2dta::findings::RuleOptions;

// Adds --abs, --rel, --ulp, --nan-payload, --allow and --tolerances to the command.
void addRuleOptions(CLI::App& command, RuleOptions& options);

// Checks that an option's value is a whole number, zero or more, in decimal digits.
const CLI::Validator& wholeNumberValidator();

// N values or P% of a table's values; nothing for anything else.
std::optional<co2dta::findings::Allowance> parseAllowance(std::string_view text);

using co2dta::findings::ResolvedRules;

// The rule of every table from the options and the rule file they name;
// nothing, with a message naming the file's line on err, when the file
// cannot be read or holds a bad rule.
std::optional<ResolvedRules> resolveRules(const RuleOptions& options, std::string_view command, std::ostream& err);

}  // namespace co2tool
