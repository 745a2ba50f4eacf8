// co2dat report: its options, and the files it reads and compares for the
// page (render/report_page.h draws it).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/file_tree.h"
#include "findings/words.h"
#include "recfile/sha256.h"
#include "tools/commands/check.h"
#include "tools/commands/commands.h"
#include "tools/commands/diff.h"
#include "tools/render/report_page.h"
#include "tools/shared/batch.h"
#include "tools/shared/command.h"
#include "tools/shared/file_compare.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"

namespace co2tool {
namespace {

using co2dta::findings::shown;
using nlohmann::ordered_json;

struct ReportOptions {
  std::string file;
  std::optional<std::string> other;
  std::string framing = "native";
  std::string framingA;  // for A of two files, when not --framing's
  std::string framingB;
  OutputOptions output;
  DiffOptions diff;    // its rule options, for two files
  BatchOptions batch;  // for trees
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
  const auto visit = [&shape](const co2dta::recfile::RecordSummary& record) { shape.take(record); };
  // A file that does not load is shown on its page: the step writes nothing on out.
  std::istringstream noInput;
  CommandRun run{err, err, noInput};
  int ended = status::OK;
  std::optional<co2dta::findings::LookedLoad> looked =
      loadStep({"report", file, framingName, option, LoadWay::LOOKED, FailedLoad::KEEP, visit}, run, ended);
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

// The page of one file, or of two with diff's comparison, and report's
// status for it; nothing, said on err, when a file cannot be read.
std::optional<std::string> pageOf(const ReportOptions& options, const std::vector<std::string>& files, int& answer,
                                  std::ostream& err) {
  std::vector<ReadFile> read;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& side = f == 0 ? options.framingA : options.framingB;
    std::optional<ReadFile> file = readFile(files.size() == 2 ? (f == 0 ? "A" : "B") : "", files[f],
                                            files.size() == 2 && !side.empty() ? side : options.framing, err);
    if (!file) {
      return std::nullopt;
    }
    read.push_back(std::move(*file));
  }
  std::vector<const FilePage*> pages;
  pages.reserve(read.size());
  for (const ReadFile& file : read) {
    pages.push_back(&file.page);
  }
  std::optional<std::string> diffText;
  std::optional<co2dta::findings::Document> diffDocument;
  answer = pages.front()->loaded() ? status::OK : status::NO;
  if (pages.size() == 2) {
    DiffOptions diff = options.diff;
    diff.command = "report";
    std::optional<LookedDiff> compared =
        diffLooked(diff, *read[0].side, *read[1].side, *read[0].page.digest, *read[1].page.digest, err);
    if (!compared) {
      return std::nullopt;
    }
    answer = compared->status;
    diffText = std::move(compared->text);
    diffDocument = std::move(compared->document);
  }
  return reportPage(pages, diffText, diffDocument);
}

int report(const ReportOptions& options, CommandRun& run) {
  std::vector<std::string> files{options.file};
  if (options.other) {
    files.push_back(*options.other);
  }
  std::vector<CommandInput> inputs;
  inputs.reserve(files.size());
  for (const std::string& file : files) {
    inputs.push_back({file, "a file being reported on"});
  }
  const std::unique_ptr<OutputFile> output = OutputFile::open("report", options.output, inputs, run, OutputKind::TEXT);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  int answer = status::OK;
  const std::optional<std::string> page = pageOf(options, files, answer, run.err);
  if (!page) {
    return status::TROUBLE;
  }
  output->out() << *page;
  const int written = output->commit();
  return written != status::OK ? written : answer;
}

// The folder a tree's report makes: its pages go to a temporary folder
// beside OUT, which takes OUT's place whole once every page is written.
// Replaced is only a folder an earlier report made (it holds MARKER) or an
// empty one, never any other, so that -o with a mistyped folder cannot
// take away what is in it.
class ReportFolder {
 public:
  static constexpr const char* MARKER = ".co2dat-report";

