// co2dat diff: whether two table files are the same, and where and by how
// much they differ: apart from the values first, then table by table.
#include "tools/commands/diff.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/diff_files.h"
#include "findings/table_compare.h"
#include "tools/commands/commands.h"
#include "tools/render/diff_report.h"
#include "tools/shared/command.h"
#include "tools/shared/compare_rules.h"
#include "tools/shared/file_compare.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::findings::bytesOfDigests;
using co2dta::findings::ReadSide;
using co2dta::findings::shownOf;

// diff's options with the arguments git adds when it runs diff as its external diff driver.
struct DiffCommandOptions {
  DiffOptions diff;
  // OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE, after PATH and OLD-FILE as A
  // and B; for a renamed file, NEW-PATH and git's description of the rename.
  std::vector<std::string> git;
  BatchOptions batch;  // for two directories
};

// What git passes for the side of a file that is added or deleted.
constexpr std::string_view ABSENT_FILE = "/dev/null";

// Loads A of a pair whose bytes are the same, which B need not be loaded for.
co2dta::LoadResult loadCompared(const std::string& file, const co2dta::recfile::Framing& framing) {
  return co2dta::load(file, framing);
}

// Whether the loader opens the file by the name as given; if not, said on err.
bool nameLoads(const std::string& file, std::ostream& err) {
  if (const std::optional<std::string> refusal = co2dta::findings::nameRefusal(file)) {
    err << "co2dat diff: " << *refusal << '\n';
    return false;
  }
  return true;
}

// The framing of one file; nothing, with a message on err, when it has none.
std::optional<co2dta::recfile::Framing> framingOf(const std::string& file, const std::string& framingName,
                                                  std::string_view option, std::ostream& err) {
  if (!nameLoads(file, err)) {
    return std::nullopt;
  }
  return resolveFraming("diff", framingName, file, err, option);
}

// Looks at and loads one file; nothing, with a message on err, when it cannot be opened or read.
std::optional<ReadSide> readSide(std::string label, const std::string& file, const std::string& shownAs,
                                 const std::string& framingName, std::ostream& err,
                                 const co2dta::findings::DiffSide* twin = nullptr) {
  std::vector<std::string> notes;
  co2dta::Result<ReadSide> read = co2dta::findings::readSide(std::move(label), file, shownAs, framingName, notes, twin);
  for (const std::string& note : notes) {
    err << "co2dat diff: " << note << '\n';
  }
  if (!read) {
    err << "co2dat diff: " << read.failure().message << '\n';
    return std::nullopt;
  }
  return read.value();
}

// Compares what was read of the two files; nothing, with a message on err, when reading failed.
std::optional<DiffReport> compare(const DiffSide& a, const DiffSide& b, const DiffOptions& options,
                                  const std::optional<ByteComparison>& knownBytes, std::ostream& err) {
  co2dta::Result<DiffReport> report = co2dta::findings::compareSides(a, b, options, knownBytes);
  if (!report) {
    err << "co2dat " << options.command << ": " << report.failure().message << '\n';
    return std::nullopt;
  }
  return report.value();
}

// Both files read and compared.
struct Compared {
  DiffSide a;
  DiffSide b;
  DiffReport report;
};

std::optional<Compared> readAndCompare(const DiffOptions& options, const std::string& shownA, const std::string& shownB,
                                       std::ostream& err) {
  std::optional<ReadSide> a =
      readSide("A", options.a, shownA, options.framingA.empty() ? options.framing : options.framingA, err);
  if (!a) {
    return std::nullopt;
  }
  std::optional<ReadSide> b =
      readSide("B", options.b, shownB, options.framingB.empty() ? options.framing : options.framingB, err, &a->side);
  if (!b) {
    return std::nullopt;
  }
  std::optional<DiffReport> report = compare(a->side, b->side, options, b->bytesOfTwin(), err);
  if (!report) {
    return std::nullopt;
  }
  return Compared{std::move(a->side), std::move(b->side), std::move(*report)};
}

int compareAndWrite(const DiffOptions& options, const std::string& shownA, const std::string& shownB, std::ostream& out,
                    std::ostream& err) {
  const std::optional<Compared> compared = readAndCompare(options, shownA, shownB, err);
  if (!compared) {
    return status::TROUBLE;
  }
  if (options.format == "json") {
    writeDiffJson(diffDocumentOf(compared->report, compared->a, compared->b, shownOf(options)), out);
  } else {
    writeDiffText(compared->report, compared->a, compared->b, shownOf(options), out);
  }
  return compared->report.differs ? status::NO : status::OK;
}

