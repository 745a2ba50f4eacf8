// co2dat report: its options, and the files it reads and compares for the
// page (render/report_page.h draws it).
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loader/load.h"
#include "recfile/framing.h"
#include "recfile/sha256.h"
#include "tools/commands/check.h"
#include "tools/commands/commands.h"
#include "tools/commands/diff.h"
#include "tools/render/report_page.h"
#include "tools/shared/command.h"
#include "tools/shared/file_compare.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"

namespace co2tool {
namespace {

using nlohmann::ordered_json;

struct ReportOptions {
  std::string file;
  std::optional<std::string> other;
  std::string framing = "native";
  std::string framingA;  // for A of two files, when not --framing's
  std::string framingB;
  OutputOptions output;
  DiffOptions diff;  // its rule options, for two files
};

// One file as the page shows it and, when it is A or B, as diff compares it: both from one look.
struct ReadFile {
  FilePage page;
  std::optional<DiffSide> side;
};

// What the page shows of one file; nothing, said on err, when its framing is
// refused or it cannot be opened.
std::optional<ReadFile> readFile(std::string label, const std::string& file, const std::string& framingName,
                                 std::ostream& err) {
  const std::string option = label.empty() ? "--framing" : label == "A" ? "--framing-a" : "--framing-b";
  FileShape shape;
  const auto visit = [&shape](const co2dta::recfile::RecordSummary& record) {
    if (record.ordinal <= co2dta::CO2_RECORDS) {
      shape.loaded.push_back(record);
    } else if (!record.trailingWordsAgree()) {
      ++shape.laterDisagreeing;
    }
  };
  std::optional<co2dta::findings::LookedLoad> looked =
      lookAndLoadForCommand("report", framingName, file, err, option, visit);
  if (!looked) {
    return std::nullopt;
  }
  shape.map = looked->map;
  // Check's verdict is the utility's own load, the one made when the framing is the utility's.
  nlohmann::ordered_json check = looked->framing == co2dta::recfile::NATIVE_FRAMING
                                     ? checkDocument(file, *looked->input, looked->load)
                                     : checkDocument(file);
  std::optional<DiffSide> side;
  if (!label.empty()) {
    side = lookedSide(label, file, *looked, shape);
  }
  FilePage page{
      std::move(label),       file, looked->framing, std::move(looked->digest), std::move(shape), std::move(check),
      std::move(looked->load)};
  return ReadFile{std::move(page), std::move(side)};
}

int report(const ReportOptions& options, CommandRun& run) {
  std::vector<std::string> files{options.file};
  if (options.other) {
    files.push_back(*options.other);
  }
  std::vector<CommandInput> inputs;
  for (const std::string& file : files) {
    inputs.push_back({file, "a file being reported on"});
  }
  const std::unique_ptr<OutputFile> output = OutputFile::open("report", options.output, inputs, run, OutputKind::TEXT);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  std::vector<ReadFile> read;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& side = f == 0 ? options.framingA : options.framingB;
    std::optional<ReadFile> file = readFile(files.size() == 2 ? (f == 0 ? "A" : "B") : "", files[f],
                                            files.size() == 2 && !side.empty() ? side : options.framing, run.err);
    if (!file) {
      return status::TROUBLE;
    }
    read.push_back(std::move(*file));
  }
  std::vector<const FilePage*> pages;
  for (const ReadFile& file : read) {
    pages.push_back(&file.page);
  }
  std::optional<std::string> diffText;
  std::optional<ordered_json> diffDocument;
  int answer = pages.front()->loaded() ? status::OK : status::NO;
  if (pages.size() == 2) {
    DiffOptions diff = options.diff;
    diff.command = "report";
    std::optional<LookedDiff> compared =
        diffLooked(diff, *read[0].side, *read[1].side, *read[0].page.digest, *read[1].page.digest, run.err);
    if (!compared) {
      return status::TROUBLE;
    }
    answer = compared->status;
    diffText = std::move(compared->text);
    diffDocument = std::move(compared->document);
  }
  output->out() << reportPage(pages, diffText, diffDocument);
  const int written = output->commit();
  return written != status::OK ? written : answer;
}

}  // namespace

void addReportCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report", "One HTML page to look at a file's tables, or at two files' differences, in a browser");
  command->add_option("FILE", options->file, "The file to look at, or A of the two to compare")->required();
  command->add_option("B", options->other, "The file to compare FILE with, as co2dat diff does");
  addOutputOptions(*command, options->output, "The HTML file to make");
  addFramingOption(*command, "--framing", options->framing, "Read the files in this framing", true);
  command->add_option("--framing-a", options->framingA, "Read A of two files in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_option("--framing-b", options->framingB, "Read B of two files in this framing (default --framing's)")
      ->check(framingValidator(true));
  addRuleOptions(*command, options->diff.rules);
  command->footer(
      helpFooter("co2dat report examples/co2.dat -o report.html\n"
                 "  co2dat report old.dat new.dat --rel 1e-6 -o diff.html",
                 "0 made and the file loads (two files: no differences), 1 made but the file\n"
                 "does not load (two files: they differ), 2 bad usage, a file that cannot be\n"
                 "opened, or an output that is refused or cannot be written"));
  command->callback([options, &run] {
    const RuleOptions& rules = options->diff.rules;
    if (!options->other && (rules.toleranceGiven() || rules.allow || rules.tolerancesFile)) {
      run.err << "co2dat report: --abs, --rel, --ulp, --allow and --tolerances compare two files; give A and B\n";
      run.status = status::TROUBLE;
      return;
    }
    run.status = report(*options, run);
  });
}

}  // namespace co2tool
