/*
 * Decides which framing a file is in by trying each known one and, where several read it whole,
 * comparing the values they give. resolveFraming gathers the trials and decide reduces them to
 * distinct readings: alike ones are grouped, those without values dropped, those with equal tables
 * merged. A single reading left is taken; among several, plausibleReading looks for the one whose
 * values stand out as sound. With no whole reading, a file that loads natively is still accepted,
 * and otherwise the failure lists how far each framing got. The text functions word the evidence
 * and trials for these messages and for callers.
 */
#include "findings/framing_resolution.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "co2dta/recfile/format.h"
#include "co2dta/tables/layout.h"
#include "findings/words.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

// The framings that read the whole file with the same values, and those values.
struct Reading {
  // Points into the trials of the decision being made, so that vector must not grow or be replaced
  // while readings are in use.
  const recfile::FramingTrial* trial;
  // The other framings of the group; the trial's own framing is not among them.
  std::vector<recfile::Framing> alike;
  // Empty until the values are needed, then kept so that later readings can be compared with its
  // tables.
  std::optional<LoadResult> load;
  FramingEvidence evidence;
};

// Compares bytes, not numbers: a NaN equals a NaN of the same bits, while 0.0 and -0.0 differ.
// Both spans are of the same table, so one size serves for both.
bool sameValues(const Co2TableSet& a, const Co2TableSet& b) {
  for (const TableInfo& table : CO2_TABLES) {
    const std::span<const float> x = tableValues(a, table);
    const std::span<const float> y = tableValues(b, table);
    if (std::memcmp(x.data(), y.data(), x.size_bytes()) != 0) {
      return false;
    }
  }
  return true;
}

// Loads at most once per reading. When the load fails, nothing is added to the tally and
// evidence.loads stays false.
void loadValues(const std::filesystem::path& file, Reading& reading) {
  if (reading.load) {
    return;
  }
  reading.load.emplace(load(file, reading.trial->framing));
  reading.evidence.framing = reading.trial->framing;
  reading.evidence.loads = static_cast<bool>(*reading.load);
  if (reading.evidence.loads) {
    for (const TableInfo& table : CO2_TABLES) {
      reading.evidence.tally.add(tableValues(reading.load->tables(), table));
    }
  }
}

// A reading without values counts as wholly implausible, which also avoids dividing by zero; 3
// implausible of 1,200 give 0.0025.
double implausibleShare(const FramingEvidence& evidence) {
  return evidence.tally.values == 0
             ? 1.0
             : static_cast<double>(evidence.tally.implausible) / static_cast<double>(evidence.tally.values);
}

