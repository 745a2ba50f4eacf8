/*
 * Checks the tolerance options while the command line is parsed, then turns them into rules.
 * addRuleOptions ties the options to the fields of RuleOptions and gives all but the rule file a
 * validator, so bad text is refused during parsing. Once the fields are filled, resolveRules
 * passes them to the findings library and puts its failure on err. A validator returns an empty
 * string to accept a value and a message to refuse it.
 */
#include "tools/shared/compare_rules.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

#include "tools/shared/command.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// A tolerance is a finite number, zero or more.
const CLI::Validator FINITE_NOT_NEGATIVE(
    [](const std::string& text) -> std::string {
      double value = 0;
      // isfinite turns away inf and nan, which the conversion can accept; a NaN would also slip
      // past value < 0, since that comparison is false.
      if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0) {
        return "must be a finite number, zero or more, not " + shown(text);
      }
      return {};
    },
    "NUMBER>=0");

// A distance in ULPs is a whole number, zero or more, in decimal digits.
const CLI::Validator WHOLE_NOT_NEGATIVE(
    [](const std::string& text) -> std::string {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars reports overflow, so 18446744073709551616, one past the 64-bit range, is
      // refused although it is all digits.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || error != std::errc() ||
          end != text.data() + text.size()) {
        return "must be a whole number, zero or more, not " + shown(text);
      }
      return {};
    },
    "COUNT>=0");

const CLI::Validator ALLOWANCE(
    [](const std::string& text) -> std::string {
      if (!parseAllowance(text)) {
        return "must be a whole number of values or a percentage from 0% to 100%, not " + shown(text);
      }
      return {};
    },
    "N|P%");

}  // namespace

// Refers to a static of this file, so it must not be called while another file's statics are being
// initialised.
const CLI::Validator& wholeNumberValidator() { return WHOLE_NOT_NEGATIVE; }

// CLI11 keeps references to the fields, so options must outlive the parsing of the command.
void addRuleOptions(CLI::App& command, RuleOptions& options) {
  command.add_option("--abs", options.absolute, "Values agree when |a - b| <= ABS + REL * max(|a|, |b|)")
      ->check(FINITE_NOT_NEGATIVE);
  command.add_option("--rel", options.relative, "See --abs")->check(FINITE_NOT_NEGATIVE);
  command.add_option("--ulp", options.ulps, "Values also agree when at most ULP representable floats apart")
      ->check(WHOLE_NOT_NEGATIVE);
  command
      .add_option("--nan-payload", options.nanPayload,
                  "report (the default): NaNs of different bits differ; ignore: every NaN agrees with every NaN")
      ->check(CLI::IsMember({"report", "ignore"}));
  command
      .add_option("--allow", options.allow,
                  "N or P%: a table passes when at most N (or P% of its) values disagree under the tolerances")
      ->check(ALLOWANCE);
  command.add_option("--tolerances", options.tolerancesFile,
                     "A TOML file of rules per table (abs, rel, ulp, nan-payload, allow); the options above apply "
                     "where it is silent");
}

std::optional<ResolvedRules> resolveRules(const RuleOptions& options, std::string_view command, std::ostream& err) {
  co2dta::Result<ResolvedRules> resolved = co2dta::findings::resolveRules(options);
  if (!resolved) {
    err << "co2dat " << command << ": " << resolved.failure().message << '\n';
    return std::nullopt;
  }
  return resolved.value();
}

}  // namespace co2tool
