/*
 * Puts together what can be said of a file from two sources: the outcome of the loader and a map
 * of the records. The path form opens the file, answers at once for one that cannot be looked at
 * or is a FIFO, and then runs the loader; the other form is handed the load. Both end in
 * findAfterLoad, which maps the file and settles the verdict before the cause, the notes and the
 * look for wide values, since those depend on it. FileFacts carries the map to the functions that
 * write the sentences.
 */
#include "findings/check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/diag/fatal.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/recfile/replacing_file.h"
#include "co2dta/tables/layout.h"
#include "findings/block_map.h"
#include "findings/foreign_file.h"
#include "findings/framing_diagnosis.h"
#include "findings/input_refusal.h"
#include "findings/wide_values.h"
#include "findings/words.h"
#include "loader/co2_loader.h"
#include "recfile/input_file.h"
#include "recfile/unit_table.h"

namespace co2dta::findings {
namespace {

using recfile::CutPlace;
using recfile::MapEnd;
using recfile::RecordSummary;

constexpr int LOADED_RECORDS = CO2_RECORDS;
const std::string LOADED_RECORDS_TEXT = std::to_string(LOADED_RECORDS);

// What the map of the file showed, with the records the utility reads kept.
struct FileFacts {
  // While this is false, map holds nothing but its defaults, so it must be asked before the size
  // or the records are believed.
  bool mapped = false;
  recfile::RecordMap map;
  // Record r is looked up at index r - 1, so records must be added in order from the first with
  // none left out.
  std::vector<RecordSummary> loaded;  // records 1..26, as many as there are
  std::int64_t goodFromStart = 0;     // whole records from the start whose trailing words agree
  // It does not go back to false during a mapping, which holds goodFromStart still: when record 5
  // is the first to disagree, that stays 4 even if record 6 agrees.
  bool disagreementSeen = false;
  std::int64_t laterDisagreeing = 0;  // records after the 26th whose trailing words disagree
};

// A number outside the utility's records is named without a table, as the look-up is made just for
// 1 to LOADED_RECORDS.
std::string recordName(std::int64_t record) {
  std::string name = "record " + std::to_string(record);
  if (record >= 1 && record <= LOADED_RECORDS) {
    name += " (" + std::string(tableOfRecord(static_cast<int>(record)).name()) + ")";
  }
  return name;
}

// A value is four bytes, so 104 bytes are told as 26 values, while 10 bytes are told as 2 whole
// values and 2 bytes.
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

// The record must be one the utility reads, as its table is looked up without a range check.
int valuesTakenFrom(std::int64_t record) { return tableOfRecord(static_cast<int>(record)).size(); }

std::string takenText(std::int64_t record) {
  const int values = valuesTakenFrom(record);
  return plural(values, "value") + " (" + std::to_string(values * 4) + " bytes)";
}

// The map of the file: of a big one whose records after the utility's all
// lie whole, their trailing words agreeing, those are counted a block at a time.
FileFacts mapFile(recfile::InputFile& input) {
  FileFacts facts;
  const std::int64_t size = input.streamSize();
  if (size < 0) {
    return facts;
  }
  // It writes through to facts and so serves both mappings. The block reading may have shown it
  // some records before giving up, which is why facts is emptied before the second mapping;
  // otherwise those records would be kept twice.
  const auto visit = [&](const RecordSummary& record) {
    if (record.ordinal <= LOADED_RECORDS) {
      facts.loaded.push_back(record);
    }
    if (!record.trailingWordsAgree()) {
      facts.disagreementSeen = true;
      if (record.ordinal > LOADED_RECORDS) {
        ++facts.laterDisagreeing;
      }
    }
    if (!facts.disagreementSeen) {
      facts.goodFromStart = record.ordinal;
    }
  };
  // The position is noted before the block reading moves it, because the second mapping has to
  // begin at the same byte.
  const off_t start = ::ftello(input.stream());
  // The utility's records come to visit one at a time and the rest are just counted, so
  // laterDisagreeing stays 0 on this path. A map whose size is not the one asked for above is not
  // used, as when the file grew in between.
  if (const std::optional<recfile::RecordMap> counted =
          mapInBlocks(input, recfile::NATIVE_FRAMING, LOADED_RECORDS, visit);
      counted && counted->size == size) {
    facts.map = *counted;
    // Visit saw nothing past the utility's records, so for 1000 good records it leaves 26 here.
    // The blocks answer only when the later trailing words agree, so the count can be raised to
    // the whole 1000.
    if (!facts.disagreementSeen) {
      facts.goodFromStart = facts.map.records;
    }
    facts.mapped = true;
    return facts;
  }
  // Of any other file, the map says what it holds, from the start again.
  facts = FileFacts{};
  // Without a way back to the first byte a second map would be wrong, so the facts are returned
  // unmapped.
  if (start < 0 || ::fseeko(input.stream(), start, SEEK_SET) != 0) {
    return facts;
  }
  facts.map = recfile::mapRecords(input.stream(), size, visit);
  facts.mapped = true;
  return facts;
}

// Why the load fails, from the failing statement and the map of the file.
std::string explainFailure(const LoadFailure& load, const FileFacts& facts, const std::string& name) {
  const std::int64_t r = load.record;
  const MapEnd& end = facts.map.end;
  // The statements that read no record are dealt with first, so that below them r stands for the
  // record being read.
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
  // Codes below FIRST_LAYER_CODE are the platform's error numbers, which strerror can word; the
  // others go through ioErrorText.
  if (load.code < diag::FIRST_LAYER_CODE) {
    if (load.code == EISDIR) {
      return name + " is a directory; the utility fails at its first read.";
    }
    return "Reading " + recordName(r) + " fails: " + std::strerror(load.code) + ".";
  }
  // With no map nothing can be said of the record itself, so the sentence rests on the code alone.
  if (!facts.mapped) {
    return "Reading " + recordName(r) + " fails: " + std::string(diag::ioErrorText(load.code)) + ".";
  }
  const std::string offset = r - 1 < static_cast<std::int64_t>(facts.loaded.size())
                                 ? " at byte " + std::to_string(facts.loaded[static_cast<std::size_t>(r - 1)].offset)
                                 : std::string();
  if (load.code == diag::READ_PAST_END_OF_RECORD) {
    // A record kept by the map lies whole in the file, so its own length is what falls short, as
    // when it holds 40 bytes and 26 values, or 104 bytes, are taken.
    if (r - 1 < static_cast<std::int64_t>(facts.loaded.size())) {
      const RecordSummary& record = facts.loaded[static_cast<std::size_t>(r - 1)];
      std::string text = capitalised(recordName(r)) + offset + " holds " + bytesAsValues(record.payloadBytes);
      if (record.subrecords > 1) {
        text += " in " + plural(record.subrecords, "sub-record");
      }
      return text + ", but the utility takes " + takenText(r) + " from it: the record is too short.";
    }
    // The record is cut as well as short. Its claimed length comes from the map's end, as there is
    // no kept summary to ask, and the cut is told as an addition to the cause.
    if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
      return capitalised(recordName(r)) + " at byte " + std::to_string(end.offset) + " claims " +
             bytesAsValues(static_cast<std::int64_t>(end.claimedBytes)) + ", fewer than the " + takenText(r) +
             " the utility takes from it; the file also ends inside it.";
    }
    // The map has no place for this record, so neither an offset nor a length can be given.
    return capitalised(recordName(r)) + " holds fewer values than the " + takenText(r) + " the utility takes.";
  }
  // The end of the file: the record is missing or cut.
  if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
    // The bytes present are weighed against the bytes taken. If 26 values, or 104 bytes, are taken
    // and 104 are there, the read still fails, either on the trailing word or on the rest of the
    // record; if 60 are there, the values themselves are missing.
    const std::int64_t taken = std::int64_t{valuesTakenFrom(r)} * 4;
    const std::string cut =
        capitalised(recordName(r)) + " at byte " + std::to_string(end.offset) + " is cut: " + describeCut(facts.map);
    if (end.cutPayloadPresent >= taken && end.cutPlace == CutPlace::TRAILING_WORD) {
      return cut + ". The utility takes its " + takenText(r) +
             ", which are there, then reads the trailing length word and meets the end of the file.";
    }
    if (end.cutPayloadPresent >= taken) {
      return cut + ". The utility takes its " + takenText(r) +
             ", which are there, but the record goes on past the end of the file.";
    }
    return cut + ". The utility takes " + takenText(r) + " from it; only " + plural(end.cutPayloadPresent, "byte") +
           " of its payload are there.";
  }
  const std::string missing = capitalised(recordName(r)) + " is missing: ";
  // The cut lies one record earlier. Its values were all there, so that read succeeded and the end
  // of the file shows only when record r is asked for.
  if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r - 1) {
    return missing + describeEnd(facts.map) +
           ". The utility takes its values, which are there, passes over the rest, "
           "and then finds no record " +
           std::to_string(r) + ".";
  }
  if (r == 1 && facts.map.size == 0) {
    return "The file is empty; the utility reads " + LOADED_RECORDS_TEXT + " records from it.";
  }
  return missing + describeEnd(facts.map) + ". The utility reads " + LOADED_RECORDS_TEXT + " records; the file holds " +
         std::to_string(facts.map.records) + ".";
}

