/*
 * Finds another framing that explains a file the utility reads only in part, and words the finding
 * with its conversion command. diagnoseFraming asks resolveFraming first: framings that tie on
 * their values end in undecided, and a framing that reads the whole file is taken as it is.
 * Failing both, the other framings are probed for one that gets further than the caller's count.
 * framingCause then describes the winner and adviseConversion appends what converting gives. All
 * trials share one stream, so each is preceded by a seek to its start.
 */
#include "findings/framing_diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "co2dta/tables/layout.h"
#include "findings/framing_resolution.h"
#include "findings/words.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

// The least a partial reading must reach in the probe; a framing that stops earlier is passed over
// even if it gets further than the utility's.
constexpr std::int64_t LOADED_RECORDS = CO2_RECORDS;
// Other framings are tried on this many records at most: enough to be sure,
// bounded for a file of millions of records.
constexpr std::int64_t PROBE_RECORDS = 1000;

// What sets each named framing apart from the utility's.
struct NamedCause {
  recfile::Framing framing;
  std::string_view cause;
};

// Matched on the whole framing, so an entry serves one exact combination; framingCause assembles
// the sentence for the others from parts.
constexpr NamedCause NAMED_CAUSES[] = {
    {recfile::SWAPPED_FRAMING,
     "its length words are in the other byte order (big-endian): it was written on a big-endian machine or with byte "
     "swapping, and its values are then big-endian too"},
    {recfile::EIGHT_BYTE_FRAMING, "its length words are 8 bytes long instead of 4"},
    {recfile::SWAPPED_EIGHT_BYTE_FRAMING,
     "its length words are 8 bytes long instead of 4 and in the other byte order (big-endian), as its values are"},
    {recfile::NEGATIVE_FRAMING,
     "its records are split into sub-records whose length words are stored as negative numbers (another convention "
     "for long records), which this framing reads as enormous lengths"},
    {recfile::RAW_FRAMING,
     "it holds the values alone, without length words: its bytes are exactly the values the utility takes, one "
     "record after another"},
};

// What sets the framing apart from the utility's, in words.
std::string framingCause(const recfile::Framing& framing) {
  for (const NamedCause& named : NAMED_CAUSES) {
    if (named.framing == framing) {
      return std::string(named.cause);
    }
  }
  const bool big = framing.byteOrder == recfile::ByteOrder::BIG;
  // Handled before the parts below, which all speak of length words; a raw framing has none, so
  // only its byte order is left to tell.
  if (framing.raw()) {
    return std::string("it holds the values alone, without length words, ") + (big ? "big-endian" : "little-endian") +
           ": its bytes are exactly the values the utility takes, one record after another";
  }
  std::vector<std::string> parts;
  if (big) {
    parts.emplace_back("its length words are in the other byte order (big-endian), as its values are");
  }
  if (framing.wordBytes == 8) {
    parts.emplace_back("its length words are 8 bytes long instead of 4");
  }
  // With 4-byte words the continuation bit adds no part, and with 8-byte words the absence of
  // sub-records adds none. The parts could thus stay empty for the utility's own framing, which
  // diagnoseFraming never passes.
  switch (framing.longRecords) {
    case recfile::LongRecords::CONTINUATION_BIT:
      if (framing.wordBytes == 8) {
        parts.emplace_back("its records are split into sub-records, bit 63 of a leading word continuing a record");
      }
      break;
    case recfile::LongRecords::NEGATIVE_LENGTHS:
      parts.emplace_back(
          "its records are split into sub-records whose length words are stored as negative numbers (another "
          "convention for long records)");
      break;
    case recfile::LongRecords::NONE:
      if (framing.wordBytes == 4) {
        parts.emplace_back("its length words state a record's whole length, bit 31 included, in one sub-record");
      }
      break;
  }
  std::string cause;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Two parts join as "A, and B", three as "A, B, and C".
    cause += (p == 0 ? "" : p + 1 == parts.size() ? ", and " : ", ") + parts[p];
  }
  return cause;
}

// The name of the converted copy: beside the file, "-native" before its extension.
std::string copyName(const std::filesystem::path& path) {
  // Only the last extension is split off: runs/co2.v2.dat becomes runs/co2.v2-native.dat. A name
  // that merely starts with a dot is all stem, so .co2 becomes .co2-native.
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-native" + path.extension().string())).string();
}

