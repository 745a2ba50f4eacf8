// Which framing a file is in, for every reader told "auto": the command
// line's --framing auto and convert --from auto, check's look at a file the
// utility does not read, the bindings and the xarray engine all take this one
// decision and its words.
//
// Structure decides first: the framings that read the whole file with agreeing
// length words are the candidates. Those that give the same values are one
// reading, named by the first in recfile::ALL_FRAMINGS. Readings with different
// values (the two byte orders of raw values always are) are told apart by their
// values: one is taken when at most MOST_IMPLAUSIBLE_TAKEN of its values are
// implausible (co2dta/recfile/plausible.h) and at least LEAST_IMPLAUSIBLE_SET_ASIDE of
// every other's are; otherwise the file is refused. A file that no framing
// reads whole is taken in the utility's framing when the utility loads it, and
// refused otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/export.h"
#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/plausible.h"
#include "co2dta/recfile/record_map.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

inline constexpr double MOST_IMPLAUSIBLE_TAKEN = 0.01;
inline constexpr double LEAST_IMPLAUSIBLE_SET_ASIDE = 0.05;

// The values the utility takes from the file read in a framing, and how many are implausible.
struct CO2DTA_API FramingEvidence {
  recfile::Framing framing;
  bool loads = false;  // read so the utility loads the file; no values otherwise
  recfile::ValueTally tally;
};

struct CO2DTA_API FramingDecision {
  enum Ground {
    ONE_READING,       // the framings that read the file whole give the same values
    PLAUSIBLE_VALUES,  // they give different values, and only this framing's are plausible
    NATIVE_LOADS,      // no framing reads it whole, and the utility loads it in its own
  };
  Ground ground = ONE_READING;
  recfile::Framing framing;
  std::vector<recfile::Framing> alike;  // the other framings that read the whole file with the same values
  // For PLAUSIBLE_VALUES: the framing taken first, then each other reading.
  std::vector<FramingEvidence> evidence;
  std::vector<recfile::FramingTrial> trials;  // how the file reads in each of recfile::ALL_FRAMINGS

  // What decided by the values, in words ("read as big-endian,raw, 0 of 9,900
  // values are implausible; read as raw, 8,674 are"); empty for the other grounds.
  [[nodiscard]] std::string evidenceText() const;
};

// The line that says the file was taken in the decision's framing by its
// values ("FILE taken as big-endian,raw by its values: ..."), its name made
// safe to show; empty for the other grounds.
CO2DTA_API std::string takenByValuesLine(std::string_view file, const FramingDecision& decision);

using FramingResult = Result<FramingDecision>;

// The framing the file is in, or why it cannot be told; the failure's message
// says why in a sentence (and a line for each framing it names), for callers
// to print after their own prefix, the option that names a framing spelt as
// the caller has it ("--framing", "framing="). Its code says what it is:
//   0                 the file was read, but which of several framings that
//                     read it whole it is in cannot be told;
//   the utility's     no framing reads it whole and le_escreve_co2 does not load
//   failure           it: the failure is the utility's own (statement, record,
//                     report), its message how far each framing reads;
//   below 200         the file cannot be looked at ("cannot open X: ...",
//                     EINVAL for "X is not a regular file").
// Never modifies the file.
// When weighed is given, it is told the candidates and their evidence (a
// framing for each reading of the file whole with values of its own, in the
// order of recfile::ALL_FRAMINGS), whatever the outcome.
struct CO2DTA_API FramingWeighing {
  std::vector<recfile::Framing> candidates;
  std::vector<FramingEvidence> evidence;  // where the values were weighed
};
CO2DTA_API FramingResult resolveFraming(const std::filesystem::path& file, std::string_view option,
                                        FramingWeighing* weighed = nullptr);
// The same of the file as the look at it opened it: its stream is read from
// its start and left where the reading ends.
CO2DTA_API FramingResult resolveFraming(const std::filesystem::path& file, recfile::InputFile& input,
                                        std::string_view option, FramingWeighing* weighed = nullptr);

// The same decision from the trials of each of recfile::ALL_FRAMINGS, in
// their order, as a pass that read the file found them: of the trials of the
// framings that read the file whole, every count a trial holds; of the
// others, only that they do not. When none reads it whole the file is looked
// at again, for the words of how far each framing reads it.
CO2DTA_API FramingResult resolveFraming(const std::filesystem::path& file, std::vector<recfile::FramingTrial> trials,
                                        std::string_view option);

// The evidence in words: "read as big-endian,raw, 0 of 9,900 values are
// implausible; read as raw, 8,674 are", the first reading in full.
CO2DTA_API std::string evidenceText(const std::vector<FramingEvidence>& evidence);

// How far the file reads in the trial's framing, in words: "26 records up to
// the end of the file", or where it stops and why.
CO2DTA_API std::string trialText(const recfile::FramingTrial& trial);

// Where the first of the record's disagreeing trailing words is, and what it holds.
CO2DTA_API std::string disagreementText(const recfile::RecordSummary& record, const recfile::Framing& framing);

// The count with a comma between each three digits: 9,900.
CO2DTA_API std::string groupedCount(std::uint64_t count);

}  // namespace co2dta::findings