// Runs for files that load and for files that do not; loaded matters just for the last warning,
// about a cut final record.
void warnAboutPassedOver(const FileFacts& facts, bool loaded, std::vector<std::string>& warnings) {
  for (const RecordSummary& record : facts.loaded) {
    const std::int64_t taken = std::int64_t{valuesTakenFrom(record.ordinal)} * 4;
    // A record may earn both this warning and the next. With 26 values taken, a payload of 208
    // bytes has 104 passed over.
    if (record.payloadBytes > taken) {
      warnings.push_back(capitalised(recordName(record.ordinal)) + " at byte " + std::to_string(record.offset) +
                         " holds " + bytesAsValues(record.payloadBytes) + "; the utility takes the first " +
                         takenText(record.ordinal) + " and passes over the rest.");
    }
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
  // With 30 records in the file and 26 read, the text speaks of records 27 to 30.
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
  // Something other than a whole record ends the file. After all the utility's records it cannot
  // hurt the load. If the last of them is the cut one and the load still worked, its values came
  // before the cut. In other cases nothing is added here.
  if (map.records >= LOADED_RECORDS) {
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility never reads past record " + LOADED_RECORDS_TEXT +
                       ".");
  } else if (loaded && end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == LOADED_RECORDS) {
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility takes the first " + takenText(LOADED_RECORDS) +
                       ", which are there, and passes over the rest.");
  }
}