int diff(const DiffOptions& options, const std::string& shownA, const std::string& shownB, CommandRun& run) {
  return compareAndWrite(options, shownA, shownB, run.out, run.err);
}

// The file of an added or deleted path: whether it loads, and if not, the utility's report.
int diffAgainstAbsent(const DiffOptions& options, const std::string& path, bool added, CommandRun& run) {
  const std::string& file = added ? options.b : options.a;
  const std::string& framing = added ? options.framingB : options.framingA;
  const std::optional<ReadSide> read = readSide(added ? "B" : "A", file, (added ? "b/" : "a/") + path,
                                                framing.empty() ? options.framing : framing, run.err);
  if (!read) {
    return status::TROUBLE;
  }
  const DiffSide* side = &read->side;
  const std::string absent = (added ? "A: " : "B: ") + std::string(ABSENT_FILE);
  const std::string fate = shown(path) + (added ? " is added" : " is deleted");
  if (options.format == "json") {
    nlohmann::ordered_json document = {{"a", added ? nullptr : diffSideJson(*side)},
                                       {"b", added ? diffSideJson(*side) : nullptr},
                                       {"absent", added ? "A" : "B"}};
    if (side->loaded()) {
      document["report"] = nullptr;
    } else {
      addReportFields(document, side->load->failure().report());
    }
    document["differences"] = true;
    writeDiffJson(document, run.out);
    return status::OK;
  }
  run.out << (added ? absent + "\n" + diffSideSummary(*side) : diffSideSummary(*side) + "\n" + absent) << '\n';
  if (side->loaded()) {
    run.out << fate << "; its " << co2dta::CO2_TABLES.size() << " tables load.\n";
  } else {
    run.out << fate << "; it does not load, le_escreve_co2 reports:\n" << shownReport(side->load->failure());
  }
  return status::OK;
}

// The line that opens what git shows of one path, as git's own "diff --git" line does.
std::string gitHeading(const std::string& path, const std::string& newPath) {
  return "diff --co2dat " + shownName("a/" + path) + " " + shownName("b/" + newPath) + "\n";
}

// diff run by git as its external diff driver, with PATH OLD-FILE OLD-HEX
// OLD-MODE NEW-FILE NEW-HEX NEW-MODE (and NEW-PATH and the rename's
// description for a renamed file): status 0 whenever the files could be
// compared, since git stops at any other.
int gitDiff(const DiffCommandOptions& options, CommandRun& run) {
  const std::string& path = options.diff.a;
  const std::string& newPath = options.git.size() > 5 ? options.git[5] : path;
  DiffOptions diffOptions = options.diff;
  diffOptions.a = options.diff.b;
  diffOptions.b = options.git[2];
  if (diffOptions.format == "text") {
    run.out << gitHeading(path, newPath);
  }
  if (diffOptions.a == ABSENT_FILE || diffOptions.b == ABSENT_FILE) {
    return diffAgainstAbsent(diffOptions, path, diffOptions.a == ABSENT_FILE, run);
  }
  const int result = diff(diffOptions, "a/" + path, "b/" + newPath, run);
  return result == status::TROUBLE ? status::TROUBLE : status::OK;
}

// The last message that went to err (the failure; what went before, as the
// evidence auto weighed, leads to it), its first line, without the
// command's name before it.
std::string lastMessage(const std::string& messages) {
  constexpr std::string_view PREFIX = "co2dat diff: ";
  std::size_t start = messages.rfind("\n" + std::string(PREFIX));
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = messages.substr(start, messages.find('\n', start) - start);
  return line.starts_with(PREFIX) ? line.substr(PREFIX.size()) : line;
}

// What a pair that differs differs in, in one line.
std::string differenceLine(const DiffReport& report) {
  std::string line;
  if (report.tables && report.tables->differingTables() > 0) {
    std::string names;
    int named = 0;
    for (const co2dta::findings::TableComparison& table : report.tables->tables) {
      if (table.differs() && named++ < 3) {
        names += (names.empty() ? "" : ", ") + std::string(table.table.name());
      }
    }
    const int differing = report.tables->differingTables();
    line = std::to_string(differing) + " of " + std::to_string(report.tables->tables.size()) +
           (differing == 1 ? " tables differs (" : " tables differ (") + names + (differing > 3 ? ", ...)" : ")");
  }
  const std::size_t apart = report.fileDifferences.size();
  if (apart > 0) {
    line += (line.empty() ? "" : "; ") + report.fileDifferences.front().description;
    if (apart > 1) {
      line += " (and " + plural(static_cast<std::int64_t>(apart - 1), "other difference") + " apart from the values)";
    }
  }
  return line;
}

}  // namespace