// What converting the file from the framing gives: the command that makes a
// copy the utility loads, or why it does not.
void adviseConversion(const std::filesystem::path& path, std::FILE* stream, std::int64_t size,
                      const recfile::Framing& framing, FramingFinding& finding) {
  (void)std::fseek(stream, 0, SEEK_SET);
  // Tried again without the probe's record limit, because whether the framing reads the file to
  // its end decides between a plain conversion and one of the tables only.
  const recfile::FramingTrial whole = recfile::tryFraming(stream, size, framing, CO2_RECORD_BYTES);
  const LoadResult converted = load(path, framing);
  const std::string command = "co2dat convert " + shellWord(path.string()) + " -o " + shellWord(copyName(path)) +
                              " --from " + recfile::framingName(framing);
  // Loading and fitting are separate questions with four outcomes. Both hold: the plain command.
  // It loads but does not fit: the command with --tables-only. It fits but does not load: the
  // command appears in the text, while fixCommand stays empty. Neither: no command at all.
  if (converted && whole.fits) {
    finding.fixCommand = command;
    finding.text += "To fix it, make a copy in the utility's framing, which it loads:\n  " + command;
    return;
  }
  if (converted) {
    finding.fixCommand = command + " --tables-only";
    finding.text +=
        "To fix it, make a copy of its tables in the utility's framing, which it loads (read so, the rest of the "
        "file is damaged):\n  " +
        finding.fixCommand;
    return;
  }
  const LoadFailure& failure = converted.failure();
  // A record number of 0 means the failure belongs to no particular record, so none is named.
  const std::string loadFails =
      failure.headline() + (failure.record > 0 ? " (record " + std::to_string(failure.record) + ")" : "");
  finding.text += whole.fits ? "Converted, it would still not load: " + loadFails + "; the conversion:\n  " + command
                             : "Read so it is damaged as well, and co2dat convert cannot make a copy the utility "
                               "loads: " +
                                   loadFails;
}

// Joins names with commas and puts last before the final one: three names with " or " give "a, b
// or c". A single name stands alone, and no names give an empty string, which diagnoseFraming
// tests to leave out its sentence on alike framings.
std::string listed(const std::vector<std::string>& names, std::string_view last) {
  std::string text;
  for (std::size_t n = 0; n < names.size(); ++n) {
    text += (n == 0 ? "" : n + 1 == names.size() ? std::string(last) : ", ") + names[n];
  }
  return text;
}

// The finding for a file that reads whole in framings that give different
// values the values cannot tell apart: no fix, for none is known to give the
// right values.
FramingFinding undecided(const FramingWeighing& weighed) {
  // The framing member is left unset and fixCommand empty, which is how a reader of the finding
  // tells a tie from a named framing.
  FramingFinding finding;
  finding.candidates = weighed.candidates;
  finding.evidence = weighed.evidence;
  std::vector<std::string> names;
  for (const recfile::Framing& framing : weighed.candidates) {
    names.push_back(recfile::framingName(framing));
  }
  finding.text =
      "The file reads whole as " + listed(names, " and as ") +
      ", with different values, and the values do not tell which is right: " + evidenceText(weighed.evidence) +
      ". Which it is in only its maker knows; co2dat convert --from " + listed(names, " or ") +
      " then makes a copy the utility loads.\n";
  return finding;
}

}  // namespace

