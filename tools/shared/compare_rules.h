// The rules two table files are compared by as the commands that compare
// them take them: the tolerance options and the file of rules per table they
// name (findings/compare_rules.h).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "findings/compare_rules.h"
#include "findings/diff_document.h"
#include "findings/table_compare.h"
#include "tools/shared/command.h"

namespace co2tool {

using co2dta::findings::RuleOptions;

// Adds --abs, --rel, --ulp, --nan-payload, --allow and --tolerances to the command.
void addRuleOptions(CLI::App& command, RuleOptions& options);

// Checks that an option's value is a whole number, zero or more, in decimal digits.
const CLI::Validator& wholeNumberValidator();

using co2dta::findings::parseAllowance;

using co2dta::findings::ResolvedRules;

// The rule of every table from the options and the rule file they name;
// nothing, with a message naming the file's line on err, when the file
// cannot be read or holds a bad rule.
std::optional<ResolvedRules> resolveRules(const RuleOptions& options, std::string_view command, std::ostream& err);

}  // namespace co2tool
