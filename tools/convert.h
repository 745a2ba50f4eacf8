// co2dat convert: a record file rewritten in another framing, every value
// moved bit for bit.
#pragma once

#include <ostream>
#include <string>

namespace co2dat {

struct ConvertOptions {
  std::string input;
  std::string output;
  std::string from = "auto";  // a framing's name, or auto to find it from the whole file
  std::string to = "native";
  bool tablesOnly = false;  // only the values the utility takes from the first 26 records
  bool progress = false;    // show the progress of long work on err
};

// Writes the input's records in the framing `to` into the output (through
// recfile::ReplacingFile), reads the output back and compares every value
// with the input's; says what it changed in one line on out, messages on err.
// Returns 0 when converted, 1 when the input cannot be read in its framing or
// written in the other, or the output does not read back alike (it is then
// removed), 2 for bad usage or an input that cannot be opened.
int convertFile(const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace co2dat