// Whether a regular file that the system says is empty has content all the
// same, as files under /proc do.
bool emptyYetReadable(const recfile::InputFile& input) {
  char byte = 0;
  // Reading with pread leaves the descriptor's offset alone, so the mapping that may follow still
  // starts where it should. A read that fails counts as empty.
  return ::pread(input.descriptor(), &byte, 1, 0) == 1;
}

// What the utility does with a FIFO, told without opening it: the open
// succeeds (for reading and writing, which waits for no writer; for reading
// only, when the process may not write it, which waits for one), and the
// rewind that follows fails, a FIFO having no position.
void foretellFifo(const std::filesystem::path& path, CheckFindings& found) {
  const std::string name = shownName(path.native());
  // Asking access opens nothing, so check cannot be left waiting for another process at the far
  // end of the FIFO.
  if (::access(path.c_str(), R_OK) != 0) {
    found.verdict = Verdict::CANNOT_LOOK;
    found.error = "cannot open " + name + ": " + std::strerror(errno);
    return;
  }
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  // The failure is built by hand from the loader's own constants, with the statement, unit and
  // line of its first rewind, so that a report can be made of it as of a load that really ran.
  diag::IoFailure rewind;
  rewind.code = ESPIPE;
  rewind.statement = recfile::REWIND_STATEMENT;
  rewind.unit = loader::CO2_UNIT;
  const std::string connected = path.string();
  rewind.connectedFile = diag::ConnectedFile{connected, false, 1};
  rewind.sourceName = loader::SOURCE_NAME;
  rewind.line = loader::FIRST_REWIND_LINE;
  found.failure.emplace(rewind, path);
  found.predicted = true;
  found.verdict = Verdict::DOES_NOT_LOAD;
  found.cause = name + " is a FIFO (named pipe). The utility opens it " +
                (writable ? std::string("for reading and writing, which waits for no writer,")
                          : std::string("for reading only, as it may not write it, and waits there until another "
                                        "process opens the FIFO for writing;")) +
                " then it fails at its first REWIND: a FIFO cannot be repositioned (" + std::strerror(ESPIPE) +
                "). check did not open it.";
}

