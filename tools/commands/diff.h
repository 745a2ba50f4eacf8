// co2dat diff: the comparison of two table files, for the commands that show it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/shared/compare_rules.h"

namespace co2tool {

struct DiffOptions {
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
  std::string format = "text";
  std::string command = "diff";  // the command its messages name
};

// Compares the two files and writes what co2dat diff prints, in the options'
// format, on out; messages on err. Returns diff's status: 0 no differences,
// 1 differences or a file that does not load, 2 a file that cannot be opened
// or read, or rules that cannot be resolved.
int diffFiles(const DiffOptions& options, std::ostream& out, std::ostream& err);

// The comparison of the files A and B as diff --format json prints it;
// nothing, with a message on err, when a file cannot be opened or read or
// the rules cannot be resolved.
std::optional<nlohmann::ordered_json> diffDocument(const DiffOptions& options, std::ostream& err);

}  // namespace co2tool