  // Checks OUT and makes the temporary folder; nothing, said on err, when refused.
  static std::unique_ptr<ReportFolder> open(const std::string& target, const std::vector<std::string>& trees,
                                            std::ostream& err) {
    std::filesystem::path out = std::filesystem::absolute(target).lexically_normal();
    if (!out.has_filename()) {
      out = out.parent_path();  // out/ names out
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(out, error);
    const bool exists = std::filesystem::exists(status);
    if (exists && (!std::filesystem::is_directory(status) ||
                   (!std::filesystem::is_empty(out, error) && !std::filesystem::exists(out / MARKER, error)))) {
      err << "co2dat report: " << shown(target)
          << " is not a folder an earlier co2dat report made, nor empty: it is not replaced; name another -o\n";
      return nullptr;
    }
    const std::filesystem::path outLeft = std::filesystem::weakly_canonical(out, error);
    for (const std::string& tree : trees) {
      const std::filesystem::path root = std::filesystem::canonical(tree, error);
      const auto [r, o] = std::mismatch(root.begin(), root.end(), outLeft.begin(), outLeft.end());
      if (!error && r == root.end()) {
        err << "co2dat report: " << shown(target) << " is inside " << shown(tree)
            << ", a tree being reported on; name a folder outside it\n";
        return nullptr;
      }
    }
    std::string pattern = (out.parent_path() / ("." + out.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      err << "co2dat report: cannot make a folder beside " << shown(target) << ": " << std::strerror(errno) << "\n";
      return nullptr;
    }
    return std::unique_ptr<ReportFolder>(new ReportFolder(out, pattern, exists));
  }

  ~ReportFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(temporary_, ignored);
  }
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;

  // Writes the file of this name in the folder; false, said on err, when it cannot.
  bool write(const std::string& name, const std::string& text, std::ostream& err) const {
    std::ofstream file(temporary_ / name, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
      err << "co2dat report: cannot write " << shown((temporary_ / name).string()) << "\n";
    }
    return static_cast<bool>(file);
  }

  // Puts the folder in OUT's place, the old one taken away; false, said on err, when it cannot.
  bool commit(std::ostream& err) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool written = write(MARKER, "made by co2dat report; the folder is replaced whole by the next one\n", err);
    if (!written || ::chmod(temporary_.c_str(), 0777 & ~mask) != 0) {
      return false;
    }
    const unsigned how = replaces_ ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), how) != 0) {
      err << "co2dat report: cannot put the report in place as " << shown(target_.string()) << ": "
          << std::strerror(errno) << "\n";
      return false;
    }
    // After the exchange the temporary name holds the old report, which the destructor takes away.
    return true;
  }

 private:
  ReportFolder(std::filesystem::path target, std::filesystem::path temporary, bool replaces)
      : target_(std::move(target)), temporary_(std::move(temporary)), replaces_(replaces) {}

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool replaces_;
};

// A page's file name in OUT from the path it shows: its number in the table,
// then the path with every byte but letters, digits, '-', '_' and '.' as
// '_', cut short; never a '/', nor '.' or '..', so no path from the tree can
// put a page anywhere but in OUT.
std::string pageName(std::size_t number, const std::string& path) {
  std::string name = std::to_string(number) + "-";
  for (const char c : path) {
    if (name.size() >= 100) {
      break;
    }
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    name += plain && static_cast<unsigned char>(c) < 0x80 ? c : '_';
  }
  return name + ".html";
}

// A row of the index, and the files its own page shows (none: no page).
struct TreeRow {
  TreeIndexRow row;
  std::vector<std::string> files;
};

// The rows of a tree's diff or check, from its JSON document and the paths
// of its entries byte for byte (the document's are UTF-8, mended).
std::vector<TreeRow> treeRows(const ReportOptions& options, const ordered_json& document,
                              const std::vector<std::string>& paths) {
  std::vector<TreeRow> rows;
  const bool pairs = options.other.has_value();
  const ordered_json& entries = document.at(pairs ? "paths" : "files");
  for (std::size_t e = 0; e < entries.size() && e < paths.size(); ++e) {
    const ordered_json& entry = entries[e];
    TreeRow tree;
    TreeIndexRow& row = tree.row;
    row.path = paths[e];
    if (pairs) {
      row.outcome = entry.at("outcome").get<std::string>();
      if (row.outcome == "identical") {
        continue;
      }
      row.reason = entry.at("reason").is_string() ? entry.at("reason").get<std::string>() : "";
      const ordered_json& diff = entry.at("diff");
      if (row.outcome == "only in A" || row.outcome == "only in B") {
        tree.files = {(row.outcome == "only in A" ? options.file : *options.other) + "/" + row.path};
      } else if (row.outcome != "cannot be read") {
        tree.files = {options.file + "/" + row.path, *options.other + "/" + row.path};
      }
      if (diff.is_object() && diff.at("tables").is_object()) {
        std::int64_t differing = 0;
        for (const ordered_json& table : diff.at("differing_tables")) {
          differing += table.at("differing").get<std::int64_t>();
          const ordered_json& numbers = table.at("numbers");
          if (numbers.contains("largest_absolute")) {
            const double largest = numbers.at("largest_absolute").at("difference").get<double>();
            row.largest = row.largest ? std::max(*row.largest, largest) : largest;
          }
        }
        row.differing = differing;
      }
    } else {
      const int checked = entry.at("status").get<int>();
      if (checked == 0) {
        continue;
      }
      row.outcome = checked == 1 ? "does not load" : "cannot be read";
      const bool caused = entry.contains("failure") && entry.at("failure").contains("cause");
      row.reason = caused ? entry.at("failure").at("cause").get<std::string>() : entry.value("error", "");
      if (checked == 1) {
        tree.files = {row.path};
      }
    }
    rows.push_back(std::move(tree));
  }
  // The largest differences first; the walk's order among equals.
  std::stable_sort(rows.begin(), rows.end(), [](const TreeRow& x, const TreeRow& y) {
    return x.row.differing.value_or(-1) > y.row.differing.value_or(-1);
  });
  return rows;
}

