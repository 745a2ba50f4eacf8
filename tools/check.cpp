/*
 * Runs the utility's own loader on a file and reports whether it loads, with the reason if it does
 * not. The verdict and the exit status come from the load, except for files that cannot be opened
 * or named, which are turned away as trouble. For a regular file a second pass maps the records
 * into FileFacts, which the explanation of a failure, the warnings and the framing diagnosis then
 * read. When the load or the map looks suspicious, other framings are tried, and the best one
 * yields a convert command or the reason why converting would not help.
 */
#include "tools/check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "loader/co2_loader.h"
#include "loader/load.h"
#include "recfile/framing.h"
#include "recfile/record_map.h"
#include "recfile/unit_table.h"
#include "tables/layout.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/text.h"

namespace co2dat {
namespace {

using recfile::CutPlace;
using recfile::MapEnd;
using recfile::RecordSummary;

// Records are numbered from 1, so this is also the number of the last record the utility reads.
constexpr int LOADED_RECORDS = co2dta::CO2_RECORDS;
const std::string LOADED_RECORDS_TEXT = std::to_string(LOADED_RECORDS);
// Other framings are tried on this many records at most: enough to be sure,
// bounded for a file of millions of records.
constexpr std::int64_t PROBE_RECORDS = 1000;

// What the map of the file showed, with the records the utility reads kept.
struct FileFacts {
  // Stays false for a file that is not regular, and when the mapping does not succeed.
  // explainFailure then has only the error code to go by for a failed read.
  bool mapped = false;
  recfile::RecordMap map;
  // Record r sits at index r - 1. A cut record has no entry here; it is described by the end of
  // the map instead.
  std::vector<RecordSummary> loaded;  // records 1..26, as many as there are
  std::int64_t goodFromStart = 0;     // whole records from the start whose trailing words agree
  // Once set it stays set, which freezes goodFromStart.
  bool disagreementSeen = false;
  std::int64_t laterDisagreeing = 0;  // records after the 26th whose trailing words disagree
};

// Only records the utility reads belong to a table, so the range is tested before the table is
// looked up; later records get the bare number.
std::string recordName(std::int64_t record) {
  std::string name = "record " + std::to_string(record);
  if (record >= 1 && record <= LOADED_RECORDS) {
    name += " (" + std::string(co2dta::tableOfRecord(static_cast<int>(record)).name()) + ")";
  }
  return name;
}

// A value takes 4 bytes: 156 bytes are 39 values, while 154 bytes are 38 whole values and 2 bytes
// over. In the uneven case the byte count leads, since no whole number of values describes the
// record.
std::string bytesAsValues(std::int64_t bytes) {
  if (bytes == 0) {
    return "no values (it is empty)";
  }
  const std::int64_t values = bytes / 4;
  const std::int64_t rest = bytes % 4;
  if (rest == 0) {
    return plural(values, "value") + " (" + std::to_string(bytes) + " bytes)";
  }
  return plural(bytes, "byte") + " (" + plural(values, "whole value") + " and " + plural(rest, "byte") + ")";
}

// The record must be one the utility reads, 1 to 26, because the number goes to the table lookup
// without a check.
int valuesTakenFrom(std::int64_t record) { return co2dta::tableOfRecord(static_cast<int>(record)).size(); }

std::string takenText(std::int64_t record) {
  const int values = valuesTakenFrom(record);
  return plural(values, "value") + " (" + std::to_string(values * 4) + " bytes)";
}

// The callback sees one record at a time and keeps summaries of the first 26 alone, so memory
// stays small for a file of millions of records.
FileFacts mapFile(const std::filesystem::path& path) {
  FileFacts facts;
  const recfile::MapFileResult result = recfile::mapRecordFile(path, [&](const RecordSummary& record) {
    if (record.ordinal <= LOADED_RECORDS) {
      facts.loaded.push_back(record);
    }
    if (!record.trailingWordsAgree()) {
      facts.disagreementSeen = true;
      if (record.ordinal > LOADED_RECORDS) {
        ++facts.laterDisagreeing;
      }
    }
    // Advances only until the first disagreement. If records 1 to 3 agree, 4 does not and 5 does,
    // the result stays 3. The flag must be updated above before this test, or the disagreeing
    // record itself would be counted.
    if (!facts.disagreementSeen) {
      facts.goodFromStart = record.ordinal;
    }
  });
  facts.mapped = result.status == recfile::MapFileResult::MAPPED;
  facts.map = result.map;
  return facts;
}

// Why the load fails, from the failing statement and the map of the file.
std::string explainFailure(const co2dta::LoadFailure& load, const FileFacts& facts, const std::string& name) {
  // The cases narrow step by step: first the statement that failed, then the kind of error code,
  // then what the map shows at this record. Each branch relies on the earlier ones having
  // returned, so their order matters.
  const std::int64_t r = load.record;
  const MapEnd& end = facts.map.end;
  if (load.statement == recfile::REWIND_STATEMENT) {
    return "The utility cannot reposition " + name + " (" + std::strerror(load.code) +
           "): it is not a regular file that can be rewound, such as a FIFO or a terminal; the load fails at its "
           "first rewind.";
  }
  if (load.statement == recfile::CLOSE_STATEMENT) {
    return "All " + LOADED_RECORDS_TEXT + " records read, but closing " + name + " fails: " + std::strerror(load.code) +
           ".";
  }
  if (load.statement != recfile::READ_STATEMENT) {
    return "The utility's " + load.statement + " statement fails.";
  }
  // Codes below this bound are system errno values, which strerror can name. Those from the bound
  // up belong to the I/O layer and need ioErrorText.
  if (load.code < diag::FIRST_LAYER_CODE) {
    if (load.code == EISDIR) {
      return name + " is a directory; the utility fails at its first read.";
    }
    return "Reading " + recordName(r) + " fails: " + std::strerror(load.code) + ".";
  }
  // Without a map there are no offsets or sizes to quote, so the text of the code is all that can
  // be said.
  if (!facts.mapped) {
    return "Reading " + recordName(r) + " fails: " + std::string(diag::ioErrorText(load.code)) + ".";
  }
  // The offset is known here only if the record is whole; otherwise the string stays empty and the
  // sentence reads on without it.
  const std::string offset = r - 1 < static_cast<std::int64_t>(facts.loaded.size())
                                 ? " at byte " + std::to_string(facts.loaded[static_cast<std::size_t>(r - 1)].offset)
                                 : std::string();
  if (load.code == diag::READ_PAST_END_OF_RECORD) {
    if (r - 1 < static_cast<std::int64_t>(facts.loaded.size())) {
      const RecordSummary& record = facts.loaded[static_cast<std::size_t>(r - 1)];
      std::string text = capitalised(recordName(r)) + offset + " holds " + bytesAsValues(record.payloadBytes);
      if (record.subrecords > 1) {
        text += " in " + plural(record.subrecords, "sub-record");
      }
      return text + ", but the utility takes " + takenText(r) + " from it: the record is too short.";
    }
    // The record is both too short and cut. The length it claims is already below what the utility
    // takes, so the shortness is given as the reason and the cut only as an addition.
    if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
      return capitalised(recordName(r)) + " at byte " + std::to_string(end.offset) + " claims " +
             bytesAsValues(end.claimedBytes) + ", fewer than the " + takenText(r) +
             " the utility takes from it; the file also ends inside it.";
    }
    // Reached when the map has neither a whole nor a cut record of this number, so no sizes are
    // given.
    return capitalised(recordName(r)) + " holds fewer values than the " + takenText(r) + " the utility takes.";
  }
  // The end of the file: the record is missing or cut.
  if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
    // What the utility takes, in bytes, to compare with the payload present. The three cases below
    // separate a cut after the needed values from one inside them.
    const std::int64_t taken = std::int64_t{valuesTakenFrom(r)} * 4;
    const std::string cut =
        capitalised(recordName(r)) + " at byte " + std::to_string(end.offset) + " is cut: " + describeCut(facts.map);
    // For example, with 156 bytes to take and all 156 present, the read still fails, because
    // finishing the record requires its trailing length word.
    if (end.cutPayloadPresent >= taken && end.cutPlace == CutPlace::TRAILING_WORD) {
      return cut + ". The utility takes its " + takenText(r) +
             ", which are there, then reads the trailing length word and meets the end of the file.";
    }
    // The needed values are present, but the cut lies somewhere other than the trailing word, so
    // the message says only that the record continues.
    if (end.cutPayloadPresent >= taken) {
      return cut + ". The utility takes its " + takenText(r) +
             ", which are there, but the record goes on past the end of the file.";
    }
    return cut + ". The utility takes " + takenText(r) + " from it; only " + plural(end.cutPayloadPresent, "byte") +
           " of its payload are there.";
  }
  const std::string missing = capitalised(recordName(r)) + " is missing: ";
  // A cut in one record can surface at the next. If record 5 is cut after its needed values,
  // reading 5 succeeds and the load stops at record 6, so the message has to point back to the
  // cut.
  if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r - 1) {
    return missing + describeEnd(facts.map) +
           ". The utility takes its values, which are there, passes over the rest, "
           "and then finds no record " +
           std::to_string(r) + ".";
  }
  // An empty file gets its own sentence, since calling record 1 missing would hide the simpler
  // fact.
  if (r == 1 && facts.map.size == 0) {
    return "The file is empty; the utility reads " + LOADED_RECORDS_TEXT + " records from it.";
  }
  return missing + describeEnd(facts.map) + ". The utility reads " + LOADED_RECORDS_TEXT + " records; the file holds " +
         std::to_string(facts.map.records) + ".";
}

