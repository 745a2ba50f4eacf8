// libFuzzer target: a --tolerances file of any bytes, read for co2dat diff
// and report in-process, comparing the sample with a copy that differs in a
// few tables by a ULP, by a small and a large amount, in a NaN's payload and
// in a zero's sign. The file is either refused, by both commands alike, with
// one line naming the file and a line of it, or its rules are applied as diff
// applies them: diff with a file that gives every table the rule the file
// resolved to, or with the options that say the same when that rule is one for
// every table, finds the same differences, and each differing table reports
// its rule and whether it is within its allowance.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/tables/layout.h"
#include "findings/diff_document.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/support/co2_files.h"
#include "tools/shared/compare_rules.h"
#include "tools/shared/text.h"

namespace {

using nlohmann::json;

// The two record files compared under the rules: b is a copy of a with a handful of values
// changed.
struct Files {
  std::filesystem::path a;
  std::filesystem::path b;
};

// Both files are written once, on the first call, and later calls get the same paths, so every
// input is judged against the same pair. The first call also creates the "tolerances" directory.
const Files& comparedFiles() {
  static const Files files = [] {
    testsupport::Records a = testsupport::sampleRecords();
    // The NaN and the zero go into a before it is copied, so b starts out equal and its later
    // edits alter the NaN's payload (0x7fc00000 to 0x7fc00001) and the zero's sign and nothing
    // else about them.
    a[14][0] = std::bit_cast<float>(0x7fc00000U);
    a[20][1] = 0.0F;
    testsupport::Records b = a;
    // The next float towards 1e30, which for a value below that is one ULP up.
    b[0][0] = std::nextafter(b[0][0], 1e30F);
    b[2][3] += 1e-3F;
    // The other edits change one value of a table. This one changes thirty by 0.1 percent, so an
    // allowance can be larger than zero and still too small for the table.
    for (std::size_t v = 0; v < 30; ++v) b[8][v] *= 1.001F;
    b[14][0] = std::bit_cast<float>(0x7fc00001U);
    // -0.0F == 0.0F holds, so this difference is in the bits alone.
    b[20][1] = -0.0F;
    b[25][5] *= 3.0F;
    const std::filesystem::path directory = fuzzing::scratchDirectory() / "tolerances";
    std::filesystem::create_directories(directory);
    Files made{directory / "a.dat", directory / "b.dat"};
    testsupport::writeFile(made.a, testsupport::fileOf(a));
    testsupport::writeFile(made.b, testsupport::fileOf(b));
    return made;
  }();
  return files;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double, so
// restating a tolerance loses nothing. The 400 characters leave room for the fixed form too: 1e308
// takes 309 digits, and 5e-324 takes 324 decimals.
std::string shortest(double value, std::chars_format format = std::chars_format::general) {
  std::array<char, 400> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, format);
  if (error != std::errc()) fuzzing::fail("a tolerance that cannot be written");
  return {text.data(), end};
}

// A percentage is written in fixed form, so it has no exponent: 1e-7 becomes "0.0000001%", while a
// count of 3 becomes "3".
std::string allowanceText(const co2dta::findings::Allowance& allowance) {
  return allowance.percent ? shortest(*allowance.percent, std::chars_format::fixed) + "%"
                           : std::to_string(allowance.count);
}

// A rule file that gives every table, by its own name, the rule resolved for it.
std::string explicitFile(const co2tool::ResolvedRules& rules) {
  std::string text;
  // Relies on rules.tables and CO2_TABLES being in the same order, since index t picks the rule
  // from one and the name from the other.
  for (std::size_t t = 0; t < rules.tables.size(); ++t) {
    const co2dta::findings::TableRule& rule = rules.tables[t];
    const co2dta::findings::Tolerance& tolerance = rule.tolerance;
    // The name is quoted because a bare TOML key cannot hold the brackets that some table names
    // have.
    text += "[\"" + std::string(co2dta::CO2_TABLES[t].name()) + "\"]\n";
    // A tolerance that was not given is left out, not written as zeros, so that the restated file
    // does not give one either.
    if (tolerance.given) {
      text += "abs = " + shortest(tolerance.absolute) + "\nrel = " + shortest(tolerance.relative) +
              "\nulp = " + std::to_string(tolerance.ulps) + "\n";
    }
    text += std::string("nan-payload = \"") + (tolerance.ignoreNanPayload ? "ignore" : "report") + "\"\n";
    if (rules.allowanceGiven) {
      // A percentage has to be a quoted string with its sign, such as "2.5%", and a count is a
      // bare integer.
      text += "allow = " +
              (rule.allowance.percent ? "\"" + allowanceText(rule.allowance) + "\""
                                      : std::to_string(rule.allowance.count)) +
              "\n";
    }
  }
  return text;
}

// The options that give every table the rule, when the rule is one for every table.
std::optional<std::vector<std::string>> uniformOptions(const co2tool::ResolvedRules& rules) {
  const co2dta::findings::TableRule& first = rules.tables.front();
  for (const co2dta::findings::TableRule& rule : rules.tables) {
    const co2dta::findings::Tolerance& x = rule.tolerance;
    const co2dta::findings::Tolerance& y = first.tolerance;
    // Amounts are compared exactly, and whether a tolerance was given counts as well. One table
    // that departs from the first is enough for no options to be returned, and the caller then
    // skips that comparison.
    if (x.given != y.given || x.absolute != y.absolute || x.relative != y.relative || x.ulps != y.ulps ||
        x.ignoreNanPayload != y.ignoreNanPayload || rule.allowance.count != first.allowance.count ||
        rule.allowance.percent != first.allowance.percent) {
      return std::nullopt;
    }
  }
  std::vector<std::string> options;
  const co2dta::findings::Tolerance& tolerance = first.tolerance;
  if (tolerance.given) {
    options = {"--abs", shortest(tolerance.absolute),  "--rel", shortest(tolerance.relative),
               "--ulp", std::to_string(tolerance.ulps)};
  }
  options.insert(options.end(), {"--nan-payload", tolerance.ignoreNanPayload ? "ignore" : "report"});
  if (rules.allowanceGiven) options.insert(options.end(), {"--allow", allowanceText(first.allowance)});
  return options;
}

// Used only for rules that have already resolved, so a status other than 0 or 1 is a finding here,
// a refusal included.
fuzzing::CommandResult diff(const std::vector<std::string>& options) {
  std::vector<std::string> args{"diff", comparedFiles().a.string(), comparedFiles().b.string(), "--format", "json"};
  args.insert(args.end(), options.begin(), options.end());
  fuzzing::CommandResult result = fuzzing::runCo2dat(args);
  if (result.status != 0 && result.status != 1) {
    fuzzing::fail("diff " + std::to_string(result.status) + ": " + result.err);
  }
  return result;
}

// What diff found, without what it says of the rules it was given.
json found(const fuzzing::CommandResult& result, bool withRules) {
  json document;
  try {
    document = json::parse(result.out);
  } catch (const json::exception& error) {
    fuzzing::fail(std::string("the JSON does not parse: ") + error.what() + "\n" + result.out);
  }
  // Removed whatever withRules says, so that runs given their rules in different ways can still
  // yield equal documents.
  document.erase("tolerances");
  if (!withRules) {
    for (json& table : document.at("differing_tables")) {
      table.erase("rule");
      table.erase("within_allowance");
    }
  }
  return document;
}

// Expects "co2dat diff: FILE:LINE: reason" with a single newline at the end.
void checkRefusal(const std::string& message, const std::filesystem::path& file, std::span<const std::uint8_t> text) {
  const std::string start = "co2dat diff: " + file.string() + ":";
  std::size_t line = 0;
  // The offset is capped at the message's length because the prefix is not checked until later,
  // and a shorter message must not move the pointer past its end.
  const char* digits = message.data() + std::min(start.size(), message.size());
  const auto [end, error] = std::from_chars(digits, message.data() + message.size(), line);
  // Text with n newlines counts as n + 1 lines: "a\nb" has two and an empty file has one, so an
  // error at the very end still has a valid line.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!message.starts_with(start) || error != std::errc() || line < 1 || line > lines ||
      std::string_view(end, 2) != ": " || message.find('\n') != message.size() - 1) {
    fuzzing::fail("the refusal is not one line naming the file and a line of its " + std::to_string(lines) + ": " +
                  message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = fuzzing::scratchDirectory() / "tolerances" / "rules.toml";
  static const std::filesystem::path restatedFile = fuzzing::scratchDirectory() / "tolerances" / "explicit.toml";
  // Must come before the rule file is written, since this call creates the directory that holds
  // it.
  const Files& files = comparedFiles();
  const std::span<const std::uint8_t> text(data, size);
  fuzzing::writeWhole(file, std::as_bytes(text));

  co2tool::RuleOptions options;
  options.tolerancesFile = file.string();
  std::ostringstream err;
  // The rules are resolved directly as well as through the command. This result decides whether
  // diff must refuse the file and supplies the rules its output is checked against. Passing "diff"
  // makes the messages comparable with the command's own.
  const std::optional<co2tool::ResolvedRules> rules = co2tool::resolveRules(options, "diff", err);
  const fuzzing::CommandResult withFile = fuzzing::runCo2dat(
      {"diff", files.a.string(), files.b.string(), "--format", "json", "--tolerances", file.string()});
  if (!rules) {
    checkRefusal(err.str(), file, text);
    // The command's messages must match the direct reading byte for byte, with nothing on standard
    // output.
    if (withFile.status != 2 || withFile.err != err.str() || !withFile.out.empty()) {
      fuzzing::fail("diff does not refuse the file as it reads: status " + std::to_string(withFile.status) + ": " +
                    withFile.err);
    }
    const fuzzing::CommandResult report =
        fuzzing::runCo2dat({"report", files.a.string(), files.b.string(), "-o", "-", "--tolerances", file.string()});
    // report compares through diff, whose messages still name diff.
    const std::string reason = err.str().substr(std::string_view("co2dat diff: ").size());
    // Either command name is accepted in front of the same reason. The page would go to standard
    // output, so that must be empty.
    if (report.status != 2 || (report.err != "co2dat report: " + reason && report.err != err.str()) ||
        !report.out.empty()) {
      fuzzing::fail("report does not refuse the file as diff does: status " + std::to_string(report.status) + ": " +
                    report.err);
    }
    return 0;
  }
  if (withFile.status != 0 && withFile.status != 1) {
    fuzzing::fail("diff ends with status " + std::to_string(withFile.status) + ": " + withFile.err);
  }
  const json document = found(withFile, true);
  for (const json& table : document.at("differing_tables")) {
    const std::optional<co2dta::TableInfo> info = co2dta::findTable(table.at("table").get<std::string>());
    if (!info) fuzzing::fail("a table diff does not know: " + table.dump());
    // Records count from 1 and the rules from 0, so record 1 has its rule at index 0.
    const co2dta::findings::TableRule& rule = rules->tables[static_cast<std::size_t>(info->record - 1)];
    const json expected = co2tool::jsonOf(co2dta::findings::ruleDocument(rule, info->size()));
    if (table.at("rule") != expected) {
      fuzzing::fail(std::string(info->name()) + "'s rule is " + table.at("rule").dump() + ", resolved " +
                    expected.dump());
    }
    // The limit itself is still within: with 3 values allowed, 3 differing pass and 4 do not.
    // valuesAllowed takes the table's size because an allowance may be a percentage.
    const bool within = table.at("differing").get<std::int64_t>() <= rule.allowance.valuesAllowed(info->size());
    if (table.at("within_allowance").get<bool>() != within) {
      fuzzing::fail(std::string(info->name()) + " is said otherwise to be within its allowance: " + table.dump());
    }
  }

  // A round trip: the resolved rules are written out table by table and read again, and must lead
  // to the same status and document, rule entries included.
  const std::string restated = explicitFile(*rules);
  fuzzing::writeWhole(restatedFile, std::as_bytes(std::span(restated)));
  const fuzzing::CommandResult each = diff({"--tolerances", restatedFile.string()});
  if (each.status != withFile.status || found(each, true) != document) {
    fuzzing::fail("the rules, each given its table by name, find otherwise:\n" + restated + "\n" + each.out +
                  "\nthan the file:\n" + withFile.out);
  }
  if (const std::optional<std::vector<std::string>> uniform = uniformOptions(*rules)) {
    const fuzzing::CommandResult given = diff(*uniform);
    // The rule and within_allowance entries are dropped on both sides, which leaves the status and
    // the differences themselves to agree.
    if (given.status != withFile.status || found(given, false) != found(withFile, false)) {
      fuzzing::fail("the options of the file's one rule find otherwise:\n" + given.out + "\nthan the file:\n" +
                    withFile.out);
    }
  }
  return 0;
}