// Where a record begins, asked first of the kept records and then of the map's end, which serves a
// cut record and the one just past the last whole record. With 20 whole records, 21 gives the
// end's offset and 22 gives nothing.
std::optional<std::int64_t> recordOffset(std::int64_t record, const FileFacts& facts) {
  if (!facts.mapped || record < 1) {
    return std::nullopt;
  }
  if (record - 1 < static_cast<std::int64_t>(facts.loaded.size())) {
    return facts.loaded[static_cast<std::size_t>(record - 1)].offset;
  }
  const MapEnd& end = facts.map.end;
  if ((end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == record) || record == facts.map.records + 1) {
    return end.offset;
  }
  return std::nullopt;
}

// The kind of file without its article: "regular file", "FIFO (named pipe)".
std::string kindWithoutArticle(const std::string& kind) {
  const auto blank = kind.find(' ');
  // The article's own blank is the first in the text, so "a FIFO (named pipe)" loses its article
  // and keeps its other blanks. A text without an article is returned as it is.
  return kind.rfind("a ", 0) == 0 || kind.rfind("an ", 0) == 0 ? kind.substr(blank + 1) : kind;
}

// The warnings of a file that is not mapped, and the framing the mapped file is likely in.
void addNotes(recfile::InputFile& input, bool sizeHidden, const FileFacts& facts, CheckFindings& found) {
  const std::string name = shownName(found.file);
  const struct stat& info = input.info();
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    found.warnings.push_back(name + " is " + input.kindName() + " (" + std::to_string(major(info.st_rdev)) + ":" +
                             std::to_string(minor(info.st_rdev)) +
                             "), not a file: the utility reads whatever the device gives when it runs, which "
                             "may differ from one run to the next; its records were not mapped.");
  }
  if (sizeHidden) {
    found.warnings.push_back("The system reports the size of " + name +
                             " as 0, yet it has content (as files under /proc do): its records were not mapped, "
                             "and what the utility reads is what the file gives when it runs.");
  }
  // The two warnings above need no map; the framing and the records do.
  if (!facts.mapped) {
    return;
  }
  const bool loaded = found.verdict == Verdict::LOADS;
  const MapEnd& end = facts.map.end;
  // A failed load, a disagreeing trailing word, or an unclean end before the utility's last record
  // puts the framing in doubt. Stray bytes after 26 whole records do not, if the load worked and
  // the trailing words agree.
  const bool framingInDoubt =
      !loaded || facts.disagreementSeen || (end.kind != MapEnd::NOTHING && facts.map.records < LOADED_RECORDS);
  if (framingInDoubt) {
    // How far the file holds good as mapped: if record 5 is the first to disagree, 4 records
    // count, however many the map laid out.
    const std::int64_t ours =
        facts.disagreementSeen || end.kind != MapEnd::NOTHING ? facts.goodFromStart : facts.map.records;
    found.framing = diagnoseFraming(found.file, input, facts.map, ours);
  }
  warnAboutPassedOver(facts, loaded, found.warnings);
}

}  // namespace

std::string CheckFindings::verdictText() const {
  // CANNOT_LOOK gets the second wording too, so a caller who must tell the two apart asks verdict
  // itself.
  return verdict == Verdict::LOADS ? "le_escreve_co2 will load this file" : "le_escreve_co2 will not load this file";
}

namespace {
// What check finds once the utility's load is known, the file looked at through input.
void findAfterLoad(const std::filesystem::path& path, recfile::InputFile& input, const LoadResult& load,
                   CheckFindings& found);
}  // namespace

