// co2dat convert: a record file rewritten in another framing, every value
// moved bit for bit.
#pragma once

#include <ostream>
#include <string>

namespace co2tool {

struct ConvertOptions {
  std::string input;
  std::string output;
  std::string from = "auto";  // a framing's name, or auto to find it from the whole file
  std::string to = "native";
  bool tablesOnly = false;     // only the values the utility takes from the first 26 records
  bool narrow = false;         // the input's values are 64-bit floats: write each rounded to the nearest 32-bit float
  bool allowOverflow = false;  // narrowing, a value beyond the range of 32-bit floats becomes an infinity
  bool force = false;          // replace a write-protected OUT, or one with other hard links
  bool progress = false;       // show the progress of long work on err
};

// Writes the input's records in the framing `to` into the output's temporary
// file (through OutputFile; for an output of - a scratch file), reads it back
// and compares every value with the input's, and only then replaces the
// output or copies it to out; says what it changed in one line on out (on
// err when the file goes to out), messages on err. Returns 0 when converted,
// 1 when the input is empty, cannot be read in its framing or written in the
// other, or the copy does not read back alike (the output is then left as it
// was), 2 for bad usage, an input that cannot be opened, or an output refused
// or not written.
int convertFile(const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace co2tool
