// What co2dat check finds in a file: whether le_escreve_co2 will load it,
// and if not which statement fails, on which record and why; the report the
// utility prints; another framing the file is likely in, with the convert
// command that makes a copy the utility loads; and what the utility passes
// over silently. Never modifies the file and never opens a FIFO.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/export.h"
#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/foreign_file.h"
#include "findings/framing_finding.h"
#include "findings/framing_resolution.h"
#include "findings/wide_values.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

// The answer of a check, which is also co2dat check's status.
enum class Verdict {
  LOADS = 0,          // the utility will load the file (warnings or not)
  DOES_NOT_LOAD = 1,  // it will not
  CANNOT_LOOK = 2,    // the file cannot be looked at: CheckFindings::error says why
};

struct CO2DTA_API CheckFindings {
  std::string file;  // the path as given
  std::string kind;  // "regular file", "FIFO (named pipe)", ...; empty when it cannot be looked up
  // What the file is when it is not a record file; nothing is said of its
  // records then, the utility's verdict and report alone.
  std::optional<ForeignFile> foreign;
  Verdict verdict = Verdict::LOADS;
  std::string error;                   // for CANNOT_LOOK, without a prefix: "cannot open X: No such file or directory"
  bool predicted = false;              // the verdict is foretold without running the loader, as for a FIFO
  std::optional<LoadFailure> failure;  // the failing statement when the file does not load
  std::optional<std::int64_t> failureOffset;  // the byte where the failing record begins, when the map shows it
  std::string cause;                          // why it fails, in sentences
  std::string report;                         // the utility's report with the file as its co2.dat
  bool mapped = false;                        // the records were mapped: size and records hold
  std::int64_t size = 0;
  std::int64_t records = 0;  // whole records
  std::optional<FramingFinding> framing;
  WideValues wideValues;              // whether the records of the tables hold 64-bit values
  std::vector<std::string> warnings;  // what the utility passes over, and what makes the answer less sure

  // "le_escreve_co2 will load this file" or "... will not load ...".
  [[nodiscard]] std::string verdictText() const;
};

// Checks the file as co2dat check does; runs the utility's loader on it in-process.
CO2DTA_API CheckFindings checkFile(const std::filesystem::path& path);
// The same of a regular file already looked at through input, which is read
// from its start, with the utility's load of it.
CO2DTA_API CheckFindings checkFile(const std::filesystem::path& path, recfile::InputFile& input,
                                   const LoadResult& load);

}  // namespace co2dta::findings
