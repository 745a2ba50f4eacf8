// co2dat diff run as a separate program with the rules it compares by: the
// suggested tolerances passed back to it at their boundary, rule files good
// and bad, the allowance at its boundary, the distribution of the
// differences and plot's bar chart of it, and diff and dump as git's diff
// driver and textconv filter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::Records;
using testsupport::ScratchDir;

constexpr float INF = std::numeric_limits<float>::infinity();

// Indexes into the records of the tables the cases change.
constexpr std::size_t TABA1 = 0;
constexpr std::size_t TABB1 = 2;
// An index is the record's one-based number less one. Two TabA records come first, then six each
// of TabB, TabC, TabD and TabE, so TabC[2] is 2 + 6 + 1 = 9.
constexpr std::size_t TABC2 = 9;
constexpr std::size_t TABD2 = 15;
constexpr std::size_t TABE1 = 20;

// Seventeen significant digits let strtod give back the same double, so a tolerance written this
// way is not rounded on its way to the program. With fewer, two neighbouring doubles could print
// alike and a boundary test would try the same tolerance twice. The longest such text has 24
// characters, which fits the buffer.
std::string exact(double value) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// B is copied before either edit runs, so edit changes B alone and editA changes A alone. A case
// needs editA only where the sample's own value will not do, as for a zero of a chosen sign.
// Calling this again in the same directory replaces the pair.
void writePair(
    const ScratchDir& dir, const std::function<void(Records&)>& edit,
    const std::function<void(Records&)>& editA = [](Records&) {}) {
  Records a = testsupport::sampleRecords();
  Records b = a;
  edit(b);
  editA(a);
  testsupport::writeFile(dir / "a.dat", testsupport::fileOf(a));
  testsupport::writeFile(dir / "b.dat", testsupport::fileOf(b));
}

// Runs inside the scratch directory, so the files go by their bare names. The pair stays on disk
// and can be compared again under other options.
testsupport::ProcessResult diffOf(const ScratchDir& dir, std::vector<std::string> options) {
  std::vector<std::string> args{"diff", "a.dat", "b.dat"};
  args.insert(args.end(), options.begin(), options.end());
  return co2dat(args, inDirectory(dir.path()));
}

// The tolerances a "passes alone with --abs X, --rel Y or --ulp N" line names.
struct Suggested {
  // Kept as printed, not as numbers, so a test hands back exactly the characters the program
  // suggested.
  std::string absolute;
  std::string relative;
  std::string ulps;
};

// Read with find rather than <regex>, whose inlined code GCC 12 warns about
// under the sanitizers (-Wmaybe-uninitialized inside libstdc++).
std::vector<Suggested> suggestionsIn(const std::string& text) {
  // A table's own line and the closing line for every table both hold this phrase, so one search
  // collects them in output order and the last one found is the suggestion for all tables.
  static constexpr std::string_view START = "passes alone with --abs ";
  std::vector<Suggested> found;
  for (std::size_t at = text.find(START); at != std::string::npos; at = text.find(START, at)) {
    at += START.size();
    const std::size_t rel = text.find(", --rel ", at);
    const std::size_t ulp = text.find(" or --ulp ", rel);
    // The two separators are 8 and 10 characters long, hence the offsets. "--abs 1, --rel 0.5 or
    // --ulp 7." gives 1, 0.5 and 7, the full stop ending the digits. If the text ends with the
    // count, end is npos and substr takes the rest.
    const std::size_t end = text.find_first_not_of("0123456789", ulp + 10);
    // An incomplete line ends the search, and the caller's check of the size then shows it. When
    // ulp is npos the sum above wraps, but this test leaves the loop before a substring is taken.
    // An end of ulp + 10 means that no digit followed.
    if (rel == std::string::npos || ulp == std::string::npos || end == ulp + 10) {
      break;
    }
    found.push_back(
        {text.substr(at, rel - at), text.substr(rel + 8, ulp - rel - 8), text.substr(ulp + 10, end - ulp - 10)});
  }
  return found;
}

// The option of each measure at the suggestion, and the next smaller, or nothing when the suggestion is 0.
struct Boundary {
  std::string option;
  std::string at;
  std::optional<std::string> below;
};

std::vector<Boundary> boundaries(const Suggested& suggested) {
  std::vector<Boundary> result;
  for (const auto& [option, text] : {std::pair{"--abs", suggested.absolute}, {"--rel", suggested.relative}}) {
    const double value = std::strtod(text.c_str(), nullptr);
    // The program has to print what exact() prints, because only then is the double stepped down
    // from below the one it suggested.
    EXPECT_EQ(exact(value), text) << "the printed value does not round-trip";
    // The step is taken in double, the type the text was read as: below 1 comes
    // 0.99999999999999989, far closer than the next float.
    result.push_back({option, text, value > 0 ? std::optional(exact(std::nextafter(value, 0.0))) : std::nullopt});
  }
  const std::uint64_t ulps = std::stoull(suggested.ulps);
  result.push_back({"--ulp", suggested.ulps, ulps > 0 ? std::optional(std::to_string(ulps - 1)) : std::nullopt});
  return result;
}