namespace {

// A pair whose bytes are the same in one framing: what the whole comparison
// would find of it, from A's load alone; nothing when the bytes differ or
// anything needs the whole comparison to be said.
std::optional<PairOutcome> sameBytesOutcome(const DiffOptions& options, const PairWanted& wanted) {
  if (wanted.text || wanted.document) {
    return std::nullopt;
  }
  std::ostringstream unused;
  const std::optional<co2dta::recfile::Framing> framingA =
      framingOf(options.a, options.framingA.empty() ? options.framing : options.framingA, "--framing-a", unused);
  const std::optional<co2dta::recfile::Framing> framingB =
      framingOf(options.b, options.framingB.empty() ? options.framing : options.framingB, "--framing-b", unused);
  if (!framingA || !framingB || *framingA != *framingB) {
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(options.a, error) || !std::filesystem::is_regular_file(options.b, error) ||
      compareBytes(options.a, options.b).outcome != ByteComparison::SAME) {
    return std::nullopt;
  }
  const co2dta::LoadResult load = loadCompared(options.a, *framingA);
  if (!load && load.failure().openFailed()) {
    return std::nullopt;
  }
  PairOutcome outcome;
  if (!load) {
    outcome.kind = PairOutcome::DOES_NOT_LOAD;
    outcome.reason = "A does not load: " + escaped(load.failure().headline());
  } else if (wanted.suggestions) {
    outcome.suggestions.resize(co2dta::CO2_TABLES.size());
  }
  return outcome;
}

}  // namespace

PairOutcome comparePair(const DiffOptions& options, const std::string& shownA, const std::string& shownB,
                        const PairWanted& wanted) {
  // Most pairs of a tree are the same bytes: those are told apart at the cost of one load.
  if (std::optional<PairOutcome> same = sameBytesOutcome(options, wanted)) {
    return std::move(*same);
  }
  PairOutcome outcome;
  std::ostringstream err;
  const std::optional<Compared> compared = readAndCompare(options, shownA, shownB, err);
  if (!compared) {
    outcome.kind = PairOutcome::CANNOT_BE_READ;
    outcome.reason = lastMessage(err.str());
    return outcome;
  }
  const DiffReport& report = compared->report;
  if (wanted.text) {
    std::ostringstream text;
    writeDiffText(report, compared->a, compared->b, shownOf(options), text);
    outcome.text = text.str();
  }
  if (wanted.document) {
    outcome.document = diffDocumentOf(report, compared->a, compared->b, shownOf(options));
  }
  if (wanted.suggestions && report.tables) {
    for (const co2dta::findings::TableComparison& table : report.tables->tables) {
      outcome.suggestions.push_back(table.suggestion);
    }
  }
  outcome.valuesApart = std::any_of(report.fileDifferences.begin(), report.fileDifferences.end(),
                                    [](const FileDifference& difference) { return difference.kind != "load"; });
  if (!compared->a.loaded() || !compared->b.loaded()) {
    outcome.kind = PairOutcome::DOES_NOT_LOAD;
    const DiffSide& failing = compared->a.loaded() ? compared->b : compared->a;
    outcome.reason = failing.label + " does not load: " + escaped(failing.load->failure().headline());
  } else if (report.differs) {
    outcome.kind = PairOutcome::DIFFERS;
    outcome.reason = differenceLine(report);
  } else {
    outcome.kind = report.tables->identical() ? PairOutcome::IDENTICAL : PairOutcome::WITHIN_TOLERANCES;
  }
  return outcome;
}

std::optional<LookedDiff> diffLooked(const DiffOptions& options, const DiffSide& a, const DiffSide& b,
                                     const co2dta::recfile::FileDigest& digestA,
                                     const co2dta::recfile::FileDigest& digestB, std::ostream& err) {
  DiffOptions listing = options;
  listing.all = true;
  std::optional<DiffReport> report = compare(a, b, listing, bytesOfDigests(digestA, digestB), err);
  if (!report) {
    return std::nullopt;
  }
  LookedDiff looked{
      {}, co2dta::findings::diffDocument(*report, a, b, shownOf(options)), report->differs ? status::NO : status::OK};
  // In words the differing values are listed only when asked for.
  if (!options.all && options.maxListed.empty() && report->tables) {
    for (co2dta::findings::TableComparison& table : report->tables->tables) {
      table.differingOffsets.clear();
    }
  }
  std::ostringstream text;
  writeDiffText(*report, a, b, shownOf(options), text);
  looked.text = text.str();
  return looked;
}