// co2dat report of a tree, or of two: the index of what is not alike, and a page for each.
int reportTree(const ReportOptions& options, CommandRun& run) {
  std::vector<std::string> trees{options.file};
  if (options.other) {
    trees.push_back(*options.other);
  }
  if (options.output.target == "-") {
    run.err << "co2dat report: the report of a tree is a folder of pages; name it with -o, not -\n";
    return status::TROUBLE;
  }
  const StopOnSignal signals;
  std::unique_ptr<ReportFolder> folder = ReportFolder::open(options.output.target, trees, run.err);
  if (folder == nullptr) {
    return status::TROUBLE;
  }
  BatchOptions batch = options.batch;
  batch.format = "json";
  std::ostringstream json;
  std::istringstream noInput;
  CommandRun treeRun{json, run.err, noInput};
  int answer = status::OK;
  std::vector<std::string> paths;
  if (options.other) {
    DiffOptions diff = options.diff;
    diff.a = options.file;
    diff.b = *options.other;
    diff.framing = options.framing;
    diff.framingA = options.framingA;
    diff.framingB = options.framingB;
    answer = diffTrees(diff, batch, treeRun, false, &paths);
  } else {
    answer = checkMany(trees, batch, treeRun, false, &paths);
  }
  const ordered_json document = ordered_json::parse(json.str(), nullptr, false);
  if (signals.stopped() || document.is_discarded()) {
    folder.reset();
    signals.endLikeSignal(run.out);
    return status::TROUBLE;
  }
  std::vector<TreeRow> rows = treeRows(options, document, paths);
  std::size_t next = 0;
  bool written = true;
  (void)co2dta::findings::runInOrder<std::size_t, std::optional<std::string>>(
      [&]() { return next < rows.size() ? std::optional<std::size_t>(next++) : std::nullopt; }, batch.workers(),
      [&](const std::size_t& r) -> std::optional<std::string> {
        if (rows[r].files.empty()) {
          return std::nullopt;
        }
        int ignored = status::OK;
        std::ostringstream messages;  // the index says already what is amiss with the pair
        return pageOf(options, rows[r].files, ignored, messages);
      },
      [&](const std::size_t& r, std::optional<std::string>&& page) {
        if (page && written) {
          const std::string name = pageName(r + 1, rows[r].row.path);
          written = folder->write(name, *page, run.err);
          rows[r].row.page = name;
        }
      },
      signals.stop());
  if (signals.stopped()) {
    folder.reset();
    signals.endLikeSignal(run.out);
    return status::TROUBLE;
  }
  TreeIndex index{"co2dat report: " + (options.other ? options.file + " against " + *options.other : options.file),
                  document.at("counts").at("summary").get<std::string>(),
                  options.other.has_value(),
                  {}};
  for (TreeRow& row : rows) {
    index.rows.push_back(std::move(row.row));
  }
  if (!written || !folder->write("index.html", treeIndexPage(index), run.err) || !folder->commit(run.err)) {
    return status::TROUBLE;
  }
  return answer;
}

}  // namespace

void buildReportCommand(CLI::App& subcommand, CommandRun& run) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = &subcommand;
  command->add_option("FILE", options->file, "The file (or directory) to look at, or A of the two to compare")
      ->required();
  command->add_option("B", options->other, "The file (or directory) to compare FILE with, as co2dat diff does");
  addOutputOptions(*command, options->output,
                   "The HTML file to make; of directories, the folder, made anew (an earlier report's is replaced "
                   "whole)");
  addBatchOptions(*command, options->batch);
  addFramingOption(*command, "--framing", options->framing, "Read the files in this framing", true);
  command->add_option("--framing-a", options->framingA, "Read A of two files in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_option("--framing-b", options->framingB, "Read B of two files in this framing (default --framing's)")
      ->check(framingValidator(true));
  addRuleOptions(*command, options->diff.rules);
  command->footer(
      helpFooter("co2dat report examples/co2.dat -o report.html\n"
                 "  co2dat report old.dat new.dat --rel 1e-6 -o diff.html\n"
                 "  co2dat report runs/old runs/new -j 4 -o runs-report   (then open runs-report/index.html)",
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
    std::error_code error;
    const bool tree = std::filesystem::is_directory(options->file, error);
    // A tree against a file, as diff does, is refused as a file that is not a regular file is.
    if (tree && (!options->other || std::filesystem::is_directory(*options->other, error))) {
      run.status = reportTree(*options, run);
      return;
    }
    run.status = report(*options, run);
  });
}

}  // namespace co2tool
