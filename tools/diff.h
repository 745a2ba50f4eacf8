// co2dat diff as a function, for the commands that show its findings.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace co2dat {

struct DiffOptions {
  std::string a;
  std::string b;
  // The rules under which two values agree (see table_compare.h).
  std::optional<double> absolute;
  std::optional<double> relative;
  std::optional<std::uint64_t> ulps;
  std::string nanPayload = "report";
  bool all = false;
  bool valuesOnly = false;
  std::string framing = "native";  // of both files, unless one is named for A or B
  std::string framingA;
  std::string framingB;
  std::string format = "text";

  [[nodiscard]] bool ignoreNanPayload() const { return nanPayload == "ignore"; }
  [[nodiscard]] bool toleranceGiven() const { return absolute || relative || ulps; }
};

// Adds diff's rule options (--abs, --rel, --ulp, --nan-payload) to the command.
void addDiffRuleOptions(CLI::App& command, DiffOptions& options);

// Compares the two files and writes what co2dat diff prints, in the options'
// format, on out; messages on err. Returns diff's status: 0 no differences,
// 1 differences or a file that does not load, 2 a file that cannot be opened or read.
int diffFiles(const DiffOptions& options, std::ostream& out, std::ostream& err);

}  // namespace co2dat