// Collects what the utility ignores without failing, in file order: the records it reads, then
// those after them, then the end of the file.
void warnAboutPassedOver(const FileFacts& facts, bool loaded, std::vector<std::string>& warnings) {
  for (const RecordSummary& record : facts.loaded) {
    const std::int64_t taken = std::int64_t{valuesTakenFrom(record.ordinal)} * 4;
    // Only longer records matter here. One that is too short makes the load fail, and
    // explainFailure reports it.
    if (record.payloadBytes > taken) {
      warnings.push_back(capitalised(recordName(record.ordinal)) + " at byte " + std::to_string(record.offset) +
                         " holds " + bytesAsValues(record.payloadBytes) + "; the utility takes the first " +
                         takenText(record.ordinal) + " and passes over the rest.");
    }
    // Independent of the length test above, so one record can give two warnings. The first
    // disagreeing word is shown in full and the total is added only when there is more than one.
    if (!record.trailingWordsAgree()) {
      warnings.push_back(capitalised(recordName(record.ordinal)) + ": its trailing length word at byte " +
                         std::to_string(record.firstDisagreementOffset) + " is " + wordText(record.foundTrailingWord) +
                         " where " + wordText(record.expectedTrailingWord) + " belongs" +
                         (record.disagreeingTrailingWords > 1
                              ? " (" + plural(record.disagreeingTrailingWords, "trailing word") + " disagree)"
                              : std::string()) +
                         "; the utility never compares them.");
    }
  }
  const recfile::RecordMap& map = facts.map;
  if (map.records > LOADED_RECORDS) {
    std::string text = "The file holds " + plural(map.records, "record") + "; the utility reads the first " +
                       LOADED_RECORDS_TEXT + " and never looks at records " + std::to_string(LOADED_RECORDS + 1) +
                       " to " + std::to_string(map.records);
    if (facts.laterDisagreeing > 0) {
      text += " (" + std::to_string(facts.laterDisagreeing) + " of them with disagreeing trailing words)";
    }
    warnings.push_back(text + ".");
  }
  const MapEnd& end = map.end;
  if (end.kind == MapEnd::NOTHING) {
    return;
  }
  // With 26 whole records present, damage at the end lies beyond anything the utility reads, so it
  // is a warning whatever kind of end it is.
  if (map.records >= LOADED_RECORDS) {
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility never reads past record " + LOADED_RECORDS_TEXT +
                       ".");
  } else if (loaded && end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == LOADED_RECORDS) {
    // The load can succeed although record 26 is cut, because its needed values come before the
    // cut. If the load failed, explainFailure has already described the end, and repeating it here
    // would be noise.
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility takes the first " + takenText(LOADED_RECORDS) +
                       ", which are there, and passes over the rest.");
  }
}

