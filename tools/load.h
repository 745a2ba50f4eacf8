// Loading a file through the utility's own loader, as le_escreve_co2 loads co2.dat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace co2dat {

// The name field the loader is given for the path: the path, with "./" in
// front if it begins with a blank, padded with blanks to at least the
// loader's 180 characters. Nothing when the path ends in a blank, which the
// loader would trim and so open another file.
std::optional<std::string> loaderField(std::string_view path);

// How an in-process load ended.
struct LoadOutcome {
  bool loaded = false;
  std::string report;       // the fatal report, exactly as the utility writes it
  std::int32_t code = 0;    // its failure code
  std::string statement;    // the failing statement: OPEN, REWIND, unformatted read, CLOSE
  std::int64_t record = 0;  // the ordinal of the record being read (or records begun)
};

// Runs the loader on the field with a report sink of its own: a failure is
// kept instead of ending the process, and every unit is closed afterwards.
LoadOutcome loadCapturingReport(const std::string& field);

}  // namespace co2dat
