/*
 * Looks for another framing under which a file reads better than under the utility's own, and says
 * in words what it is and how to convert from it. diagnoseFraming tries the other framings on a
 * bounded number of records and keeps the one that reads the most, provided it beats the count the
 * caller obtained in the utility's framing. framingCause words what sets the winner apart.
 * adviseConversion then tries it on the file without that bound and runs the loader with it, to
 * choose the command to offer.
 */
#include "findings/framing_diagnosis.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "findings/words.h"
#include "recfile/input_file.h"
#include "tables/layout.h"

namespace co2dta::findings {
namespace {

constexpr std::int64_t LOADED_RECORDS = CO2_RECORDS;
// Other framings are tried on this many records at most: enough to be sure,
// bounded for a file of millions of records.
constexpr std::int64_t PROBE_RECORDS = 1000;

// What sets each named framing apart from the utility's.
struct NamedCause {
  recfile::Framing framing;
  std::string_view cause;
};

// Looked up by equality of the whole framing, so a framing that differs in one property gets the
// composed wording of framingCause instead.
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
  if (framing.raw()) {
    return std::string("it holds the values alone, without length words, ") + (big ? "big-endian" : "little-endian") +
           ": its bytes are exactly the values the utility takes, one record after another";
  }
  // No entry matched, so the cause is put together from the properties in which the framing
  // departs from the utility's.
  std::vector<std::string> parts;
  if (big) {
    parts.emplace_back("its length words are in the other byte order (big-endian), as its values are");
  }
  if (framing.wordBytes == 8) {
    parts.emplace_back("its length words are 8 bytes long instead of 4");
  }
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
    // Two parts are joined as a, and b; three as a, b, and c.
    cause += (p == 0 ? "" : p + 1 == parts.size() ? ", and " : ", ") + parts[p];
  }
  return cause;
}

// The name of the converted copy: beside the file, "-native" before its extension.
std::string copyName(const std::filesystem::path& path) {
  // data/co2.dat gives data/co2-native.dat. A name without an extension just gains the suffix, so
  // co2 gives co2-native.
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-native" + path.extension().string())).string();
}

// What converting the file from the framing gives: the command that makes a
// copy the utility loads, or why it does not.
void adviseConversion(const std::filesystem::path& path, std::FILE* stream, std::int64_t size,
                      FramingFinding& finding) {
  (void)std::fseek(stream, 0, SEEK_SET);
  // The earlier trial stopped at PROBE_RECORDS; this one is run without that limit, since damage
  // further on decides which command is offered.
  const recfile::FramingTrial whole = recfile::tryFraming(stream, size, finding.framing, CO2_RECORD_BYTES);
  // A separate question from the trial's: the load depends only on the records the utility reads,
  // while fits speaks for the file as a whole. Either can hold without the other.
  const LoadResult converted = load(path, finding.framing);
  const std::string command = "co2dat convert " + shellWord(path.string()) + " -o " + shellWord(copyName(path)) +
                              " --from " + recfile::framingName(finding.framing);
  if (converted && whole.fits) {
    finding.fixCommand = command;
    finding.text += "To fix it, make a copy in the utility's framing, which it loads:\n  " + command;
    return;
  }
  // The tables load but the file does not fit to its end, so only the tables are offered for
  // conversion.
  if (converted) {
    finding.fixCommand = command + " --tables-only";
    finding.text +=
        "To fix it, make a copy of its tables in the utility's framing, which it loads (read so, the rest of the "
        "file is damaged):\n  " +
        finding.fixCommand;
    return;
  }
  const LoadFailure& failure = converted.failure();
  // The record is named only when the failure belongs to one; numbers start at 1.
  const std::string loadFails =
      failure.headline() + (failure.record > 0 ? " (record " + std::to_string(failure.record) + ")" : "");
  // The command is shown here only when the file fits, and fixCommand stays empty in both cases
  // because no copy would load.
  finding.text += whole.fits ? "Converted, it would still not load: " + loadFails + "; the conversion:\n  " + command
                             : "Read so it is damaged as well, and co2dat convert cannot make a copy the utility "
                               "loads: " +
                                   loadFails;
}

}  // namespace