// The reading whose values alone are plausible, by the rule of the header;
// nothing when there is none, or a reading that does not load holds no values
// to weigh against the others'.
std::optional<std::size_t> plausibleReading(const std::vector<Reading>& readings) {
  for (const Reading& reading : readings) {
    if (!reading.evidence.loads) {
      return std::nullopt;
    }
  }
  for (std::size_t r = 0; r < readings.size(); ++r) {
    // The two bounds do different work: the reading taken must be at or below this one, and each
    // other must reach the second. A rival that falls short of the second blocks the choice, even
    // if it is worse than the candidate.
    if (implausibleShare(readings[r].evidence) > MOST_IMPLAUSIBLE_TAKEN) {
      continue;
    }
    bool othersImplausible = true;
    for (std::size_t o = 0; o < readings.size(); ++o) {
      othersImplausible =
          othersImplausible && (o == r || implausibleShare(readings[o].evidence) >= LEAST_IMPLAUSIBLE_SET_ASIDE);
    }
    if (othersImplausible) {
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace

// The first entry gives the total and the later ones only their counts: "read as A, 3 of 1,200
// values are implausible; read as B, 900 are". The order of the evidence therefore matters, and
// decide puts the framing it took first.
std::string evidenceText(const std::vector<FramingEvidence>& evidence) {
  std::string text;
  for (std::size_t e = 0; e < evidence.size(); ++e) {
    const FramingEvidence& read = evidence[e];
    text += (e == 0 ? "read as " : "; read as ") + recfile::framingName(read.framing) + ", ";
    if (!read.loads) {
      text += "le_escreve_co2 does not load it";
    } else if (e == 0) {
      text += groupedCount(read.tally.implausible) + " of " + groupedCount(read.tally.values) +
              (read.tally.values == 1 ? " value is implausible" : " values are implausible");
    } else {
      text += groupedCount(read.tally.implausible) + (read.tally.implausible == 1 ? " is" : " are");
    }
  }
  return text;
}

namespace {

std::string namesText(const std::vector<Reading>& readings) {
  std::string names;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    names += (r == 0                     ? ""
              : r + 1 == readings.size() ? " or "
                                         : ", ") +
             recfile::framingName(readings[r].trial->framing);
  }
  return names;
}

// Code 0 says that no system error is behind the failure; diagnoseFraming relies on it to
// recognise a tie.
FramingResult cannotTell(const std::filesystem::path& file, std::string message) {
  return FramingResult(LoadFailure(0, file, std::move(message)));
}

}  // namespace

// Appended digit by digit: GCC 12 takes an insert into the string for an
// overlapping copy (-Wrestrict, a false positive of its inlining at -O3).
std::string groupedCount(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t d = 0; d < digits.size(); ++d) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one with 6 and one with
    // 3 left, giving 1,234,567. The test on d keeps 123456 from starting with a comma.
    if (d > 0 && (digits.size() - d) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[d];
  }
  return grouped;
}

std::string FramingDecision::evidenceText() const {
  // The namespace is spelled out because this member's name hides the free function.
  return ground == PLAUSIBLE_VALUES ? findings::evidenceText(evidence) : std::string();
}

std::string takenByValuesLine(std::string_view file, const FramingDecision& decision) {
  // An empty line tells the caller that the values played no part, so there is nothing to
  // announce.
  if (decision.ground != FramingDecision::PLAUSIBLE_VALUES) {
    return {};
  }
  return shownName(file) + " taken as " + recfile::framingName(decision.framing) +
         " by its values: " + decision.evidenceText();
}

std::string disagreementText(const recfile::RecordSummary& record, const recfile::Framing& framing) {
  return "the trailing length word of record " + std::to_string(record.ordinal) + " at byte " +
         std::to_string(record.firstDisagreementOffset) + " is " +
         wordText(record.foundTrailingWord, framing.wordBytes) + " where " +
         wordText(record.expectedTrailingWord, framing.wordBytes) + " belongs";
}

std::string trialText(const recfile::FramingTrial& trial) {
  if (trial.fits) {
    return plural(trial.records, "record") + " up to the end of the file";
  }
  // Ordinal 0 means no disagreeing record was found. A disagreement is reported ahead of where the
  // reading ended, as it names the exact byte.
  if (trial.disagreeing.ordinal != 0) {
    return disagreementText(trial.disagreeing, trial.framing);
  }
  // Without length words, only the file's size can be wrong, so the bytes held are set against
  // those the values need.
  if (trial.framing.raw()) {
    return "the file holds " + plural(trial.map.size, "byte") + ", not the " +
           std::to_string(CO2_VALUES * static_cast<std::int64_t>(recfile::VALUE_BYTES)) + " of " +
           std::to_string(CO2_VALUES) + " values";
  }
  return describeEnd(trial.map);
}

namespace {

// The decision from how the file reads in each of recfile::ALL_FRAMINGS, its trials.
FramingResult decide(const std::filesystem::path& file, FramingDecision decision, std::string_view option,
                     FramingWeighing* weighed) {
  const std::string name = shownName(file.native());
  std::vector<Reading> readings;
  for (const recfile::FramingTrial& trial : decision.trials) {
    if (!trial.fits) {
      continue;
    }
    bool placed = false;
    for (Reading& reading : readings) {
      // The first framing in the order of trials represents its group; later ones that read alike
      // are only noted as alike.
      if (reading.trial->readsAlike(trial)) {
        reading.alike.push_back(trial.framing);
        placed = true;
        break;
      }
    }
    if (!placed) {
      readings.push_back(Reading{&trial, {}, std::nullopt, {}});
    }
  }
  // Runs of zero bytes frame as empty records in every framing: no evidence
  // for one against a framing whose records hold values.
  const bool valuesRead = std::any_of(readings.begin(), readings.end(),
                                      [](const Reading& reading) { return reading.trial->payloadBytes > 0; });
  // Only if some reading holds values are the empty ones dropped; when none does, all stay and the
  // file remains ambiguous or has its single reading.
  if (valuesRead) {
    std::erase_if(readings, [](const Reading& reading) { return reading.trial->payloadBytes == 0; });
  }
  // Framed differently, the same file may still give the same values; only the values can say.
  if (readings.size() > 1) {
    std::vector<Reading> distinct;
    for (Reading& reading : readings) {
      loadValues(file, reading);
      bool placed = false;
      for (Reading& earlier : distinct) {
        // Readings that do not load have no tables to compare, so two of them stay separate.
        if (earlier.evidence.loads && reading.evidence.loads &&
            sameValues(earlier.load->tables(), reading.load->tables())) {
          // The merged reading's own framing goes in before its group, so that none of the
          // framings that gave these values is lost.
          earlier.alike.push_back(reading.trial->framing);
          earlier.alike.insert(earlier.alike.end(), reading.alike.begin(), reading.alike.end());
          placed = true;
          break;
        }
      }
      if (!placed) {
        distinct.push_back(std::move(reading));
      }
    }
    readings = std::move(distinct);
  }
  // Filled before the first return below, so the caller sees what was weighed whether the decision
  // succeeds or fails.
  if (weighed != nullptr) {
    for (const Reading& reading : readings) {
      weighed->candidates.push_back(reading.trial->framing);
      // A lone reading that was never loaded gives a candidate without evidence; diagnoseFraming
      // compares the two lengths to notice this.
      if (reading.load) {
        weighed->evidence.push_back(reading.evidence);
      }
    }
  }
  if (readings.empty()) {
    // Loading asks less than reading whole: a file with good tables and damage after them fits no
    // framing but can still load.
    const LoadResult native = load(file);
    if (native) {
      decision.ground = FramingDecision::NATIVE_LOADS;
      decision.framing = recfile::NATIVE_FRAMING;
      return FramingResult(std::move(decision));
    }
    // Copied so that the code and record of the load failure are kept while its message is
    // replaced.
    LoadFailure failure = native.failure();
    failure.message = name +
                      " reads whole in none of the framings co2dat knows, and le_escreve_co2 does not load it; how "
                      "far each framing reads it (" +
                      std::string(option) + " names one):";
    for (const recfile::FramingTrial& trial : decision.trials) {
      failure.message += "\n  " + recfile::framingName(trial.framing) + ": " + trialText(trial);
    }
    return FramingResult(std::move(failure));
  }
  if (readings.size() == 1) {
    decision.framing = readings.front().trial->framing;
    decision.alike = readings.front().alike;
    return FramingResult(std::move(decision));
  }
  std::vector<FramingEvidence> evidence;
  evidence.reserve(readings.size());
  for (const Reading& reading : readings) {
    evidence.push_back(reading.evidence);
  }
  const std::optional<std::size_t> taken = plausibleReading(readings);
  if (!taken) {
    // If one reading does not load, the values were not weighed against each other, and the
    // message does not cite them.
    const bool valued = std::all_of(evidence.begin(), evidence.end(), [](const auto& e) { return e.loads; });
    std::string message = name + " reads whole in more than one framing" +
                          (valued ? " with different values" : std::string()) + " (" + namesText(readings) + ")";
    message += valued ? ", and its values do not tell which is right: " + evidenceText(evidence) : std::string();
    message += "; name the one it is in with " + std::string(option) + ":";
    for (const Reading& reading : readings) {
      message += "\n  " + recfile::framingName(reading.trial->framing) + ": " + trialText(*reading.trial);
    }
    return cannotTell(file, std::move(message));
  }
  const auto first = evidence.begin() + static_cast<std::ptrdiff_t>(*taken);
  // Brings the taken reading to the front and keeps the others in order: with the third of A, B, C
  // taken, the list becomes C, A, B. The evidence is a separate copy, so taken still indexes
  // readings correctly below.
  std::rotate(evidence.begin(), first, first + 1);
  decision.ground = FramingDecision::PLAUSIBLE_VALUES;
  decision.framing = readings[*taken].trial->framing;
  decision.alike = readings[*taken].alike;
  decision.evidence = std::move(evidence);
  return FramingResult(std::move(decision));
}

}  // namespace

FramingResult resolveFraming(const std::filesystem::path& file, std::string_view option, FramingWeighing* weighed) {
  recfile::InputFile input(file);
  return resolveFraming(file, input, option, weighed);
}

FramingResult resolveFraming(const std::filesystem::path& file, recfile::InputFile& input, std::string_view option,
                             FramingWeighing* weighed) {
  const std::string name = shownName(file.native());
  if (input.status() == recfile::InputFile::NOT_REGULAR) {
    return FramingResult(LoadFailure(EINVAL, file, name + " is not a regular file"));
  }
  // Cleared so that an error left by an earlier call is not reported as this file's.
  errno = 0;
  std::FILE* stream = input.status() == recfile::InputFile::OPEN ? input.stream() : nullptr;
  const std::int64_t size = stream != nullptr ? input.streamSize() : -1;
  if (size < 0) {
    // The error kept by the input is used when opening failed; otherwise errno, or EIO when a
    // stream or size was refused without setting it.
    const int error = input.status() == recfile::InputFile::CANNOT_OPEN ? input.error() : (errno != 0 ? errno : EIO);
    return FramingResult(LoadFailure(error, file, "cannot open " + name + ": " + std::strerror(error)));
  }
  FramingDecision decision;
  decision.trials.reserve(recfile::ALL_FRAMINGS.size());
  for (const recfile::Framing& framing : recfile::ALL_FRAMINGS) {
    (void)::fseeko(stream, 0, SEEK_SET);
    decision.trials.push_back(recfile::tryFraming(stream, size, framing, CO2_RECORD_BYTES));
  }
  return decide(file, std::move(decision), option, weighed);
}

// Reuses trials the caller already made of this file. When none fits, they are discarded and the
// file is opened and tried afresh.
FramingResult resolveFraming(const std::filesystem::path& file, std::vector<recfile::FramingTrial> trials,
                             std::string_view option) {
  const bool anyFits =
      std::any_of(trials.begin(), trials.end(), [](const recfile::FramingTrial& trial) { return trial.fits; });
  if (!anyFits) {
    return resolveFraming(file, option);
  }
  FramingDecision decision;
  decision.trials = std::move(trials);
  return decide(file, std::move(decision), option, nullptr);
}

}  // namespace co2dta::findings
