// co2dat diff of two directories: the files below each paired by their
// paths relative to it, every pair compared by diff's own rules on as many
// workers as asked, one line for each pair that differs, fails or cannot be
// read and each file only on one side, in sorted path order, and one
// summary last; with --suggest, the tolerances per table that make every
// pair pass.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/tables/layout.h"
#include "findings/file_tree.h"
#include "findings/table_compare.h"
#include "tools/commands/diff.h"
#include "tools/render/diff_report.h"
#include "tools/shared/batch.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::findings::PairedPaths;
using co2dta::findings::Suggestion;
using co2dta::findings::TreeFile;
using co2dta::findings::TreePath;

// How a path is counted: the kinds of a pair, then a file on one side only.
enum Count { IDENTICAL, WITHIN, DIFFERS, DOES_NOT_LOAD, CANNOT_BE_READ, ONLY_IN_A, ONLY_IN_B, COUNTS };

// Indexed by Count, so the words must stay in the enumerators' order. They open an entry's message
// and are the "outcome" of its JSON document.
constexpr std::array<const char*, COUNTS> COUNT_WORDS = {
    "identical", "within tolerances", "differs", "does not load", "cannot be read", "only in A", "only in B"};

// nlohmann::json's move constructor is noexcept; tidy sees a throw below it that cannot happen.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Decided {
  Count count = IDENTICAL;
  BatchEntry entry;
  std::vector<Suggestion> suggestions;
  bool valuesApart = false;
};

// Settles one path on a worker. It reads the shared options but writes only to the Decided it
// returns; diffTrees does the tallying when it takes the results in order. A path takes one of
// three ways: a file with an error, a file on one side only, or a pair handed to comparePair.
Decided decide(const TreePath& path, const DiffOptions& options, BatchFormat format) {
  Decided decided;
  BatchEntry& entry = decided.entry;
  entry.name = escaped(path.relative);
  std::string reason;
  const bool documents = format == BatchFormat::JSON || format == BatchFormat::JSONL;
  nlohmann::ordered_json diffDocument;
  // A's error is looked at before B's, and both before the test for a missing side. So a file that
  // has an error and no partner counts as "cannot be read", not as "only in A" or "only in B".
  const TreeFile* unreadable = path.a && !path.a->error.empty()   ? &*path.a
                               : path.b && !path.b->error.empty() ? &*path.b
                                                                  : nullptr;
  if (unreadable != nullptr) {
    decided.count = CANNOT_BE_READ;
    reason = unreadable->error;
  } else if (!path.b || !path.a) {
    decided.count = !path.b ? ONLY_IN_A : ONLY_IN_B;
  } else {
    // The shared options name the two directories, so each pair gets a copy that names its two
    // files.
    DiffOptions pair = options;
    pair.a = path.a->path;
    pair.b = path.b->path;
    // Asks for no more than the format shows. Once text or a document is wanted, comparePair gives
    // up its shortcut for files with the same bytes and runs the whole comparison, which costs
    // more on large trees.
    PairOutcome outcome =
        comparePair(pair, path.a->path, path.b->path, {format == BatchFormat::JUNIT, documents, options.suggest});
    // The cast holds because Count begins with the kinds of PairOutcome::Kind in the same order:
    // DIFFERS is 2 in both. A kind added to or moved in one enum needs the same change in the
    // other.
    decided.count = static_cast<Count>(outcome.kind);
    reason = std::move(outcome.reason);
    entry.text = std::move(outcome.text);
    diffDocument = std::move(outcome.document);
    decided.suggestions = std::move(outcome.suggestions);
    decided.valuesApart = outcome.valuesApart;
  }
  const std::string words = COUNT_WORDS[decided.count];
  // A file on one side only ends up FAILED like a pair that differs; ERROR is kept for what could
  // not be read.
  entry.outcome = decided.count == CANNOT_BE_READ                         ? BatchEntry::ERROR
                  : decided.count == IDENTICAL || decided.count == WITHIN ? BatchEntry::PASSED
                                                                          : BatchEntry::FAILED;
  entry.message = reason.empty() ? words : words + ": " + reason;
  // A path that never reached comparePair, or whose files could not be read, has no report in
  // words, so its message stands in for it.
  if (format == BatchFormat::JUNIT) {
    entry.text = entry.text.empty() ? entry.message + "\n" : entry.text;
  } else if (format == BatchFormat::TEXT) {
    // In text form a pair that passes leaves its entry's text empty unless --all is given.
    const bool listed = entry.outcome != BatchEntry::PASSED || options.all;
    entry.text = listed ? entry.name + ": " + entry.message + "\n" : "";
  }
  // The document carries the path as it is, not the escaped name shown in text. "reason" is null
  // when there is none, and "diff" stays null for a path that was not compared.
  if (documents) {
    entry.document = {{"path", path.relative},
                      {"outcome", words},
                      {"reason", reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(reason)},
                      {"diff", diffDocument}};
  }
  return decided;
}

