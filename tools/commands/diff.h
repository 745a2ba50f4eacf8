// co2dat diff: the comparison of two table files, for the commands that show it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "findings/diff_files.h"
#include "findings/looked_load.h"
#include "findings/table_compare.h"
#include "recfile/sha256.h"
#include "tools/render/diff_report.h"
#include "tools/shared/batch.h"
#include "tools/shared/command.h"
#include "tools/shared/compare_rules.h"

namespace co2tool {

// diff's request, with the form its answer is written in and the command its messages name.
struct DiffOptions : co2dta::findings::DiffRequest {
  std::string format = "text";
  std::string command = "diff";
};

// The comparison of the files A and B as diff --format json prints it;
// nothing, with a message on err, when a file cannot be opened or read or
// the rules cannot be resolved.
std::optional<nlohmann::ordered_json> diffDocument(const DiffOptions& options, std::ostream& err);

using co2dta::findings::lookedSide;

// What diff says of two files looked at: its report in words, and its JSON
// document with every differing value listed, from one comparison.
struct LookedDiff {
  std::string text;
  co2dta::findings::Document document;
  int status = 0;  // diff's: 0 no differences, 1 differences or a file that does not load
};

// The two files compared by the options' rules; the digests of what the looks
// read tell the same bytes apart without reading them again. Nothing, with a
// message on err, when the rules cannot be resolved or the bytes cannot be read.
std::optional<LookedDiff> diffLooked(const DiffOptions& options, const DiffSide& a, const DiffSide& b,
                                     const co2dta::recfile::FileDigest& digestA,
                                     const co2dta::recfile::FileDigest& digestB, std::ostream& err);

// One pair of files compared by diff's rules, as a comparison of trees counts it.
// nlohmann::json's move constructor is noexcept; tidy sees a throw below it that cannot happen.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct PairOutcome {
  enum Kind { IDENTICAL, WITHIN_TOLERANCES, DIFFERS, DOES_NOT_LOAD, CANNOT_BE_READ };
  Kind kind = IDENTICAL;
  std::string reason;               // one line: what differs, what fails, why it cannot be read; empty if alike
  std::string text;                 // diff's report in words, when asked for
  nlohmann::ordered_json document;  // diff's JSON document, when asked for; null when it cannot be read
  // Per table in the order of the records, the tolerances that make it pass,
  // when asked for and both files load.
  std::vector<co2dta::findings::Suggestion> suggestions;
  bool valuesApart = false;  // the files differ apart from the values, which no tolerance passes
};

struct PairWanted {
  bool text = false;
  bool document = false;
  bool suggestions = false;
};

// Compares the files options.a and options.b as diff does, named shownA and shownB.
PairOutcome comparePair(const DiffOptions& options, const std::string& shownA, const std::string& shownB,
                        const PairWanted& wanted);

// diff of two directories: every pair of files with the same path below
// each, compared by diff's rules, and the files only in one (diff_tree.cpp).
// Returns 2 when a pair cannot be read, else 1 when a pair differs, does
// not load or a file is unpaired, else 0. A signal stops the run between
// pairs and then ends the process as it would have, unless endOnSignal is
// false: a caller with files of its own to remove ends it (StopOnSignal).
// Each path's relative path, byte for byte, goes to relativePaths when given, in
// the order of the report's entries.
int diffTrees(const DiffOptions& options, const BatchOptions& batch, CommandRun& run, bool endOnSignal = true,
              std::vector<std::string>* relativePaths = nullptr);

}  // namespace co2tool