// The framings check tries on a file that does not fit the utility's, and what each means.
struct OtherFraming {
  recfile::Framing framing;
  // Completes the sentence begun in diagnoseFraming, between a colon and a full stop, hence the
  // small first letter and no closing stop.
  std::string_view cause;
};

// The order decides ties: a later framing replaces an earlier one only if it reads more records.
constexpr OtherFraming OTHER_FRAMINGS[] = {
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

// A file name as one word of a shell command.
std::string shellWord(const std::string& word) {
  // The cast is needed because isalnum is undefined for negative values, which char can hold for
  // bytes outside ASCII.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("_./+-,:@%=", c) != nullptr;
  });
  if (plain && word.front() != '-') {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so an apostrophe closes them, adds an escaped
    // one and opens them again: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The name of the converted copy: beside the file, "-native" before its extension.
std::string copyName(const std::filesystem::path& path) {
  // data/co2.dat gives data/co2-native.dat. A name without an extension gets the suffix at its
  // end.
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-native" + path.extension().string())).string();
}

// What converting the file from the framing gives: the command that makes a
// copy the utility loads, or why it does not.
std::string conversionAdvice(const std::filesystem::path& path, std::FILE* stream, std::int64_t size,
                             const recfile::Framing& framing) {
  (void)std::fseek(stream, 0, SEEK_SET);
  // Two separate questions are asked: whether the whole file fits the framing, here without the
  // record limit used while probing, and whether the utility's tables load from it. The four
  // combinations of answers give the four messages below.
  const recfile::FramingTrial whole = recfile::tryFraming(stream, size, framing, co2dta::CO2_RECORD_BYTES);
  const co2dta::LoadResult converted = co2dta::load(path, framing);
  const std::string command = "co2dat convert " + shellWord(path.string()) + " -o " + shellWord(copyName(path)) +
                              " --from " + recfile::framingName(framing);
  if (converted && whole.fits) {
    return "To fix it: " + command + " makes a copy in the utility's framing, which it loads.";
  }
  // The tables load but something after or around them does not fit, so a full conversion is not
  // offered, only one of the tables.
  if (converted) {
    return "To fix it: " + command +
           " --tables-only makes a copy of its tables in the utility's framing, which it loads; read so, the rest of "
           "the file is damaged.";
  }
  const co2dta::LoadFailure& failure = converted.failure();
  // The record is named only when the failure belongs to one; a number of 0 or less means that it
  // does not.
  const std::string loadFails =
      failure.headline() + (failure.record > 0 ? " (record " + std::to_string(failure.record) + ")" : "");
  // The framing is right but the content is not what the utility needs, so converting alone would
  // not help.
  if (whole.fits) {
    return "Converted (" + command + "), it would still not load: " + loadFails;
  }
  return "Read so it is damaged as well, and co2dat convert cannot make a copy the utility loads: " + loadFails;
}

// Names another framing that fits the file clearly better than this one, and how to convert it.
std::string diagnoseFraming(const std::filesystem::path& path, const FileFacts& facts) {
  // If the file cannot be opened the result is empty, which checkFile takes as having no diagnosis
  // to print.
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    return {};
  }
  // The score another framing has to beat. After a disagreement or a bad end only the agreeing run
  // from the start counts. Trials stop at 1000 records, so a file whose first 1000 records agree
  // as they stand keeps its framing.
  const std::int64_t ours =
      facts.disagreementSeen || facts.map.end.kind != MapEnd::NOTHING ? facts.goodFromStart : facts.map.records;
  const OtherFraming* best = nullptr;
  recfile::FramingTrial bestTrial;
  for (const OtherFraming& other : OTHER_FRAMINGS) {
    (void)std::fseek(stream, 0, SEEK_SET);
    const recfile::FramingTrial trial =
        recfile::tryFraming(stream, facts.map.size, other.framing, co2dta::CO2_RECORD_BYTES, PROBE_RECORDS);
    // Raw values have no length words that could contradict a wrong guess, so the file must fit to
    // its end. For the others, 26 agreeing records are enough even if the rest is damaged.
    const bool reads = other.framing.raw() ? trial.fits : trial.fits || trial.records >= LOADED_RECORDS;
    // A framing of negative lengths reads every file of single sub-records as this one does.
    const bool distinct =
        other.framing.longRecords != recfile::LongRecords::NEGATIVE_LENGTHS || trial.subrecords > trial.records;
    // A stretch of zero bytes reads as empty records whose two length words agree, so a trial with
    // empty records is no evidence. The comparison is strict, so a tie leaves the utility's
    // framing, or the earlier candidate, in place.
    if (reads && distinct && trial.emptyRecords == 0 && trial.records > (best ? bestTrial.records : ours)) {
      best = &other;
      bestTrial = trial;
    }
  }
  std::string diagnosis;
  if (best != nullptr) {
    // The wording depends on whether the trial reached the end of the file. conversionAdvice reads
    // from the same stream, so it has to run before the stream is closed.
    diagnosis = "The file is likely framed another way: " + std::string(best->cause) + ". Read so, " +
                (bestTrial.fits ? "all " : "its first ") + plural(bestTrial.records, "record") +
                (bestTrial.fits ? " up to the end of the file" : "") + " have agreeing length words; read as " +
                "the utility reads it, " +
                (ours == 0 ? "not even the first does" : "only the first " + std::to_string(ours) + " do") + ".\n" +
                conversionAdvice(path, stream, facts.map.size, best->framing);
  }
  (void)std::fclose(stream);
  return diagnosis;
}

}  // namespace

