/*
 * Writes the report of a run over many files, draws its progress line and turns a stopping signal
 * into a flag. A report opens when it is constructed, takes its entries through add() and is
 * closed by finish(), which has to come last because the counts go out there. The handler only
 * stores into two atomics of this file, and those are what every StopOnSignal reads.
 * endLikeSignal() belongs after finish(), since it normally does not return once a signal has
 * come.
 */
#include "tools/shared/batch.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <csignal>

#include "tools/shared/progress.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// Nothing here sets this back to false, so a StopOnSignal made after a signal has come reads as
// stopped at once.
std::atomic<bool> stopRequested{false};
std::atomic<int> stoppingSignal{0};

// The index here is also the index into previous_, so the two arrays must keep the same length.
constexpr std::array<int, 4> STOPPING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void requestStop(int signal) {
  // The number is stored before the flag, so whoever sees the flag set also finds a number that is
  // not 0. A second signal replaces the first one's number.
  stoppingSignal.store(signal);
  stopRequested.store(true);
}

// Text already made safe to show (escaped: every backslash begins an octal
// escape) made safe for XML too, its escapes kept as they are and its
// newlines kept.
std::string xmlOfShown(std::string_view text) {
  std::string xml;
  std::size_t start = 0;
  // Escapes the stretch from start to end line by line, so that xmlText never gets a newline and
  // each one is added back raw.
  const auto plain = [&](std::size_t end) {
    for (std::size_t from = start; from < end;) {
      const std::size_t line = std::min(text.find('\n', from), end);
      xml += xmlText(text.substr(from, line - from));
      if (line < end) {
        xml += '\n';
      }
      from = line + 1;
    }
  };
  // An escape is four characters, a backslash and three digits. In a\012b the backslash is at 1:
  // "a" goes through plain, characters 1 to 4 are copied as they are, and the search goes on from
  // 5.
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', start)) {
    plain(at);
    const std::size_t end = std::min(at + 4, text.size());
    xml += text.substr(at, end - at);
    start = end;
  }
  plain(text.size());
  return xml;
}