std::optional<FramingFinding> diagnoseFraming(const std::filesystem::path& path, const recfile::RecordMap& map,
                                              std::int64_t ours) {
  recfile::InputFile input(path);
  std::FILE* stream = input.stream();
  // A file that gives no stream cannot be tried, which leaves the framing unnamed.
  if (stream == nullptr) {
    return std::nullopt;
  }
  std::vector<recfile::FramingTrial> trials;
  // Points into trials, so trials has to be complete before best is set: a later push_back could
  // move the elements.
  const recfile::FramingTrial* best = nullptr;
  for (const recfile::Framing& other : recfile::ALL_FRAMINGS) {
    if (other == recfile::NATIVE_FRAMING) {
      continue;
    }
    (void)std::fseek(stream, 0, SEEK_SET);
    // The file is read from its start for every framing, and the limit keeps these repeated passes
    // short on a long file.
    trials.push_back(recfile::tryFraming(stream, map.size, other, CO2_RECORD_BYTES, PROBE_RECORDS));
  }
  for (const recfile::FramingTrial& trial : trials) {
    // Raw values have no length words that could disagree, so only an exact fit to the end counts
    // as evidence. With length words, 26 good records are enough even if the rest does not fit.
    const bool reads = trial.framing.raw() ? trial.fits : trial.fits || trial.records >= LOADED_RECORDS;
    // With the utility's words, negative lengths read every file of single sub-records as it does.
    const bool nativeWords = trial.framing.byteOrder == recfile::NATIVE_FRAMING.byteOrder &&
                             trial.framing.wordBytes == recfile::NATIVE_FRAMING.wordBytes;
    // More sub-records than records means that at least one record is really split: 30 records in
    // 40 sub-records count as distinct, 30 in 30 do not.
    const bool distinct = trial.framing.longRecords != recfile::LongRecords::NEGATIVE_LENGTHS || !nativeWords ||
                          trial.subrecords > trial.records;
    // Of framings reading as many records, the first in co2dat's order is kept.
    if (reads && distinct && trial.emptyRecords == 0 && trial.records > (best ? best->records : ours)) {
      // The count to beat is the caller's until a best exists, and then the best's own. With ours
      // at 3 and two trials reading 26 records each, the first is taken and the second, being no
      // greater, does not replace it.
      best = &trial;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> alikeNames;
  for (const recfile::FramingTrial& trial : trials) {
    // Addresses are compared to leave out the chosen trial itself, which would read alike with
    // itself.
    if (&trial != best && best->readsAlike(trial)) {
      alikeNames.push_back(recfile::framingName(trial.framing));
    }
  }
  std::string alike;
  for (std::size_t n = 0; n < alikeNames.size(); ++n) {
    alike += (n == 0 ? "" : n + 1 == alikeNames.size() ? " and " : ", ") + alikeNames[n];
  }
  FramingFinding finding{best->framing, {}, {}};
  finding.text = "The file is likely framed another way: " + framingCause(best->framing) + ". Read so, " +
                 (best->fits ? "all " : "its first ") + plural(best->records, "record") +
                 (best->fits ? " up to the end of the file" : "") + " have agreeing length words; read as " +
                 "the utility reads it, " +
                 (ours == 0 ? "not even the first does" : "only the first " + std::to_string(ours) + " do") + ".\n" +
                 (alike.empty() ? std::string()
                                : "It reads alike as " + alike + " too; " + recfile::framingName(best->framing) +
                                      " is named as it comes first in co2dat's order of framings.\n");
  // Comes last because it appends its advice to the text built above; it reads the stream again,
  // so input must still be alive here.
  adviseConversion(path, stream, map.size, finding);
  return finding;
}

}  // namespace co2dta::findings
