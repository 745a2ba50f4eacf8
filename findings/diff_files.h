// Two table files read and compared as co2dat diff compares them, for every
// caller that compares a pair: the tool, which prints what the comparison
// finds, and the Python binding, which hands its document back. Nothing is
// printed here: what is said on the way and why a comparison failed come back
// as text, each a line without a prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "findings/byte_compare.h"
#include "findings/diff_document.h"
#include "findings/file_compare.h"
#include "findings/looked_load.h"
#include "recfile/sha256.h"

namespace co2dta::findings {

// What one comparison of two files asks: the files, the framing each is read
// in, the rules, and what is listed and shown.
struct DiffRequest {
  std::string a;
  std::string b;
  RuleOptions rules;
  bool all = false;
  bool valuesOnly = false;
  bool suggest = false;
  bool distribution = false;
  bool statistics = false;
  // With the listing: at most this many differing values of each table, and
  // the second, when given, in all.
  std::vector<std::uint64_t> maxListed;
  std::string framing = "native";  // of both files, unless one is named for A or B
  std::string framingA;
  std::string framingB;
};

// What of the comparison the request shows.
DiffShown shownOf(const DiffRequest& request);

// Why the loader would not open the file by the name as given; nothing when it would.
std::optional<std::string> nameRefusal(const std::string& file);

// One file looked at and loaded for the comparison.
struct ReadSide {
  DiffSide side;
  bool sameAsTwin = false;  // it holds the bytes of the side it was read beside

  // The bytes, when known to be the twin's.
  [[nodiscard]] std::optional<ByteComparison> bytesOfTwin() const {
    return sameAsTwin ? std::optional<ByteComparison>(ByteComparison{}) : std::nullopt;
  }
};

// Looks at and loads one file, named label (A or B) and shown as shownAs, in
// the framing of the name (auto's rule for auto). A failure when it cannot
// be opened or read, or is not a regular file or not a record file: its
// code the platform's error number where one says why, else EINVAL or 0
// (auto cannot tell). notes is told what is said on the way: the values'
// evidence when they decided auto's framing. twin, when given, is a side read
// already: a file that holds its bytes in its framing takes its map unwalked.
Result<ReadSide> readSide(std::string label, const std::string& file, const std::string& shownAs,
                          const std::string& framingName, std::vector<std::string>& notes,
                          const DiffSide* twin = nullptr);

// One of two files to compare as the look at it read it (its map as shape)
// and its load took it, named label (A or B).
DiffSide lookedSide(std::string label, const std::string& file, const LookedLoad& looked, FileShape shape);

// The same bytes, known from the digests of what the looks read; nothing when
// they differ, which a read tells where, or either was not digested.
std::optional<ByteComparison> bytesOfDigests(const recfile::FileDigest& a, const recfile::FileDigest& b);

// Compares what was read of the two files by the request's rules; knownBytes,
// when given, spares reading the bytes again. A failure when the rules cannot
// be resolved (resolveRules') or the bytes cannot be read.
Result<DiffReport> compareSides(const DiffSide& a, const DiffSide& b, const DiffRequest& request,
                                const std::optional<ByteComparison>& knownBytes);

// Both files read and compared.
struct ComparedFiles {
  DiffSide a;
  DiffSide b;
  DiffReport report;
};

// The files request.a and request.b read (shown as shownA and shownB) and
// compared: resolveRules' failure, before either file is read, readSide's
// for either, or compareSides'.
Result<ComparedFiles> diffFiles(const DiffRequest& request, const std::string& shownA, const std::string& shownB,
                                std::vector<std::string>& notes);

}  // namespace co2dta::findings
