// The rules two table files are compared by: the tolerance options, the
// allowance, and a file of rules per table.
//
// A rule file is TOML: each key names the tables its rule covers, a table
// (TabB[2]), a group (TabC) or a pattern in which * stands for any index
// (TabC[*]), and each rule sets some of abs, rel, ulp, nan-payload and allow.
// For each table and each setting the most specific key that sets it wins
// (a table's name, then a pattern, then a group); the options fill in what
// no key sets.
#pragma once

#include <optional>
#include <string_view>

#include "co2dta/load.h"
#include "findings/diff_document.h"
#include "findings/table_compare.h"

namespace co2dta::findings {

// N values or P% of a table's values; nothing for anything else.
std::optional<Allowance> parseAllowance(std::string_view text);

// The rule of every table from the options and the rule file they name. A
// failure, its message of one line without a prefix, when the file cannot be
// read (the platform's error number; "cannot read FILE: reason"), holds a bad
// rule (EINVAL; "FILE:LINE: what is wrong"), or the allowance is not one (EINVAL).
Result<ResolvedRules> resolveRules(const RuleOptions& options);

}  // namespace co2dta::findings