// Takes the suggestions from diff's own output and gives each back as the only tolerance. Passing
// shows that the value is large enough, and failing just below shows that nothing smaller would
// do. The measures are tried one at a time because each is said to pass alone.
TEST(Co2datDiffSuggest, EachSuggestedToleranceMakesThePairPassAndTheNextSmallerFails) {
  const struct {
    const char* name;
    std::function<void(Records&)> edit;
    int tables;  // that differ
    std::function<void(Records&)> editA = [](Records&) {};
  } cases[] = {
      {"one ULP at TabA1(3)", [](Records& b) { b[TABA1][2] = std::nextafter(b[TABA1][2], INF); }, 1},
      {"TabC[2] scaled",
       [](Records& b) {
         // Changes the whole table, so its suggestion has to cover the worst of 1521 values.
         for (float& value : b[TABC2]) value *= 1.000003F;
       },
       1},
      {"mixed magnitudes across tables",
       [](Records& b) {
         // One value in each of four tables, from one part in ten thousand apart to a change of
         // sign. The suggestion for all tables has to cover the widest of them.
         b[TABA1][5] *= 1.0001F;
         b[TABB1][0] = b[TABB1][0] * 1e-20F;
         b[TABE1][7] = -b[TABE1][7];
         b[TABC2][100] *= 1.5F;
       },
       4},
      {"-0 against +0",
       [](Records& b) {
         // The zeros are set in both orders across A and B. Their bits differ but they are equal
         // as numbers, so a tolerance of 0 accepts them and there is no smaller one to try.
         b[TABD2][3] = -0.0F;
         b[TABD2][4] = 0.0F;
       },
       1,
       [](Records& a) {
         a[TABD2][3] = 0.0F;
         a[TABD2][4] = -0.0F;
       }},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePair(dir, c.edit, c.editA);
    const auto result = diffOf(dir, {"--suggest"});
    ASSERT_EQ(result.exitStatus, 1) << result.out << result.err;
    const std::vector<Suggested> suggested = suggestionsIn(result.out);
    // One for each differing table, then one for all of them.
    ASSERT_EQ(suggested.size(), static_cast<std::size_t>(c.tables) + 1) << result.out;
    // For the suggestion that covers all tables the status of the whole run decides: 0 at the
    // value, 1 just below it.
    for (const Boundary& boundary : boundaries(suggested.back())) {
      SCOPED_TRACE(boundary.option);
      EXPECT_EQ(diffOf(dir, {"--values-only", boundary.option, boundary.at}).exitStatus, 0);
      if (boundary.below) {
        EXPECT_EQ(diffOf(dir, {"--values-only", boundary.option, *boundary.below}).exitStatus, 1);
      }
    }
    // Each table's own suggestion passes that table and the next smaller does not.
    const nlohmann::json document = nlohmann::json::parse(diffOf(dir, {"--format", "json", "--suggest"}).out);
    // Pairs suggestions with JSON tables by position, which relies on text and JSON listing the
    // differing tables in the same order. The last suggestion belongs to no single table and is
    // left out.
    for (std::size_t t = 0; t + 1 < suggested.size(); ++t) {
      const std::string table = document["differing_tables"][t]["table"];
      for (const Boundary& boundary : boundaries(suggested[t])) {
        SCOPED_TRACE(table + " " + boundary.option);
        // Tells whether this table still differs under one tolerance. The exit status would not
        // do, because other tables may still differ at a value that suits this one. Without an
        // allowance, a table that passes drops out of the list.
        const auto named = [&](const std::string& value) {
          const nlohmann::json run =
              nlohmann::json::parse(diffOf(dir, {"--format", "json", boundary.option, value}).out)["differing_tables"];
          return std::any_of(run.begin(), run.end(), [&](const nlohmann::json& e) { return e["table"] == table; });
        };
        EXPECT_FALSE(named(boundary.at));
        if (boundary.below) {
          EXPECT_TRUE(named(*boundary.below));
        }
      }
    }
  }
}