// Problems with opening or naming the file go to err and return TROUBLE before anything is written
// to out. After that the result is OK or NO.
int checkFile(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
  const std::string name = path.string();
  std::error_code error;
  // The overload with an error code reports failure without throwing. The variable does not hide
  // the exit codes: a name before :: is looked up among scopes only, so status::TROUBLE still
  // finds them.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A missing file need not set the error code, so ENOENT supplies the text in that case.
  if (error || !std::filesystem::exists(status)) {
    err << "co2dat check: cannot open " << name << ": " << std::strerror(error ? error.value() : ENOENT) << '\n';
    return status::TROUBLE;
  }
  // Only regular files are probed and mapped. Bytes read from a FIFO are gone, so a second pass
  // after the load could not see the same data.
  const bool regular = std::filesystem::is_regular_file(status);
  if (regular) {
    // The C standard does not require fopen to set errno. Clearing it first keeps an older error
    // out of the message, and EIO is used if it is still zero.
    errno = 0;
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
      err << "co2dat check: cannot open " << name << ": " << std::strerror(errno != 0 ? errno : EIO) << '\n';
      return status::TROUBLE;
    }
    (void)std::fclose(probe);
  }
  if (!co2dta::loaderField(name)) {
    err << "co2dat check: " << name << " ends in a blank, which the utility trims from a file name\n";
    return status::TROUBLE;
  }

  const co2dta::LoadResult load = co2dta::load(path);
  // The load opens the file itself, so opening can fail here even after the probe succeeded. That
  // is trouble with the file, not a verdict on its content.
  if (!load && load.failure().openFailed()) {
    const co2dta::LoadFailure& failure = load.failure();
    err << "co2dat check: cannot open " << name << ": "
        << (failure.code < diag::FIRST_LAYER_CODE ? std::string_view(std::strerror(failure.code))
                                                  : diag::ioErrorText(failure.code))
        << '\n';
    return status::TROUBLE;
  }
  FileFacts facts;
  if (regular) {
    facts = mapFile(path);
  }

  // Fixes the result. The map, the diagnosis and the warnings add text, but none of them changes
  // the exit status.
  const bool loaded = static_cast<bool>(load);
  if (loaded) {
    out << name << ": le_escreve_co2 will load this file";
    if (facts.mapped) {
      out << " (" << facts.map.size << " bytes, " << plural(facts.map.records, "whole record") << ")";
    }
    out << ".\n";
  } else {
    out << name << ": le_escreve_co2 will not load this file.\n";
    out << explainFailure(load.failure(), facts, name) << '\n';
    out << "The utility's report, as le_escreve_co2 prints it with this file as co2.dat in its working directory:\n";
    out << load.failure().report(loader::CO2_FILE_NAME);
  }
  // Everything below draws on the map, so a file without one stops here. The note is printed only
  // after a successful load; after a failed one the reason has already been given.
  if (!regular && !facts.mapped) {
    if (loaded) {
      out << name << " is not a regular file; its records were not mapped.\n";
    }
    return loaded ? status::OK : status::NO;
  }
  // A load that succeeds can still be suspect, since the utility does not compare trailing words.
  // A bad end after 26 whole records is not suspect, because the records that matter were read.
  const bool framingSuspect = !loaded || facts.disagreementSeen ||
                              (facts.map.end.kind != MapEnd::NOTHING && facts.map.records < LOADED_RECORDS);
  if (framingSuspect) {
    if (const std::string diagnosis = diagnoseFraming(path, facts); !diagnosis.empty()) {
      out << diagnosis << '\n';
    }
  }
  std::vector<std::string> warnings;
  warnAboutPassedOver(facts, loaded, warnings);
  for (const std::string& warning : warnings) {
    out << "warning: " << warning << '\n';
  }
  // Needs both conditions: a record with too few values fails the load, and one with too many adds
  // a warning.
  if (loaded && warnings.empty()) {
    out << "Every record holds exactly the values the utility takes, and nothing follows record 26.\n";
  }
  return loaded ? status::OK : status::NO;
}

void addCheckCommand(CLI::App& app, CommandRun& run) {
  // CLI11 writes to this string while parsing, after this function has returned. The shared
  // pointer copied into the callback keeps it alive until then.
  auto file = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("check", "Say whether le_escreve_co2 will load FILE, and if not why");
  command->add_option("FILE", *file, "The file to check")->required();
  command->footer(helpFooter("co2dat check co2.dat",
                             "0 the utility will load it (warnings or not), 1 it will not,\n"
                             "2 bad usage or the file cannot be opened"));
  // run is captured by reference, so it has to outlive the parsing of the command line. The exit
  // status is handed back through it.
  command->callback([file, &run] { run.status = checkFile(*file, run.out, run.err); });
}

}  // namespace co2dat
