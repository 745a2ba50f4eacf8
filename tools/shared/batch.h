// What the commands that take many files share: the options that choose
// them and the workers, the report of one entry a file (or pair) in the
// format asked for with one summary last, and a run that a signal stops
// between files.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "findings/file_tree.h"
#include "tools/shared/command.h"

namespace co2tool {

enum class BatchFormat { TEXT, JSON, JSONL, JUNIT };

struct BatchOptions {
  std::string format = "text";  // text, json, jsonl or junit
  std::string namePattern;
  bool followLinks = false;
  int jobs = 0;  // 0: the processors available
  bool quiet = false;

  [[nodiscard]] BatchFormat batchFormat() const;
  [[nodiscard]] unsigned workers() const;
  [[nodiscard]] co2dta::findings::TreeOptions treeOptions() const { return {namePattern, followLinks}; }
};

// Adds --name, -L, -j and --quiet to the command (--format is the command's own).
void addBatchOptions(CLI::App& command, BatchOptions& options);

// What the report says of one file or pair.
// nlohmann::json's move constructor is noexcept; tidy sees a throw below it that cannot happen.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct BatchEntry {
  enum Outcome { PASSED, FAILED, ERROR };  // JUnit's words: loads or alike; does not or differs; cannot be read
  std::string name;                        // the path as shown, already escaped
  Outcome outcome = PASSED;
  std::string text;                 // the lines the text format prints for it, each ending in a newline; may be empty
  std::string message;              // one line, for JUnit's failure or error
  nlohmann::ordered_json document;  // for json and jsonl
};

// Writes entries as they come, in the format: text (each entry's lines),
// json (one document: the entries under `listName`, then the counts), jsonl
// (a line an entry, then one of the counts) or junit (one test case an
// entry); then the summary line or the counts.
class BatchReport {
 public:
  BatchReport(BatchFormat format, std::ostream& out, std::string suiteName, std::string listName);

  [[nodiscard]] BatchFormat format() const { return format_; }
  void add(BatchEntry&& entry);
  // Ends the report: the summary line in text (and as a JUnit property), the counts in JSON.
  void finish(const std::string& summary, const nlohmann::ordered_json& counts, bool interrupted);

 private:
  BatchFormat format_;
  std::ostream& out_;
  std::string suiteName_;
  std::string listName_;
  std::size_t entries_ = 0;
  std::size_t failures_ = 0;
  std::size_t errors_ = 0;
  std::string cases_;  // JUnit's test cases, written once their counts are known
};

// The progress of many files on a terminal: "checking: 120 of 1000 files
// (12%), 3 do not load" on one line rewritten in place, from the start for
// more than SHOWN_FROM files, else once the run has taken a second; never
// when not shown (standard error not a terminal, or --quiet).
class FileProgress {
 public:
  static constexpr std::size_t SHOWN_FROM = 200;

  FileProgress(std::ostream& err, std::string task, std::size_t total, bool shown);
  ~FileProgress();
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  // Takes the files done and what to say of the others ("3 do not load"); rewrites the line when it is time to.
  void update(std::size_t done, const std::string& figures);
  // Takes the line away, so that what follows starts on a clean line.
  void finish();

 private:
  std::ostream& err_;
  std::string task_;
  std::size_t total_;
  bool shown_;
  double start_;
  double lastShown_ = -1;
  std::size_t lineLength_ = 0;
};

// Whether a command shows progress: on a terminal, unless --quiet.
bool progressShown(const BatchOptions& options);

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT set stop() instead of
// ending the process, so that the run stops between files; endLikeSignal
// then ends the process as that signal would have.
class StopOnSignal {
 public:
  StopOnSignal();
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  [[nodiscard]] const std::atomic<bool>& stop() const;
  [[nodiscard]] bool stopped() const;
  // Flushes out and ends by the signal that stopped the run, by its default action; returns if none did.
  void endLikeSignal(std::ostream& out) const;

 private:
  std::array<struct sigaction, 4> previous_{};  // the actions of the signals before, put back at the end
};

}  // namespace co2tool