// The tolerances, per table and for all, that make every pair pass, as lines.
std::string suggestionLines(const std::vector<Suggestion>& tables, std::int64_t withoutSuggestion) {
  std::string lines;
  Suggestion all;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    all = all.combined(tables[t]);
    const std::string name(co2dta::CO2_TABLES[t].name());
    const Suggestion& table = tables[t];
    if (table.passes && table.absolute == 0 && table.relative == 0 && table.ulps == 0) {
      continue;  // alike in every pair, bit for bit
    }
    lines += tables[t].passes ? name + ": every pair passes with " + suggestionText(tables[t]) + "\n"
                              : name + ": no tolerance makes every pair pass (" +
                                    plural(tables[t].withoutTolerance, "value") + " agree under none)\n";
  }
  if (lines.empty()) {
    lines = "Every table of every pair is alike, bit for bit.\n";
  }
  lines += all.passes ? "Every table of every pair passes with " + suggestionText(all) + ".\n"
                      : "No one tolerance makes every table of every pair pass.\n";
  if (withoutSuggestion > 0) {
    lines += "Pairs that pass under no tolerance (they do not load, cannot be read or differ apart from the values): " +
             std::to_string(withoutSuggestion) + ".\n";
  }
  return lines;
}

}  // namespace

// One walk over both trees feeds the workers, which run decide; the second callback takes their
// results in path order and alone changes the counts, the suggestions and the report. The summary,
// the JSON counts and the status are all worked out from those counts afterwards.
int diffTrees(const DiffOptions& options, const BatchOptions& batch, CommandRun& run, bool endOnSignal,
              std::vector<std::string>* relativePaths) {
  // Rules that cannot be resolved are bad usage, said once before any pair.
  if (!resolveRules(options.rules, "diff", run.err)) {
    return status::TROUBLE;
  }
  const BatchFormat format = batch.batchFormat();
  BatchReport report(format, run.out, "co2dat diff", "paths");
  std::array<std::int64_t, COUNTS> counts{};
  // Each table starts from a default Suggestion, the same that comparePair gives for a pair with
  // the same bytes, so such pairs ask for no tolerance.
  std::vector<Suggestion> suggestions(co2dta::CO2_TABLES.size());
  std::int64_t withoutSuggestion = 0;
  const StopOnSignal signals;
  const bool shown = progressShown(batch);
  std::size_t total = 0;
  // This walk uses up its own PairedPaths, hence the fresh one below for the comparison. Without a
  // progress line the condition fails at once and the trees are not walked twice.
  for (PairedPaths counted(options.a, options.b, batch.treeOptions()); shown && counted();) {
    ++total;  // for the progress line alone
  }
  FileProgress progress(run.err, "comparing", total, shown);
  std::size_t done = 0;
  PairedPaths paths(options.a, options.b, batch.treeOptions());
  (void)co2dta::findings::runInOrder<TreePath, Decided>(
      [&]() { return paths(); }, batch.workers(), [&](const TreePath& path) { return decide(path, options, format); },
      [&](const TreePath& treePath, Decided&& path) {
        if (relativePaths != nullptr) {
          relativePaths->push_back(treePath.relative);
        }
        ++counts[path.count];
        // The comparison relies on the enum's order: the kinds of a pair come first, up to
        // CANNOT_BE_READ, and files on one side only have no tolerance to suggest.
        if (path.count <= CANNOT_BE_READ && options.suggest) {
          // A pair that does not load or cannot be read brings no suggestions, so the sizes do not
          // match. A pair that differs apart from its values may bring them, but they would not
          // make it pass, so it is counted and not combined.
          if (path.suggestions.size() == suggestions.size() && !path.valuesApart) {
            for (std::size_t t = 0; t < suggestions.size(); ++t) {
              suggestions[t] = suggestions[t].combined(path.suggestions[t]);
            }
          } else {
            ++withoutSuggestion;
          }
        }
        report.add(std::move(path.entry));
        progress.update(++done, std::to_string(counts[DIFFERS] + counts[DOES_NOT_LOAD] + counts[CANNOT_BE_READ] +
                                               counts[ONLY_IN_A] + counts[ONLY_IN_B]) +
                                    " not alike");
      },
      signals.stop());
  progress.finish();
  const bool interrupted = signals.stopped();
  // Files on one side only are left out: with 6 identical, 1 within tolerances, 1 differing and 2
  // only in A, ten paths give 8 pairs.
  const std::int64_t pairs =
      counts[IDENTICAL] + counts[WITHIN] + counts[DIFFERS] + counts[DOES_NOT_LOAD] + counts[CANNOT_BE_READ];
  std::string summary = std::to_string(pairs) + " pairs: " + std::to_string(counts[IDENTICAL]) + " identical, " +
                        std::to_string(counts[WITHIN]) + " within tolerances, " + std::to_string(counts[DIFFERS]) +
                        " differ, " + std::to_string(counts[DOES_NOT_LOAD]) + " do not load; " +
                        std::to_string(counts[ONLY_IN_A]) + " only in A, " + std::to_string(counts[ONLY_IN_B]) +
                        " only in B";
  if (counts[CANNOT_BE_READ] > 0) {
    summary += "; " + std::to_string(counts[CANNOT_BE_READ]) + " cannot be read";
  }
  if (interrupted) {
    summary += " (interrupted: the paths after these not compared)";
  }
  nlohmann::ordered_json countsDocument = {
      {"pairs", pairs},
      {"identical", counts[IDENTICAL]},
      {"within_tolerances", counts[WITHIN]},
      {"differ", counts[DIFFERS]},
      {"do_not_load", counts[DOES_NOT_LOAD]},
      {"cannot_read", counts[CANNOT_BE_READ]},
      {"only_in_a", counts[ONLY_IN_A]},
      {"only_in_b", counts[ONLY_IN_B]},
  };
  if (options.suggest) {
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    for (std::size_t t = 0; t < suggestions.size(); ++t) {
      // A table that no tolerance makes pass gets null in place of the three numbers.
      const Suggestion& s = suggestions[t];
      tables[std::string(co2dta::CO2_TABLES[t].name())] =
          s.passes ? nlohmann::ordered_json{{"abs", s.absolute}, {"rel", s.relative}, {"ulp", s.ulps}}
                   : nlohmann::ordered_json();
    }
    countsDocument["suggestion"] = {{"tables", tables}, {"pairs_without", withoutSuggestion}};
    // Written before report.finish so that the summary remains the last line.
    if (format == BatchFormat::TEXT) {
      run.out << suggestionLines(suggestions, withoutSuggestion);
    }
  }
  report.finish(summary, countsDocument, interrupted);
  // Comes after report.finish, so an interrupted run still gets its summary and counts before the
  // process ends.
  if (endOnSignal) {
    signals.endLikeSignal(run.out);
  }
  // Trouble outranks a difference: one unreadable path among three that differ returns 2, not 1.
  // Pairs within tolerances do not raise the status.
  if (counts[CANNOT_BE_READ] > 0) {
    return status::TROUBLE;
  }
  return counts[DIFFERS] + counts[DOES_NOT_LOAD] + counts[ONLY_IN_A] + counts[ONLY_IN_B] > 0 ? status::NO : status::OK;
}

}  // namespace co2tool
