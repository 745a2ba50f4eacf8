// Whether a file's records hold 64-bit values where the utility takes 32-bit
// ones: it loads such a file, taking the halves of doubles as its values, and
// nothing in the framing says so. Each record of the tables exactly twice the
// bytes the utility takes, all of it ordinary numbers read as 64-bit floats
// (recfile/plausible.h), is what says so.
#pragma once

#include <filesystem>
#include <string>

#include "co2dta/export.h"
#include "recfile/framing.h"
#include "recfile/plausible.h"

namespace co2dta::findings {

struct WideValues {
  bool wide = false;              // the values look like 64-bit floats
  recfile::ValueTally asDoubles;  // the records of the tables read as 64-bit floats, when each is twice its size
  // Empty unless wide: what it looks like, in words that begin "the values
  // look like 64-bit floats: ...", without a full stop;
  std::string what;
  // that in sentences, with what the utility takes and the command that
  // writes the 32-bit file on a line of its own after two blanks;
  std::string text;
  std::string command;  // and the command: co2dat convert ... --narrow
};

// Reads the 26 records of the tables of the regular file in the framing.
CO2DTA_API WideValues lookForWideValues(const std::filesystem::path& path,
                                        const recfile::Framing& framing = recfile::NATIVE_FRAMING);

}  // namespace co2dta::findings