std::optional<nlohmann::ordered_json> diffDocument(const DiffOptions& options, std::ostream& err) {
  const std::optional<Compared> compared = readAndCompare(options, options.a, options.b, err);
  if (!compared) {
    return std::nullopt;
  }
  return diffDocumentOf(compared->report, compared->a, compared->b, shownOf(options));
}

void buildDiffCommand(CLI::App& subcommand, CommandRun& run) {
  auto commandOptions = std::make_shared<DiffCommandOptions>();
  DiffOptions* options = &commandOptions->diff;
  CLI::App* command = &subcommand;
  command->add_option("A", options->a, "The first file or directory (the old one)")->required();
  // Required, but git passes PATH alone for a path that is not merged yet.
  command->add_option("B", options->b, "The second file or directory (the new one)");
  command
      ->add_option("GIT", commandOptions->git,
                   "As git's external diff driver: A and B are PATH and OLD-FILE, and these OLD-HEX OLD-MODE "
                   "NEW-FILE NEW-HEX NEW-MODE [NEW-PATH RENAME] (status 0 whenever compared)")
      ->expected(5, 7);
  addRuleOptions(*command, options->rules);
  command->add_flag("--suggest", options->suggest,
                    "For each differing table and for all: the smallest --abs, --rel and --ulp that alone pass");
  command->add_flag("--distribution", options->distribution,
                    "For each differing table: the ULP distances in bins, the median difference, the digits matching");
  command->add_flag("--all", options->all, "List every differing value, A's and B's side by side in dump's form");
  command
      ->add_option("--max-listed", options->maxListed,
                   "N or N,TOTAL: list differing values as --all does, at most N of each table (and TOTAL in "
                   "all), and count the rest")
      ->expected(1, 2)
      ->delimiter(',')
      ->check(wholeNumberValidator());
  command->add_flag("--statistics", options->statistics,
                    "For each differing table: count, minimum, maximum, mean and standard deviation of A, B and A - B");
  addFramingOption(*command, "--framing", options->framing, "Read both files in this framing", true);
  command->add_option("--framing-a", options->framingA, "Read A in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_option("--framing-b", options->framingB, "Read B in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_flag("--values-only", options->valuesOnly,
                    "Compare the table values only, not the files' records and bytes apart from them");
  command
      ->add_option("--format", options->format,
                   "text (the default) or json; for two directories also jsonl (a line a pair, then the counts) or "
                   "junit (a JUnit XML report)")
      ->check(CLI::IsMember({"text", "json", "jsonl", "junit"}));
  addBatchOptions(*command, commandOptions->batch);
  command->footer(helpFooter("co2dat diff old.dat new.dat --rel 1e-6",
                             "0 no differences (under the tolerances), 1 differences (a file that does not load\n"
                             "is one), 2 bad usage or a file that cannot be opened or read"));
  command->callback([commandOptions, &run] {
    const DiffOptions& options = commandOptions->diff;
    if (options.b.empty()) {
      if (std::getenv("GIT_DIFF_PATH_TOTAL") == nullptr) {
        throw CLI::RequiredError("B");
      }
      run.out << gitHeading(options.a, options.a) << shown(options.a) << " is not merged yet: nothing to compare.\n";
      run.status = status::OK;
      return;
    }
    std::error_code error;
    const bool directoryA = std::filesystem::is_directory(options.a, error);
    const bool directoryB = std::filesystem::is_directory(options.b, error);
    // A directory against a file is refused as any file that is not a regular file is.
    if (commandOptions->git.empty() && directoryA && directoryB) {
      if (options.distribution) {
        throw CLI::ValidationError("--distribution is for two files, not two directories");
      }
      commandOptions->batch.format = options.format;
      run.status = diffTrees(options, commandOptions->batch, run);
      return;
    }
    if (options.format == "jsonl" || options.format == "junit") {
      throw CLI::ValidationError("--format " + options.format + " is for two directories; two files take text or json");
    }
    run.status = commandOptions->git.empty() ? diff(options, options.a, options.b, run) : gitDiff(*commandOptions, run);
  });
}

}  // namespace co2tool