std::optional<FramingFinding> diagnoseFraming(const std::filesystem::path& path, recfile::InputFile& input,
                                              const recfile::RecordMap& map, std::int64_t ours) {
  std::FILE* stream = input.stream();
  if (stream == nullptr) {
    return std::nullopt;
  }
  FramingWeighing weighed;
  // The resolver fills weighed even when it fails, so a tie can be reported from the candidates
  // and evidence instead of its message.
  const FramingResult resolved = resolveFraming(path, input, "--from", &weighed);
  // Readings without values (runs of zero bytes, records too short) are no
  // framing to name; readings whose values cannot be told apart are.
  const bool valuesWeighed =
      weighed.evidence.size() == weighed.candidates.size() &&
      std::all_of(weighed.evidence.begin(), weighed.evidence.end(), [](const auto& read) { return read.loads; });
  // Code 0 marks the resolver's answer that it cannot tell, whereas a file that cannot be opened
  // carries an error number. The count of candidates is needed too, since two empty lists would
  // pass valuesWeighed.
  if (!resolved && resolved.failure().code == 0 && weighed.candidates.size() > 1 && valuesWeighed) {
    return undecided(weighed);
  }
  // A framing that reads the whole file is the resolver's to name; one that
  // reads clearly further than the utility's framing, though not to the end,
  // is looked for among the others.
  const FramingDecision* decision = resolved ? &resolved.value() : nullptr;
  // NATIVE_LOADS means that no framing read the file whole, so it does not count here, and neither
  // does the utility's own framing; in both cases the probe below runs.
  const bool wholeElsewhere = decision != nullptr && decision->ground != FramingDecision::NATIVE_LOADS &&
                              decision->framing != recfile::NATIVE_FRAMING;
  std::vector<recfile::FramingTrial> trials;
  // Points into the resolver's trials or into the vector above. Both live to the end of the
  // function, and the vector is filled completely before an address in it is taken.
  const recfile::FramingTrial* best = nullptr;
  if (wholeElsewhere) {
    // The search cannot come up empty: on this path the decision's framing was copied from one of
    // its trials.
    best = &*std::find_if(decision->trials.begin(), decision->trials.end(),
                          [&](const recfile::FramingTrial& trial) { return trial.framing == decision->framing; });
  } else {
    for (const recfile::Framing& other : recfile::ALL_FRAMINGS) {
      if (other == recfile::NATIVE_FRAMING) {
        continue;
      }
      (void)std::fseek(stream, 0, SEEK_SET);
      trials.push_back(recfile::tryFraming(stream, map.size, other, CO2_RECORD_BYTES, PROBE_RECORDS));
    }
  }
  for (const recfile::FramingTrial& trial : trials) {
    // A raw framing has no length words whose agreement could count as evidence, and a trial that
    // fits is left to the resolver.
    const bool reads = !trial.framing.raw() && !trial.fits && trial.records >= LOADED_RECORDS;
    // With the utility's words, negative lengths read every file of single sub-records as it does.
    const bool nativeWords = trial.framing.byteOrder == recfile::NATIVE_FRAMING.byteOrder &&
                             trial.framing.wordBytes == recfile::NATIVE_FRAMING.wordBytes;
    // With the utility's byte order and word size, 70 records in 70 sub-records say nothing for
    // negative lengths; 70 records in 75 sub-records do, as at least one record is split.
    const bool distinct = trial.framing.longRecords != recfile::LongRecords::NEGATIVE_LENGTHS || !nativeWords ||
                          trial.subrecords > trial.records;
    // Of framings reading as many records, the first in co2dat's order is kept.
    if (reads && distinct && trial.emptyRecords == 0 && trial.records > (best ? best->records : ours)) {
      best = &trial;
    }
  }
  // A reading of the whole file is kept even when it has no more records than ours. Empty records
  // rule out either sort of reading, and a whole one rejected here is not replaced by a probed
  // one.
  if (best == nullptr || best->emptyRecords != 0 || (!wholeElsewhere && best->records <= ours)) {
    return std::nullopt;
  }
  // Only the resolver compares framings for equal readings, so a probed framing has no alike names
  // and the sentence about them is dropped.
  std::vector<std::string> alikeNames;
  if (wholeElsewhere) {
    for (const recfile::Framing& framing : decision->alike) {
      alikeNames.push_back(recfile::framingName(framing));
    }
  }
  const std::string alike = listed(alikeNames, " and ");
  FramingFinding finding;
  finding.framing = best->framing;
  finding.candidates = weighed.candidates;
  const bool byValues = wholeElsewhere && decision->ground == FramingDecision::PLAUSIBLE_VALUES;
  if (byValues) {
    finding.evidence = decision->evidence;
  }
  const bool fits = best->fits;
  const std::int64_t records = best->records;
  // Gives, for 70 records, "its 70 records are the whole file" when raw, "all 70 records up to the
  // end of the file have agreeing length words" when it fits, and "its first 70 records have
  // agreeing length words" otherwise.
  const std::string readSo = best->framing.raw()
                                 ? "its " + plural(records, "record") + " are the whole file"
                                 : std::string(fits ? "all " : "its first ") + plural(records, "record") +
                                       (fits ? " up to the end of the file" : "") + " have agreeing length words";
  // Each optional sentence ends with its own newline, so whichever are present, the advice
  // appended later starts on a fresh line.
  finding.text = "The file is likely framed another way: " + framingCause(best->framing) + ". Read so, " + readSo +
                 "; read as the utility reads it, " +
                 (ours == 0 ? "not even the first does" : "only the first " + std::to_string(ours) + " do") + ".\n" +
                 (alike.empty() ? std::string()
                                : "It reads alike as " + alike + " too; " + recfile::framingName(best->framing) +
                                      " is named as it comes first in co2dat's order of framings.\n") +
                 (byValues ? "It reads whole in another framing too, with other values; its values tell which is "
                             "right: " +
                                 decision->evidenceText() + ".\n"
                           : std::string());
  // Must follow the assignment of text above, which would otherwise overwrite the advice this
  // appends.
  adviseConversion(path, stream, map.size, best->framing, finding);
  return finding;
}

}  // namespace co2dta::findings
