// co2dat check of many files: each file named, and every file below each
// directory named, checked by check's own findings on as many workers as
// asked, their verdicts in the order named (a directory's files in sorted
// order) and one summary last.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "findings/check.h"
#include "findings/file_tree.h"
#include "tools/commands/check.h"
#include "tools/shared/batch.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::findings::CheckFindings;
using co2dta::findings::TreeFile;
using co2dta::findings::Verdict;

// The files named and those below the directories named, one at a time in order.
class NamedFiles {
 public:
  // Both arguments are kept by reference and must outlive this object and its copies.
  NamedFiles(const std::vector<std::string>& named, const BatchOptions& options) : named_(named), options_(options) {}

  // Drains the directory being walked before taking the next name, so {"a.dat", "runs", "b.dat"}
  // gives a.dat, the files below runs, then b.dat. An empty directory yields nothing and the loop
  // moves on to the next name. A name given twice is handed out twice.
  std::optional<TreeFile> operator()() {
    for (;;) {
      if (walk_) {
        if (std::optional<TreeFile> file = walk_->next()) {
          return file;
        }
        walk_.reset();
      }
      if (at_ == named_.size()) {
        return std::nullopt;
      }
      const std::string& name = named_[at_++];
      std::error_code error;
      // A name that does not exist, or cannot be examined, is no directory either. It is passed on
      // as a file, so that it gets an entry in the report instead of vanishing.
      if (!std::filesystem::is_directory(name, error)) {
        return TreeFile{name, name, ""};
      }
      walk_.emplace(name, options_.treeOptions());
    }
  }

 private:
  const std::vector<std::string>& named_;
  const BatchOptions& options_;
  std::size_t at_ = 0;
  std::optional<co2dta::findings::TreeWalk> walk_;
};

// How many files there are, for the progress line alone.
std::size_t countOf(NamedFiles files) {
  // Counting consumes the generator and walks every directory, so the caller passes a separate one
  // from that of the real run.
  std::size_t count = 0;
  while (files()) {
    ++count;
  }
  return count;
}

struct Checked {
  Verdict verdict = Verdict::LOADS;
  BatchEntry entry;
};

// Runs on the workers: it builds the whole entry, text and document included, from its own file
// and shares nothing it writes to. Counting and reporting are left to the ordered step in
// checkMany.
Checked checkOne(const TreeFile& file, BatchFormat format) {
  CheckFindings found;
  if (file.error.empty()) {
    found = co2dta::findings::checkFile(file.path);
  } else {
    // An error met while walking becomes a finding like any other, without trying the file, so
    // that the code below treats both alike.
    found.file = file.path;
    found.verdict = Verdict::CANNOT_LOOK;
    found.error = file.error;
  }
  Checked checked{found.verdict, {}};
  BatchEntry& entry = checked.entry;
  entry.name = shownName(file.path);
  if (format == BatchFormat::JSON || format == BatchFormat::JSONL) {
    entry.document = checkJson(found);
  }
  if (found.verdict == Verdict::CANNOT_LOOK) {
    entry.outcome = BatchEntry::ERROR;
    entry.message = found.error;
    entry.text = entry.name + ": cannot be read: " + found.error + "\n";
    return checked;
  }
  entry.message = found.verdictText();
  if (found.verdict == Verdict::LOADS) {
    // One line for a file that loads: its verdict, as check prints it first.
    entry.text =
        entry.name + ": " + found.verdictText() +
        (found.mapped ? " (" + std::to_string(found.size) + " bytes, " + plural(found.records, "whole record") + ")"
                      : "") +
        ".\n";
    return checked;
  }
  entry.outcome = BatchEntry::FAILED;
  std::ostringstream text;
  // Stays empty: writeCheckText writes to its err only for CANNOT_LOOK, which has returned above.
  std::ostringstream ignored;
  writeCheckText(found, text, ignored);
  entry.text = text.str();
  return checked;
}

}  // namespace

int checkMany(const std::vector<std::string>& named, const BatchOptions& options, CommandRun& run, bool endOnSignal,
              std::vector<std::string>* paths) {
  const BatchFormat format = options.batchFormat();
  BatchReport report(format, run.out, "co2dat check", "files");
  // Indexed by the verdict's number: 0 loads, 1 does not load, 2 cannot be looked at.
  std::int64_t counts[3] = {0, 0, 0};
  const StopOnSignal signals;
  const bool shown = progressShown(options);
  // The extra walk for the total is made only when the progress line will be shown.
  FileProgress progress(run.err, "checking", shown ? countOf(NamedFiles(named, options)) : 0, shown);
  NamedFiles files(named, options);
  const std::size_t decided = co2dta::findings::runInOrder<TreeFile, Checked>(
      [&]() { return files(); }, options.workers(), [&](const TreeFile& file) { return checkOne(file, format); },
      [&](const TreeFile& file, Checked&& checked) {
        if (paths != nullptr) {
          paths->push_back(file.path);
        }
        ++counts[static_cast<int>(checked.verdict)];
        report.add(std::move(checked.entry));
        progress.update(static_cast<std::size_t>(counts[0] + counts[1] + counts[2]),
                        std::to_string(counts[1]) + " do not load, " + std::to_string(counts[2]) + " cannot be read");
      },
      signals.stop());
  progress.finish();
  const bool interrupted = signals.stopped();
  std::string summary = std::to_string(decided) + " files: " + std::to_string(counts[0]) + " load, " +
                        std::to_string(counts[1]) + " do not load, " + std::to_string(counts[2]) + " cannot be read";
  if (interrupted) {
    summary += " (interrupted: the files after these not checked)";
  }
  report.finish(summary,
                {{"files", decided}, {"load", counts[0]}, {"do_not_load", counts[1]}, {"cannot_read", counts[2]}},
                interrupted);
  // Comes after the report is finished, so that an interrupted batch still ends with its summary.
  // A caller that passes false gets the status of the files decided so far.
  if (endOnSignal) {
    signals.endLikeSignal(run.out);
  }
  // The worst outcome wins whatever the numbers: 50 that load, 3 that do not and 1 that cannot be
  // read give TROUBLE. No files at all give OK.
  return counts[2] > 0 ? status::TROUBLE : counts[1] > 0 ? status::NO : status::OK;
}

}  // namespace co2tool