CheckFindings checkFile(const std::filesystem::path& path) {
  CheckFindings found;
  found.file = path.string();
  const std::string name = shownName(path.native());
  recfile::InputFile input(path);
  if (!input.looked()) {
    found.verdict = Verdict::CANNOT_LOOK;
    found.error = "cannot open " + name + ": " + std::strerror(input.error());
    return found;
  }
  found.kind = kindWithoutArticle(input.kindName());
  // This has to come before the load, because opening a FIFO may wait for another process.
  if (S_ISFIFO(input.info().st_mode)) {
    foretellFifo(path, found);
    // There is no failure to report when the FIFO may not be read, as foretellFifo then gives an
    // error and returns early.
    if (found.failure) {
      found.report = found.failure->report(loader::CO2_FILE_NAME);
    }
    return found;
  }
  // An empty text means that nothing stands against looking at the file; any other is the error to
  // show.
  found.error = inputRefusal(path, input, NonRegular::LOADED);
  if (!found.error.empty()) {
    found.verdict = Verdict::CANNOT_LOOK;
    return found;
  }
  found.foreign = foreignFile(path, input);
  // The loader is given the path rather than input, whose stream is kept for the mapping.
  findAfterLoad(path, input, co2dta::load(path), found);
  return found;
}

// The opening, the refusal and the FIFO test are not made here, so the caller must have settled
// them, and the loader is not run again.
CheckFindings checkFile(const std::filesystem::path& path, recfile::InputFile& input, const LoadResult& load) {
  CheckFindings found;
  found.file = path.string();
  found.kind = kindWithoutArticle(input.kindName());
  found.foreign = foreignFile(path, input);
  findAfterLoad(path, input, load, found);
  return found;
}

namespace {
void findAfterLoad(const std::filesystem::path& path, recfile::InputFile& input, const LoadResult& load,
                   CheckFindings& found) {
  const std::string name = shownName(path.native());
  // A load that failed at its open says nothing of the content, so the verdict is CANNOT_LOOK and
  // not DOES_NOT_LOAD.
  if (!load && load.failure().openFailed()) {
    const LoadFailure& failure = load.failure();
    found.verdict = Verdict::CANNOT_LOOK;
    found.error = "cannot open " + name + ": " +
                  (failure.code < diag::FIRST_LAYER_CODE ? std::string(std::strerror(failure.code))
                                                         : std::string(diag::ioErrorText(failure.code)));
    return;
  }
  const bool regular = input.status() == recfile::InputFile::OPEN;
  // Mapping by a reported size of 0 would show an empty file, so one that gives a byte all the
  // same is left unmapped and addNotes tells why.
  const bool sizeHidden = regular && input.info().st_size == 0 && emptyYetReadable(input);
  FileFacts facts;
  if (regular && !sizeHidden) {
    facts = mapFile(input);
  }
  found.mapped = facts.mapped;
  found.size = facts.map.size;
  found.records = facts.map.records;
  // The verdict starts as LOADS and is changed only here. This must precede addNotes, which reads
  // it to decide whether the framing is in doubt.
  if (!load) {
    found.verdict = Verdict::DOES_NOT_LOAD;
    found.failure = load.failure();
    // A failure that names no record gives no offset, as recordOffset answers nothing for numbers
    // below 1.
    found.failureOffset = recordOffset(load.failure().record, facts);
    found.report = load.failure().report(loader::CO2_FILE_NAME);
  }
  // What a file of another kind is says more than its bytes read as records;
  // its size and the records its bytes happen to make are still told.
  if (found.foreign) {
    if (!load) {
      found.cause = found.foreign->text + ".";
    }
    return;
  }
  if (!load) {
    found.cause = explainFailure(load.failure(), facts, name);
  }
  addNotes(input, sizeHidden, facts, found);
  // The look for wide values follows the framing that was found. With no finding, the file is
  // looked at as it stands, but only if it holds all the records the utility reads.
  if (found.framing) {
    // Framings whose values cannot be told apart give no values to look at.
    if (found.framing->framing) {
      found.wideValues = lookForWideValues(path, input, *found.framing->framing);
    }
  } else if (facts.mapped && facts.map.records >= LOADED_RECORDS) {
    found.wideValues = lookForWideValues(path, input);
  }
}

}  // namespace

}  // namespace co2dta::findings