// The NaN blocks TabE[1] alone. TabA1 still gets its suggestion, exactly 1.0, while the one for
// all tables is withheld, as null and not as 0.
TEST(Co2datDiffSuggest, ANanAgainstANumberHasNoPassingToleranceAndSaysSo) {
  ScratchDir dir;
  writePair(dir, [](Records& b) {
    b[TABE1][0] = std::numeric_limits<float>::quiet_NaN();
    b[TABA1][1] += 1.0F;
  });
  const auto text = diffOf(dir, {"--suggest"});
  EXPECT_EQ(text.exitStatus, 1);
  EXPECT_NE(text.out.find("  no tolerance passes: 1 value agrees under none (a NaN against a number, an infinity "
                          "against another value, or NaNs of different bits)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("No tolerance makes every table pass: TabE[1] never does.\n"), std::string::npos);
  const nlohmann::json document = nlohmann::json::parse(diffOf(dir, {"--suggest", "--format", "json"}).out);
  EXPECT_EQ(document["suggest"]["passes"], false);
  EXPECT_EQ(document["suggest"]["abs"], nullptr);
  const nlohmann::json& tabA1 = document["differing_tables"][0];
  EXPECT_EQ(tabA1["suggest"]["passes"], true);
  EXPECT_EQ(tabA1["suggest"]["abs"], 1.0);
  const nlohmann::json& tabE1 = document["differing_tables"][1];
  EXPECT_EQ(tabE1["suggest"]["passes"], false);
  EXPECT_EQ(tabE1["suggest"]["without_tolerance"], 1);
  // Allowed, the NaN no longer stands in the way.
  const auto allowed = diffOf(dir, {"--suggest", "--allow", "1"});
  // Each of the two tables has one differing value, so an allowance of 1 covers the NaN in one and
  // the raised number in the other. Nothing is left for a tolerance to accept, hence 0 in all
  // three measures.
  EXPECT_NE(allowed.out.find("Every table passes alone with --abs 0, --rel 0 or --ulp 0.\n"), std::string::npos)
      << allowed.out;
}

// Three values of TabA1 (of 39) 1, 2 and 3 apart.
void threeApart(Records& b) {
  // The sample values here are whole numbers just above 10000, where neighbouring floats are 2^-10
  // apart. The sums are therefore exact, and the distances are 1024, 2048 and 3072 ULPs, which the
  // histogram tests rely on.
  for (int v = 0; v < 3; ++v) b[TABA1][static_cast<std::size_t>(v)] += static_cast<float>(v + 1);
}

// The allowance counts what the tolerance leaves over: --abs 2 accepts the differences 1 and 2, so
// only the 3 needs allowing. A percentage is taken of the table's size and rounded down: 7.7% of
// 39 is 3.003 and allows 3, while 7.6% is 2.964 and allows 2.
TEST(Co2datDiffAllow, ATablePassesWithAsManyValuesBeyondItsToleranceAsAllowed) {
  ScratchDir dir;
  writePair(dir, threeApart);
  const struct {
    std::vector<std::string> options;
    int status;
    std::string line;
  } cases[] = {
      {{"--allow", "3"}, 0, "TabA1: 3 of 39 values differ, within the 3 allowed"},
      {{"--allow", "2"}, 1, "TabA1: 3 of 39 values differ, beyond the 2 allowed"},
      {{"--allow", "7.7%"}, 0, "TabA1: 3 of 39 values differ, within the 3 allowed"},
      {{"--allow", "7.6%"}, 1, "TabA1: 3 of 39 values differ, beyond the 2 allowed"},
      {{"--allow", "1", "--abs", "2"}, 0, "TabA1: 1 of 39 values differ, within the 1 allowed"},
      {{"--allow", "0", "--abs", "2"}, 1, "TabA1: 1 of 39 values differ, beyond the 0 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const auto result = diffOf(dir, c.options);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    EXPECT_NE(result.out.find(c.line + "\n"), std::string::npos) << result.out;
  }
  const nlohmann::json document = nlohmann::json::parse(diffOf(dir, {"--allow", "3", "--format", "json"}).out);
  // A table within its allowance counts as passing, yet it stays among differing_tables, marked by
  // within_allowance. Code that collects failures from that list has to look at the mark.
  EXPECT_EQ(document["differences"], false);
  EXPECT_EQ(document["tables"]["within_tolerances"][0], "TabA1");
  EXPECT_EQ(document["differing_tables"][0]["rule"]["values_allowed"], 3);
  EXPECT_EQ(document["differing_tables"][0]["within_allowance"], true);
  // Below zero, a fraction of a value, more than 100%, a percent sign without a number, and no
  // number at all.
  for (const char* bad : {"-1", "3.5", "101%", "%", "x"}) {
    const auto result = diffOf(dir, {"--allow", bad});
    EXPECT_EQ(result.exitStatus, 2) << bad;
    EXPECT_EQ(result.err, std::string("co2dat diff: --allow: must be a whole number of values or a percentage from 0% "
                                      "to 100%, not '") +
                              bad + "' (see co2dat diff --help)\n");
  }
}

// Three tables differ, each in its own way: TabA1 by up to 3, TabC[2] by 0.5, and TabE[1] by a NaN
// that an allowance can cover but a tolerance cannot. Which tables still differ then shows which
// rules reached them.
TEST(Co2datDiffTolerances, ARuleFileDecidesPerTableAndTheCommandLineFillsIn) {
  ScratchDir dir;
  writePair(dir, [](Records& b) {
    threeApart(b);
    b[TABC2][0] += 0.5F;
    b[TABE1][0] = std::numeric_limits<float>::quiet_NaN();
  });
  // A table's name outweighs its group: abs = 0.4 for TabC[2] wins over abs = 1 for TabC, so 0.5
  // still fails. The file outweighs the command line: --abs 3 reaches TabA1, but not TabC[2],
  // where the file sets 0.4. In the last case 0.5 is 64 ULPs at values near 100000, well under the
  // limit.
  const struct {
    const char* name;
    std::string rules;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> differing;  // the tables that differ
  } cases[] = {
      {"a table by its name", "[TabA1]\nabs = 3\n", {}, 1, {"TabC[2]", "TabE[1]"}},
      {"a table by a pattern", "[TabA1]\nabs = 3\n[\"TabC[*]\"]\nabs = 0.5\n", {}, 1, {"TabE[1]"}},
      {"a group", "[TabC]\nabs = 0.5\n[TabE]\nallow = 1\n", {}, 1, {"TabA1"}},
      {"remarks not in ASCII",
       "# caf\xc3\xa9\n[TabC]\nabs = 0.5 # \xef\xbb\x91 '\n[TabE] # \"\nallow = 1\n",
       {},
       1,
       {"TabA1"}},
      {"the command line where the file is silent", "[TabC]\nabs = 0.4\n", {"--abs", "3"}, 1, {"TabC[2]", "TabE[1]"}},
      {"a name over a group", "[TabC]\nabs = 1\n[\"TabC[2]\"]\nabs = 0.4\n", {}, 1, {"TabA1", "TabC[2]", "TabE[1]"}},
      {"every table passing", "[TabA1]\nallow = \"7.7%\"\n[TabC]\nulp = 100000\n[\"TabE[*]\"]\nallow = 1\n", {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode w empties the file first, so no rule from the case before is left in it.
    std::FILE* file = std::fopen((dir / "rules.toml").c_str(), "w");
    ASSERT_NE(file, nullptr);
    (void)std::fputs(c.rules.c_str(), file);
    (void)std::fclose(file);
    std::vector<std::string> options{"--tolerances", "rules.toml", "--format", "json"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const auto result = diffOf(dir, options);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    std::vector<std::string> differing;
    const nlohmann::json document = nlohmann::json::parse(result.out);
    for (const nlohmann::json& table : document["differing_tables"]) {
      // Tables within their allowance are listed too and must be skipped. A table without the key
      // counts as failing.
      if (table.value("within_allowance", false) == false) differing.push_back(table["table"]);
    }
    EXPECT_EQ(differing, c.differing) << result.out;
  }
}

TEST(Co2datDiffTolerances, ABadRuleFileIsNamedWithItsLineAndEndsWithStatusTwo) {
  ScratchDir dir;
  writePair(dir, threeApart);
  const struct {
    std::string rules;
    std::string message;
  } cases[] = {
      {"[TabA1]\nabs = 1\n[TabZ]\nrel = 1\n",
       "rules.toml:3: 'TabZ' names no table; did you mean TabA, TabB, TabC, TabD or TabE?"},
      {"[\"tabc[1]\"]\nabs = 1\n", "rules.toml:1: 'tabc[1]' names no table; did you mean TabC[1]?"},
      {"[Temperature]\nabs = 1\n",
       "rules.toml:1: 'Temperature' names no table (one of TabA1, TabA2, TabB[1], TabB[2], TabB[3], TabB[4], TabB[5], "
       "TabB[6], TabC[1], TabC[2], TabC[3], TabC[4], TabC[5], TabC[6], TabD[1], TabD[2], TabD[3], TabD[4], TabD[5], "
       "TabD[6], TabE[1], TabE[2], TabE[3], TabE[4], TabE[5], TabE[6], or a group: TabA to TabE, or a pattern such as "
       "TabC[*])"},
      {"[\"TabF[*]\"]\nabs = 1\n",
       "rules.toml:1: 'TabF[*]' names no table (one of TabA1, TabA2, TabB[1], TabB[2], TabB[3], TabB[4], TabB[5], "
       "TabB[6], TabC[1], TabC[2], TabC[3], TabC[4], TabC[5], TabC[6], TabD[1], TabD[2], TabD[3], TabD[4], TabD[5], "
       "TabD[6], TabE[1], TabE[2], TabE[3], TabE[4], TabE[5], TabE[6], or a group: TabA to TabE, or a pattern such as "
       "TabC[*])"},
      {"[TabA1]\nabs = 1\ntol = 2\n",
       "rules.toml:3: unknown setting 'tol' in the rule for TabA1 (abs, rel, ulp, nan-payload, allow)"},
      {"[TabA1]\n\nrel = -1e-6\n", "rules.toml:3: rel of TabA1 must be a finite number, zero or more, not -1e-06"},
      {"[TabA1]\nabs = \"small\"\n", "rules.toml:2: abs of TabA1 must be a finite number, zero or more, not 'small'"},
      {"[TabA1]\nabs = nan\n", "rules.toml:2: abs of TabA1 must be a finite number, zero or more, not nan"},
      {"[TabA1]\nabss = 2\n",
       "rules.toml:2: unknown setting 'abss' in the rule for TabA1 (abs, rel, ulp, nan-payload, allow); did you mean "
       "abs?"},
      {"[TabA1]\nulp = 1.5\n",
       "rules.toml:2: ulp of TabA1 must be a whole number, zero or more, written without a point or exponent: 1.5 is "
       "a float, which is not accepted"},
      {"[TabA1]\nulp = 2.0\n",
       "rules.toml:2: ulp of TabA1 must be a whole number, zero or more, written without a point or exponent: 2.0 is "
       "a float, which is not accepted"},
      {"[TabA1]\nulp = -1\n", "rules.toml:2: ulp of TabA1 must be a whole number, zero or more, not -1"},
      {"[TabA1]\nabs = \n", "rules.toml:2: Error while parsing key-value pair: expected value, saw '\\n'"},
      {"[TabA1]\nnan-payload = \"keep\"\n",
       "rules.toml:2: nan-payload of TabA1 must be \"report\" or \"ignore\", not 'keep'"},
      {"[TabA1]\nallow = -2\n",
       "rules.toml:2: allow of TabA1 must be a whole number of values or a percentage from \"0%\" to \"100%\", not -2"},
      {"abs = 1\n",
       "rules.toml:1: 'abs' is not a rule: a rule is a table, [TabA1] or [\"TabC[*]\"], of abs, rel, ulp, nan-payload "
       "and allow"},
      {"[\"TabC[*]\"]\nabs = 1\n[\"TabC[2*]\"]\nabs = 2\n",
       "rules.toml:4: TabC[2]'s abs is set by both 'TabC[*]' (line 2) and 'TabC[2*]', each a pattern"},
      {"[TabA1]\nabs = 1\n[TabA1]\nrel = 2\n",
       "rules.toml:3: Error while parsing table header: cannot redefine existing table 'TabA1'"},
      {"[TabA1\nabs = 1\n", ""},
      // Where TOML allows only ASCII, its reader must not be handed Latin-1's letters or U+FB86 to U+FEFE.
      {"[TabA1]\nabs = 1 \xc3\xa9\n",
       "rules.toml:2: a character other than ASCII outside a quoted string or a comment"},
      {"# caf\xc3\xa9\n\"\xc3\xa9\" = '\xc3\xa9'\nx = \"\"\"\n\xc3\xa9\"\"\"\"\"\n[Ta\xef\xbb\x91]\n",
       "rules.toml:5: a character other than ASCII outside a quoted string or a comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    std::FILE* file = std::fopen((dir / "rules.toml").c_str(), "w");
    ASSERT_NE(file, nullptr);
    (void)std::fputs(c.rules.c_str(), file);
    (void)std::fclose(file);
    const auto result = diffOf(dir, {"--tolerances", "rules.toml"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    // An empty message leaves the wording open: only the program, the file and the line are
    // checked.
    if (c.message.empty()) {
      EXPECT_TRUE(result.err.starts_with("co2dat diff: rules.toml:1: ")) << result.err;
    } else {
      EXPECT_EQ(result.err, "co2dat diff: " + c.message + "\n");
    }
  }
  // report compares as diff does, and names itself.
  std::ofstream(dir / "rules.toml") << "[TabA1\nabs = 1\n";
  // The temporary stream above closes at the end of its statement, so the rules are on disk before
  // the program starts. A refused rule file must leave no page behind.
  const auto report =
      co2dat({"report", "a.dat", "b.dat", "--tolerances", "rules.toml", "-o", "page.html"}, inDirectory(dir.path()));
  EXPECT_EQ(report.exitStatus, 2);
  EXPECT_TRUE(report.err.starts_with("co2dat report: rules.toml:1: ")) << report.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "page.html"));
  const auto absent = diffOf(dir, {"--tolerances", "absent.toml"});
  EXPECT_EQ(absent.exitStatus, 2);
  EXPECT_EQ(absent.err, "co2dat diff: cannot read absent.toml: No such file or directory\n");
}

// Six values differ: by 1024, 2048 and 3072 ULPs, by one ULP, and an infinity and a NaN without a
// distance. So 1024 falls in the bin 1024-2047 and the next two share 2048-4095. The median is
// over the four finite differences, 2^-10, 1, 2 and 3, whose middle pair averages 1.5.
TEST(Co2datDiffDistribution, TheHistogramCountsEveryDifferingValueInTextAndJson) {
  ScratchDir dir;
  writePair(dir, [](Records& b) {
    threeApart(b);
    b[TABA1][10] = std::nextafter(b[TABA1][10], INF);
    b[TABA1][11] = INF;
    b[TABA1][12] = std::numeric_limits<float>::quiet_NaN();
  });
  const auto text = diffOf(dir, {"--distribution"});
  EXPECT_NE(text.out.find("  distances in ULPs: 0: 0, 1: 1, 2-3: 0, 4-7: 0, 8-15: 0, 16-31: 0, 32-63: 0, 64-127: 0, "
                          "128-255: 0, 256-511: 0, 512-1023: 0, 1024-2047: 1, 2048-4095: 2; 2 without a distance\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  median absolute difference 1.5\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  decimal digits matching "), std::string::npos);
  // Text shows the distribution on request, while the JSON below carries it without the option.
  EXPECT_EQ(diffOf(dir, {}).out.find("distances in ULPs"), std::string::npos);

  const nlohmann::json table = nlohmann::json::parse(diffOf(dir, {"--format", "json"}).out)["differing_tables"][0];
  const nlohmann::json& histogram = table["ulp_histogram"];
  std::int64_t sum = histogram["without_distance"];
  for (const nlohmann::json& bin : histogram["bins"]) sum += bin["count"].get<std::int64_t>();
  EXPECT_EQ(sum, table["differing"]);
  // Bin 0 holds distance 0 and bin n the distances from 2^(n-1) to 2^n - 1, so index 12 covers
  // 2048 to 4095.
  EXPECT_EQ(histogram["bins"][12], (nlohmann::json{{"from", 2048}, {"to", 4095}, {"count", 2}}));
  EXPECT_EQ(table["median_abs_difference"], 1.5);
  EXPECT_LT(table["digits_matching"]["worst"], table["digits_matching"]["average"]);
}

// Reads the chart back through the titles of its bars, each holding a bin and its count. The
// values 1, 2 and 3 apart fill two bins and the NaN a third bar.
TEST(Co2datPlotHistogram, DrawsOneBarForEachBinAndOneForTheValuesWithoutADistance) {
  ScratchDir dir;
  writePair(dir, [](Records& b) {
    threeApart(b);
    b[TABA1][12] = std::numeric_limits<float>::quiet_NaN();
  });
  const auto result = co2dat({"plot", "b.dat", "--diff", "a.dat", "--table", "TabA1", "--histogram", "-o", "h.svg"},
                             inDirectory(dir.path()));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::ifstream in(dir / "h.svg");
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> bars;
  static constexpr std::string_view BAR = "<rect class=\"bar\"";
  for (std::size_t at = svg.find(BAR); at != std::string::npos; at = svg.find(BAR, at + 1)) {
    const std::size_t title = svg.find("><title>", at);
    const std::size_t end = svg.find("</title>", title);
    // A search that starts at npos finds nothing, so this also catches a bar after which no title
    // comes.
    ASSERT_NE(end, std::string::npos);
    // The first > after the bar's start must be the one just before the title, or the title found
    // belongs to a later element.
    ASSERT_EQ(svg.find('>', at), title) << "a bar without its title";
    const std::string text = svg.substr(title + 8, end - title - 8);
    const std::size_t colon = text.rfind(": ");
    ASSERT_NE(colon, std::string::npos) << text;
    // Empty bins have bars too, with a count of 0. They are skipped, which leaves the bins that
    // hold values.
    if (text.substr(colon + 2) != "0") bars.push_back(text.substr(0, colon) + " " + text.substr(colon + 2));
  }
  EXPECT_EQ(bars, (std::vector<std::string>{"1024\u20132047 1", "2048\u20134095 2", "no distance 1"}));
  EXPECT_NE(svg.find("4 of 39 elements differ; decimal digits matching"), std::string::npos);
  const auto both =
      co2dat({"plot", "b.dat", "--diff", "a.dat", "--table", "TabA1", "--histogram", "--ulp", "-o", "h.svg"},
             inDirectory(dir.path()));
  EXPECT_EQ(both.exitStatus, 2);
}

// Git calls a diff driver with seven arguments: the path, then the file, object name and mode of
// the old side and of the new. In this form diff ends with 0 even when the files differ, because
// git takes another status as a failed driver, and the differences field carries the answer
// instead.
TEST(Co2datDiffGit, TheDriversJsonIsOneDocumentNamingThePaths) {
  ScratchDir dir;
  writePair(dir, threeApart);
  const std::string hex(40, '0');
  const auto changed =
      co2dat({"diff", "tables.dat", "a.dat", hex, "100644", "b.dat", hex, "100644", "--format", "json"},
             inDirectory(dir.path()));
  EXPECT_EQ(changed.exitStatus, 0) << changed.err;
  const nlohmann::json document = nlohmann::json::parse(changed.out);
  EXPECT_EQ(document["a"]["file"], "a/tables.dat");
  EXPECT_EQ(document["b"]["file"], "b/tables.dat");
  EXPECT_EQ(document["differences"], true);
  // For a side that does not exist git passes /dev/null, with a dot for its object name and mode.
  // That is reported as absent, not as a file that fails to load.
  const auto added = co2dat({"diff", "tables.dat", "/dev/null", ".", ".", "b.dat", hex, "100644", "--format", "json"},
                            inDirectory(dir.path()));
  EXPECT_EQ(added.exitStatus, 0) << added.err;
  const nlohmann::json absent = nlohmann::json::parse(added.out);
  EXPECT_EQ(absent["a"], nullptr);
  EXPECT_EQ(absent["absent"], "A");
  EXPECT_EQ(absent["b"]["loads"], true);
  const auto missing =
      co2dat({"diff", "tables.dat", "a.dat", hex, "100644", "gone.dat", hex, "100644"}, inDirectory(dir.path()));
  // Trouble still ends with 2 in this form, so an unreadable side cannot pass for a finished
  // comparison.
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "co2dat diff: cannot open gone.dat: No such file or directory\n");
}

// The program of the name on PATH, or nothing.
std::optional<std::filesystem::path> onPath(const std::string& name) {
  // getenv returns null when PATH is unset, and a string cannot be made from null, so an empty
  // list takes its place and nothing is found.
  const char* path = std::getenv("PATH");
  std::istringstream directories(path == nullptr ? "" : path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::filesystem::path program = std::filesystem::path(directory) / name;
    // Skips empty entries, which a shell would take as the current directory.
    if (!directory.empty() && ::access(program.c_str(), X_OK) == 0) return program;
  }
  return std::nullopt;
}

// Shows the files in a real repository in both ways git offers: the textconv filter turns each
// side into text for git's own diff, and the driver replaces that diff. Each step builds on the
// commits and the index the steps before it left, so their order matters.
TEST(Co2datDiffGit, GitDiffShowsTheChangedTableThroughTheTextconvFilterAndTheDiffDriver) {
  const std::optional<std::filesystem::path> git = onPath("git");
  if (!git) GTEST_SKIP() << "git is not installed";
  ScratchDir dir;
  testsupport::ProcessOptions options = inDirectory(dir.path());
  // Keeps the user's and the machine's git settings out, so that the configuration set below
  // decides what is shown.
  options.environment = {{"HOME", dir.path().string()}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_PAGER", "cat"}};
  // Expects status 0 of each command, which covers the driver and the filter too, since git fails
  // when one of them does. options is captured by reference, so a later change to its environment
  // reaches later calls.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), git->string());
    const testsupport::ProcessResult result = testsupport::runProcess(args, options);
    EXPECT_EQ(result.exitStatus, 0) << testing::PrintToString(args) << result.out << result.err;
    return result.out;
  };
  const std::string co2dat = testsupport::builtProgram("co2dat").string();
  run({"init", "-q"});
  run({"config", "user.name", "test"});
  run({"config", "user.email", "test@example.org"});
  run({"config", "diff.co2dat.textconv", co2dat + " dump --textconv"});
  run({"config", "diff.co2dat.command", co2dat + " diff"});
  std::FILE* attributes = std::fopen((dir / ".gitattributes").c_str(), "w");
  ASSERT_NE(attributes, nullptr);
  (void)std::fputs("*.dat diff=co2dat\n", attributes);
  (void)std::fclose(attributes);

  Records records = testsupport::sampleRecords();
  testsupport::writeFile(dir / "co2.dat", testsupport::fileOf(records));
  // One record short, so the committed version does not load, while the whole file written over it
  // later does.
  testsupport::writeFile(dir / "cut.dat", testsupport::fileOf(Records(records.begin(), records.end() - 1)));
  run({"add", "."});
  run({"commit", "-q", "-m", "tables"});
  records[TABA1][2] = std::nextafter(records[TABA1][2], INF);
  testsupport::writeFile(dir / "co2.dat", testsupport::fileOf(records));
  testsupport::writeFile(dir / "cut.dat", testsupport::sampleFile());

  // --no-ext-diff sets the driver aside, so the filter supplies the text. One ULP changes the last
  // bit alone, which the hexadecimal column makes plain.
  const std::string textconv = run({"diff", "--no-ext-diff", "co2.dat"});
  EXPECT_NE(textconv.find("\n-TabA1(3) 0x461c4c00 10003\n+TabA1(3) 0x461c4c01 10003.001\n"), std::string::npos)
      << textconv;
  const std::string loadsNow = run({"diff", "--no-ext-diff", "cut.dat"});
  // For the old side the filter prints the load failure as its text, so it shows as a removed line
  // and the diff goes on.
  EXPECT_NE(loadsNow.find("\n-FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n"),
            std::string::npos)
      << loadsNow;

  const std::string driver = run({"diff", "--ext-diff", "co2.dat"});
  EXPECT_TRUE(
      driver.starts_with("diff --co2dat a/co2.dat b/co2.dat\nA: a/co2.dat (39808 bytes, 26 whole records)\n"
                         "B: b/co2.dat (39808 bytes, 26 whole records)\nTabA1: 1 of 39 values differ\n"))
      << driver;
  EXPECT_NE(driver.find("\nA and B differ.\n"), std::string::npos);

  testsupport::writeFile(dir / "new.dat", testsupport::fileOf(records));
  run({"add", "new.dat"});
  // Takes cut.dat out of the index but leaves it on disk. Its committed bytes are nearly those of
  // new.dat, so -M below pairs the two as a rename.
  run({"rm", "-q", "--cached", "cut.dat"});
  const std::string renamed = run({"diff", "--cached", "--ext-diff", "-M"});
  EXPECT_NE(renamed.find("diff --co2dat a/cut.dat b/new.dat\n"), std::string::npos) << renamed;
  // --no-renames splits the pair into a deletion and an addition. The deleted file is 39808 -
  // 39644 = 164 bytes short: 39 values of four bytes and 8 bytes of framing.
  const std::string added = run({"diff", "--cached", "--ext-diff", "--no-renames", "new.dat", "cut.dat"});
  EXPECT_NE(added.find("diff --co2dat a/cut.dat b/cut.dat\nA: a/cut.dat (39644 bytes, 25 whole records)\n"
                       "B: /dev/null\n'cut.dat' is deleted; it does not load, le_escreve_co2 reports:\n"),
            std::string::npos)
      << added;
  EXPECT_NE(added.find("diff --co2dat a/new.dat b/new.dat\nA: /dev/null\nB: b/new.dat (39808 bytes, 26 whole "
                       "records)\n'new.dat' is added; its 26 tables load.\n"),
            std::string::npos)
      << added;

  // In a merge that stops at a conflict git gives the driver the path alone.
  std::filesystem::remove(dir / "cut.dat");
  run({"commit", "-q", "-am", "changed"});
  // Git's name for the first branch depends on its settings, so it is asked for; the next line
  // drops the newline that ends the answer.
  std::string branch = run({"rev-parse", "--abbrev-ref", "HEAD"});
  branch.pop_back();
  // HEAD~1 still tracks cut.dat, and this checkout would refuse to overwrite an untracked copy,
  // which is why the file was removed first.
  run({"checkout", "-q", "-b", "other", "HEAD~1"});
  records = testsupport::sampleRecords();
  // Changes the same value as the first branch did, but differently, so the merge cannot settle
  // it.
  records[TABA1][2] = 0.0F;
  testsupport::writeFile(dir / "co2.dat", testsupport::fileOf(records));
  run({"commit", "-q", "-am", "other"});
  run({"checkout", "-q", branch});
  // Keeps git from opening an editor if the merge gets as far as a commit. The merge is started
  // without run because a conflict ends it with a status other than 0.
  options.environment["GIT_MERGE_AUTOEDIT"] = "no";
  (void)testsupport::runProcess({git->string(), "merge", "-q", "other"}, options);
  const std::string unmerged = run({"diff", "--cached", "--ext-diff", "co2.dat"});
  EXPECT_EQ(unmerged, "diff --co2dat a/co2.dat b/co2.dat\n'co2.dat' is not merged yet: nothing to compare.\n");
}

}  // namespace