std::string jsonLine(const nlohmann::ordered_json& document) {
  // An indent of -1 keeps the document on one line, as JSONL needs. With the replace handler,
  // bytes that are not UTF-8 become U+FFFD, where the default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

BatchFormat BatchOptions::batchFormat() const {
  if (format == "json") {
    return BatchFormat::JSON;
  }
  if (format == "jsonl") {
    return BatchFormat::JSONL;
  }
  return format == "junit" ? BatchFormat::JUNIT : BatchFormat::TEXT;
}

unsigned BatchOptions::workers() const {
  return jobs > 0 ? static_cast<unsigned>(jobs) : co2dta::findings::availableProcessors();
}

void addBatchOptions(CLI::App& command, BatchOptions& options) {
  command.add_option("--name", options.namePattern,
                     "In a directory, only the files whose name matches this shell pattern, as find -name takes it");
  command.add_flag("-L,--follow", options.followLinks, "In a directory, follow symbolic links, as find -L does");
  command.add_option("-j,--jobs", options.jobs, "Work on N files at a time (default: the processors available)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  command.add_flag("-q,--quiet", options.quiet, "Show no progress on standard error");
}

BatchReport::BatchReport(BatchFormat format, std::ostream& out, std::string suiteName, std::string listName)
    : format_(format), out_(out), suiteName_(std::move(suiteName)), listName_(std::move(listName)) {
  // listName_ is written without escaping, so it must need none in JSON.
  if (format_ == BatchFormat::JSON) {
    out_ << "{\n \"" << listName_ << "\": [";
  }
}

void BatchReport::add(BatchEntry&& entry) {
  failures_ += entry.outcome == BatchEntry::FAILED ? 1 : 0;
  errors_ += entry.outcome == BatchEntry::ERROR ? 1 : 0;
  switch (format_) {
    case BatchFormat::TEXT:
      out_ << entry.text;
      break;
    case BatchFormat::JSON:
      // The separator goes before each entry but the first, so no comma trails when the list ends.
      out_ << (entries_ == 0 ? "\n  " : ",\n  ") << jsonLine(entry.document);
      break;
    case BatchFormat::JSONL:
      out_ << jsonLine(entry.document) << '\n';
      break;
    case BatchFormat::JUNIT: {
      // Held back instead of written, because the counts stand in the opening tags above the
      // cases.
      cases_ += "  <testcase classname=\"" + xmlText(suiteName_) + "\" name=\"" + xmlOfShown(entry.name) + "\"";
      if (entry.outcome == BatchEntry::PASSED) {
        cases_ += "/>\n";
        break;
      }
      const std::string element = entry.outcome == BatchEntry::FAILED ? "failure" : "error";
      cases_ += ">\n   <" + element + " message=\"" + xmlOfShown(entry.message) + "\">" + xmlOfShown(entry.text) +
                "</" + element + ">\n  </testcase>\n";
      break;
    }
  }
  ++entries_;
}

void BatchReport::finish(const std::string& summary, const nlohmann::ordered_json& counts, bool interrupted) {
  nlohmann::ordered_json ending = counts;
  ending["interrupted"] = interrupted;
  ending["summary"] = summary;
  switch (format_) {
    case BatchFormat::TEXT:
      out_ << summary << '\n';
      break;
    case BatchFormat::JSON:
      // With no entries the bracket closes on its own line, giving [].
      out_ << (entries_ == 0 ? "],\n" : "\n ],\n") << " \"counts\": " << jsonLine(ending) << "\n}\n";
      break;
    case BatchFormat::JSONL:
      out_ << jsonLine(nlohmann::ordered_json{{"counts", ending}}) << '\n';
      break;
    case BatchFormat::JUNIT:
      out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" << entries_ << "\" failures=\""
           << failures_ << "\" errors=\"" << errors_ << "\">\n <testsuite name=\"" << xmlText(suiteName_)
           << "\" tests=\"" << entries_ << "\" failures=\"" << failures_ << "\" errors=\"" << errors_
           << "\" skipped=\"0\">\n  <properties>\n   <property name=\"summary\" value=\"" << xmlOfShown(summary)
           << "\"/>\n   <property name=\"interrupted\" value=\"" << (interrupted ? "true" : "false")
           << "\"/>\n  </properties>\n"
           << cases_ << " </testsuite>\n</testsuites>\n";
      break;
  }
}

FileProgress::FileProgress(std::ostream& err, std::string task, std::size_t total, bool shown)
    : err_(err), task_(std::move(task)), total_(total), shown_(shown), start_(Progress::steadySeconds()) {}

FileProgress::~FileProgress() { finish(); }

void FileProgress::update(std::size_t done, const std::string& figures) {
  if (!shown_) {
    return;
  }
  const double now = Progress::steadySeconds();
  const bool due = total_ > SHOWN_FROM || now - start_ >= Progress::FIRST_SHOWN_AFTER;
  // A negative lastShown_ means nothing has been drawn, so the first line need not wait for the
  // interval.
  if (!due || (lastShown_ >= 0 && now - lastShown_ < Progress::SHOWN_EVERY)) {
    return;
  }
  lastShown_ = now;
  std::string line = task_ + ": " + std::to_string(done) + " of " + std::to_string(total_) + " files";
  if (total_ > 0) {
    line += " (" + std::to_string(done * 100 / total_) + "%)";
  }
  line += figures.empty() ? "" : ", " + figures;
  const std::size_t length = line.size();
  // Spaces cover what a longer line before left behind: after 50 characters, a line of 45 gets 5.
  // The length kept is the one without padding.
  line.append(lineLength_ > length ? lineLength_ - length : 0, ' ');
  lineLength_ = length;
  err_ << '\r' << line << std::flush;
}

void FileProgress::finish() {
  // A length of 0 means no line is on the terminal, so the destructor's call after an explicit
  // finish() writes nothing.
  if (lineLength_ > 0) {
    err_ << '\r' << std::string(lineLength_, ' ') << '\r' << std::flush;
    lineLength_ = 0;
  }
  shown_ = false;
}

bool progressShown(const BatchOptions& options) { return !options.quiet && ::isatty(STDERR_FILENO) != 0; }

StopOnSignal::StopOnSignal() {
  // Zeroed flags leave SA_RESTART off, so a blocking system call can return early with EINTR when
  // a signal comes.
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  for (std::size_t s = 0; s < STOPPING_SIGNALS.size(); ++s) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(STOPPING_SIGNALS[s], nullptr, &previous_[s]) == 0 && previous_[s].sa_handler != SIG_IGN) {
      (void)::sigaction(STOPPING_SIGNALS[s], &action, nullptr);
    }
  }
}

StopOnSignal::~StopOnSignal() {
  for (std::size_t s = 0; s < STOPPING_SIGNALS.size(); ++s) {
    (void)::sigaction(STOPPING_SIGNALS[s], &previous_[s], nullptr);
  }
}

const std::atomic<bool>& StopOnSignal::stop() const { return stopRequested; }

bool StopOnSignal::stopped() const { return stopRequested.load(); }

void StopOnSignal::endLikeSignal(std::ostream& out) const {
  const int signal = stoppingSignal.load();
  if (signal == 0) {
    return;
  }
  // Ending by a signal runs no destructors and flushes no streams, so buffered output has to go
  // out first.
  out.flush();
  (void)std::signal(signal, SIG_DFL);
  // A blocked signal would only stay pending when raised, so it is unblocked in this thread first.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(signal);
}

}  // namespace co2tool
