#include "tools/commands/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "loader/co2_loader.h"
#include "loader/load.h"
#include "recfile/framing.h"
#include "recfile/record_map.h"
#include "recfile/replacing_file.h"
#include "recfile/unit_table.h"
#include "tables/layout.h"
#include "tools/commands/commands.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::recfile::CutPlace;
using co2dta::recfile::MapEnd;
using co2dta::recfile::RecordSummary;

constexpr int LOADED_RECORDS = co2dta::CO2_RECORDS;
const std::string LOADED_RECORDS_TEXT = std::to_string(LOADED_RECORDS);
// Other framings are tried on this many records at most: enough to be sure,
// bounded for a file of millions of records.
constexpr std::int64_t PROBE_RECORDS = 1000;

// What the map of the file showed, with the records the utility reads kept.
struct FileFacts {
  bool mapped = false;
  co2dta::recfile::RecordMap map;
  std::vector<RecordSummary> loaded;  // records 1..26, as many as there are
  std::int64_t goodFromStart = 0;     // whole records from the start whose trailing words agree
  bool disagreementSeen = false;
  std::int64_t laterDisagreeing = 0;  // records after the 26th whose trailing words disagree
};

std::string recordName(std::int64_t record) {
  std::string name = "record " + std::to_string(record);
  if (record >= 1 && record <= LOADED_RECORDS) {
    name += " (" + std::string(co2dta::tableOfRecord(static_cast<int>(record)).name()) + ")";
  }
  return name;
}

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

int valuesTakenFrom(std::int64_t record) { return co2dta::tableOfRecord(static_cast<int>(record)).size(); }

std::string takenText(std::int64_t record) {
  const int values = valuesTakenFrom(record);
  return plural(values, "value") + " (" + std::to_string(values * 4) + " bytes)";
}

FileFacts mapFile(const std::filesystem::path& path) {
  FileFacts facts;
  const co2dta::recfile::MapFileResult result = co2dta::recfile::mapRecordFile(path, [&](const RecordSummary& record) {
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
  });
  facts.mapped = result.status == co2dta::recfile::MapFileResult::MAPPED;
  facts.map = result.map;
  return facts;
}

// Why the load fails, from the failing statement and the map of the file.
std::string explainFailure(const co2dta::LoadFailure& load, const FileFacts& facts, const std::string& name) {
  const std::int64_t r = load.record;
  const MapEnd& end = facts.map.end;
  if (load.statement == co2dta::recfile::REWIND_STATEMENT) {
    return "The utility cannot reposition " + name + " (" + std::strerror(load.code) +
           "): it is not a regular file that can be rewound, such as a FIFO or a terminal; the load fails at its "
           "first rewind.";
  }
  if (load.statement == co2dta::recfile::CLOSE_STATEMENT) {
    return "All " + LOADED_RECORDS_TEXT + " records read, but closing " + name + " fails: " + std::strerror(load.code) +
           ".";
  }
  if (load.statement != co2dta::recfile::READ_STATEMENT) {
    return "The utility's " + load.statement + " statement fails.";
  }
  if (load.code < co2dta::diag::FIRST_LAYER_CODE) {
    if (load.code == EISDIR) {
      return name + " is a directory; the utility fails at its first read.";
    }
    return "Reading " + recordName(r) + " fails: " + std::strerror(load.code) + ".";
  }
  if (!facts.mapped) {
    return "Reading " + recordName(r) + " fails: " + std::string(co2dta::diag::ioErrorText(load.code)) + ".";
  }
  const std::string offset = r - 1 < static_cast<std::int64_t>(facts.loaded.size())
                                 ? " at byte " + std::to_string(facts.loaded[static_cast<std::size_t>(r - 1)].offset)
                                 : std::string();
  if (load.code == co2dta::diag::READ_PAST_END_OF_RECORD) {
    if (r - 1 < static_cast<std::int64_t>(facts.loaded.size())) {
      const RecordSummary& record = facts.loaded[static_cast<std::size_t>(r - 1)];
      std::string text = capitalised(recordName(r)) + offset + " holds " + bytesAsValues(record.payloadBytes);
      if (record.subrecords > 1) {
        text += " in " + plural(record.subrecords, "sub-record");
      }
      return text + ", but the utility takes " + takenText(r) + " from it: the record is too short.";
    }
    if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
      return capitalised(recordName(r)) + " at byte " + std::to_string(end.offset) + " claims " +
             bytesAsValues(end.claimedBytes) + ", fewer than the " + takenText(r) +
             " the utility takes from it; the file also ends inside it.";
    }
    return capitalised(recordName(r)) + " holds fewer values than the " + takenText(r) + " the utility takes.";
  }
  // The end of the file: the record is missing or cut.
  if (end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == r) {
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

void warnAboutPassedOver(const FileFacts& facts, bool loaded, std::vector<std::string>& warnings) {
  for (const RecordSummary& record : facts.loaded) {
    const std::int64_t taken = std::int64_t{valuesTakenFrom(record.ordinal)} * 4;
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
  const co2dta::recfile::RecordMap& map = facts.map;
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
  if (map.records >= LOADED_RECORDS) {
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility never reads past record " + LOADED_RECORDS_TEXT +
                       ".");
  } else if (loaded && end.kind == MapEnd::CUT_RECORD && end.cutOrdinal == LOADED_RECORDS) {
    warnings.push_back(capitalised(describeEnd(map)) + ". The utility takes the first " + takenText(LOADED_RECORDS) +
                       ", which are there, and passes over the rest.");
  }
}

// What sets each named framing apart from the utility's.
struct NamedCause {
  co2dta::recfile::Framing framing;
  std::string_view cause;
};

constexpr NamedCause NAMED_CAUSES[] = {
    {co2dta::recfile::SWAPPED_FRAMING,
     "its length words are in the other byte order (big-endian): it was written on a big-endian machine or with byte "
     "swapping, and its values are then big-endian too"},
    {co2dta::recfile::EIGHT_BYTE_FRAMING, "its length words are 8 bytes long instead of 4"},
    {co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING,
     "its length words are 8 bytes long instead of 4 and in the other byte order (big-endian), as its values are"},
    {co2dta::recfile::NEGATIVE_FRAMING,
     "its records are split into sub-records whose length words are stored as negative numbers (another convention "
     "for long records), which this framing reads as enormous lengths"},
    {co2dta::recfile::RAW_FRAMING,
     "it holds the values alone, without length words: its bytes are exactly the values the utility takes, one "
     "record after another"},
};

// What sets the framing apart from the utility's, in words.
std::string framingCause(const co2dta::recfile::Framing& framing) {
  for (const NamedCause& named : NAMED_CAUSES) {
    if (named.framing == framing) {
      return std::string(named.cause);
    }
  }
  const bool big = framing.byteOrder == co2dta::recfile::ByteOrder::BIG;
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
  switch (framing.longRecords) {
    case co2dta::recfile::LongRecords::CONTINUATION_BIT:
      if (framing.wordBytes == 8) {
        parts.emplace_back("its records are split into sub-records, bit 63 of a leading word continuing a record");
      }
      break;
    case co2dta::recfile::LongRecords::NEGATIVE_LENGTHS:
      parts.emplace_back(
          "its records are split into sub-records whose length words are stored as negative numbers (another "
          "convention for long records)");
      break;
    case co2dta::recfile::LongRecords::NONE:
      if (framing.wordBytes == 4) {
        parts.emplace_back("its length words state a record's whole length, bit 31 included, in one sub-record");
      }
      break;
  }
  std::string cause;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    cause += (p == 0 ? "" : p + 1 == parts.size() ? ", and " : ", ") + parts[p];
  }
  return cause;
}

// The name of the converted copy: beside the file, "-native" before its extension.
std::string copyName(const std::filesystem::path& path) {
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-native" + path.extension().string())).string();
}

// What converting the file from the framing gives: the command that makes a
// copy the utility loads, or why it does not.
std::string conversionAdvice(const std::filesystem::path& path, std::FILE* stream, std::int64_t size,
                             const co2dta::recfile::Framing& framing) {
  (void)std::fseek(stream, 0, SEEK_SET);
  const co2dta::recfile::FramingTrial whole =
      co2dta::recfile::tryFraming(stream, size, framing, co2dta::CO2_RECORD_BYTES);
  const co2dta::LoadResult converted = co2dta::load(path, framing);
  const std::string command = "co2dat convert " + shellWord(path.string()) + " -o " + shellWord(copyName(path)) +
                              " --from " + co2dta::recfile::framingName(framing);
  if (converted && whole.fits) {
    return "To fix it, make a copy in the utility's framing, which it loads:\n  " + command;
  }
  if (converted) {
    return "To fix it, make a copy of its tables in the utility's framing, which it loads (read so, the rest of "
           "the file is damaged):\n  " +
           command + " --tables-only";
  }
  const co2dta::LoadFailure& failure = converted.failure();
  const std::string loadFails =
      failure.headline() + (failure.record > 0 ? " (record " + std::to_string(failure.record) + ")" : "");
  if (whole.fits) {
    return "Converted, it would still not load: " + loadFails + "; the conversion:\n  " + command;
  }
  return "Read so it is damaged as well, and co2dat convert cannot make a copy the utility loads: " + loadFails;
}

// Names another framing that fits the file clearly better than this one, and how to convert it.
std::string diagnoseFraming(const std::filesystem::path& path, const FileFacts& facts) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    return {};
  }
  const std::int64_t ours =
      facts.disagreementSeen || facts.map.end.kind != MapEnd::NOTHING ? facts.goodFromStart : facts.map.records;
  std::vector<co2dta::recfile::FramingTrial> trials;
  const co2dta::recfile::FramingTrial* best = nullptr;
  for (const co2dta::recfile::Framing& other : co2dta::recfile::ALL_FRAMINGS) {
    if (other == co2dta::recfile::NATIVE_FRAMING) {
      continue;
    }
    (void)std::fseek(stream, 0, SEEK_SET);
    trials.push_back(
        co2dta::recfile::tryFraming(stream, facts.map.size, other, co2dta::CO2_RECORD_BYTES, PROBE_RECORDS));
  }
  for (const co2dta::recfile::FramingTrial& trial : trials) {
    const bool reads = trial.framing.raw() ? trial.fits : trial.fits || trial.records >= LOADED_RECORDS;
    // With the utility's words, negative lengths read every file of single sub-records as it does.
    const bool nativeWords = trial.framing.byteOrder == co2dta::recfile::NATIVE_FRAMING.byteOrder &&
                             trial.framing.wordBytes == co2dta::recfile::NATIVE_FRAMING.wordBytes;
    const bool distinct = trial.framing.longRecords != co2dta::recfile::LongRecords::NEGATIVE_LENGTHS || !nativeWords ||
                          trial.subrecords > trial.records;
    // Of framings reading as many records, the first in co2dat's order is kept.
    if (reads && distinct && trial.emptyRecords == 0 && trial.records > (best ? best->records : ours)) {
      best = &trial;
    }
  }
  std::string diagnosis;
  if (best != nullptr) {
    std::vector<std::string> alikeNames;
    for (const co2dta::recfile::FramingTrial& trial : trials) {
      if (&trial != best && best->readsAlike(trial)) {
        alikeNames.push_back(co2dta::recfile::framingName(trial.framing));
      }
    }
    std::string alike;
    for (std::size_t n = 0; n < alikeNames.size(); ++n) {
      alike += (n == 0 ? "" : n + 1 == alikeNames.size() ? " and " : ", ") + alikeNames[n];
    }
    diagnosis = "The file is likely framed another way: " + framingCause(best->framing) + ". Read so, " +
                (best->fits ? "all " : "its first ") + plural(best->records, "record") +
                (best->fits ? " up to the end of the file" : "") + " have agreeing length words; read as " +
                "the utility reads it, " +
                (ours == 0 ? "not even the first does" : "only the first " + std::to_string(ours) + " do") + ".\n" +
                (alike.empty() ? std::string()
                               : "It reads alike as " + alike + " too; " + co2dta::recfile::framingName(best->framing) +
                                     " is named as it comes first in co2dat's order of framings.\n") +
                conversionAdvice(path, stream, facts.map.size, best->framing);
  }
  (void)std::fclose(stream);
  return diagnosis;
}

// What check found, before any of it is written.
struct CheckFindings {
  std::string file;
  std::string kind;
  int status = status::OK;
  std::string error;  // for status 2
  bool predicted = false;
  std::optional<co2dta::LoadFailure> failure;
  std::string cause;
  std::string report;
  FileFacts facts;
  std::string framing;
  std::vector<std::string> warnings;
};

// The kind of file without its article: "regular file", "FIFO (named pipe)".
std::string kindWithoutArticle(mode_t mode) {
  const std::string kind = co2dta::recfile::fileKindName(mode);
  const auto blank = kind.find(' ');
  return kind.rfind("a ", 0) == 0 || kind.rfind("an ", 0) == 0 ? kind.substr(blank + 1) : kind;
}

// Whether a regular file that the system says is empty has content all the same, as files under /proc do.
bool emptyYetReadable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char byte = 0;
  const bool content = ::read(fd, &byte, 1) == 1;
  (void)::close(fd);
  return content;
}

// What the utility does with a FIFO, told without opening it: the open
// succeeds (for reading and writing, which waits for no writer; for reading
// only, when the process may not write it, which waits for one), and the
// rewind that follows fails, a FIFO having no position.
void foretellFifo(const std::filesystem::path& path, CheckFindings& found) {
  const std::string name = shownName(path.native());
  if (::access(path.c_str(), R_OK) != 0) {
    found.status = status::TROUBLE;
    found.error = "cannot open " + name + ": " + std::strerror(errno);
    return;
  }
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  co2dta::diag::IoFailure rewind;
  rewind.code = ESPIPE;
  rewind.statement = co2dta::recfile::REWIND_STATEMENT;
  rewind.unit = co2dta::loader::CO2_UNIT;
  const std::string connected = path.string();
  rewind.connectedFile = co2dta::diag::ConnectedFile{connected, false, 1};
  rewind.sourceName = co2dta::loader::SOURCE_NAME;
  rewind.line = co2dta::loader::FIRST_REWIND_LINE;
  found.failure.emplace(rewind, path);
  found.predicted = true;
  found.status = status::NO;
  found.cause = name + " is a FIFO (named pipe). The utility opens it " +
                (writable ? std::string("for reading and writing, which waits for no writer,")
                          : std::string("for reading only, as it may not write it, and waits there until another "
                                        "process opens the FIFO for writing;")) +
                " then it fails at its first REWIND: a FIFO cannot be repositioned (" + std::strerror(ESPIPE) +
                "). check did not open it.";
}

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

CheckFindings examine(const std::filesystem::path& path) {
  CheckFindings found;
  found.file = path.string();
  const std::string name = shownName(path.native());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    found.status = status::TROUBLE;
    found.error = "cannot open " + name + ": " + std::strerror(errno);
    return found;
  }
  found.kind = kindWithoutArticle(info.st_mode);
  if (S_ISFIFO(info.st_mode)) {
    foretellFifo(path, found);
    if (found.failure) {
      found.report = found.failure->report(co2dta::loader::CO2_FILE_NAME);
    }
    return found;
  }
  const bool regular = S_ISREG(info.st_mode);
  if (regular) {
    const FileLook look = lookAtFile(path);
    if (look.verdict != FileLook::LOADABLE) {
      found.status = status::TROUBLE;
      found.error = fileProblem(path, look);
      return found;
    }
  } else if (!co2dta::loaderField(path.native())) {
    found.status = status::TROUBLE;
    found.error = name + " ends in a blank, which the utility trims from a file name";
    return found;
  }

  const co2dta::LoadResult load = co2dta::load(path);
  if (!load && load.failure().openFailed()) {
    const co2dta::LoadFailure& failure = load.failure();
    found.status = status::TROUBLE;
    found.error =
        "cannot open " + name + ": " +
        (failure.code < co2dta::diag::FIRST_LAYER_CODE ? std::string(std::strerror(failure.code))
                                                       : std::string(co2dta::diag::ioErrorText(failure.code)));
    return found;
  }
  const bool sizeHidden = regular && info.st_size == 0 && emptyYetReadable(path);
  if (regular && !sizeHidden) {
    found.facts = mapFile(path);
  }
  const bool loaded = static_cast<bool>(load);
  found.status = loaded ? status::OK : status::NO;
  if (!loaded) {
    found.failure = load.failure();
    found.cause = explainFailure(load.failure(), found.facts, name);
    found.report = load.failure().report(co2dta::loader::CO2_FILE_NAME);
  }
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    found.warnings.push_back(name + " is " + co2dta::recfile::fileKindName(info.st_mode) + " (" +
                             std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)) +
                             "), not a file: the utility reads whatever the device gives when it runs, which "
                             "may differ from one run to the next; its records were not mapped.");
  }
  if (sizeHidden) {
    found.warnings.push_back("The system reports the size of " + name +
                             " as 0, yet it has content (as files under /proc do): its records were not mapped, "
                             "and what the utility reads is what the file gives when it runs.");
  }
  if (!found.facts.mapped) {
    return found;
  }
  const bool framingSuspect = !loaded || found.facts.disagreementSeen ||
                              (found.facts.map.end.kind != MapEnd::NOTHING && found.facts.map.records < LOADED_RECORDS);
  if (framingSuspect) {
    found.framing = diagnoseFraming(path, found.facts);
  }
  warnAboutPassedOver(found.facts, loaded, found.warnings);
  return found;
}

std::string verdictText(const CheckFindings& found) {
  return found.status == status::OK ? "le_escreve_co2 will load this file" : "le_escreve_co2 will not load this file";
}

nlohmann::ordered_json toJson(const CheckFindings& found) {
  using nlohmann::ordered_json;
  ordered_json document = {{"file", found.file}};
  document["kind"] = found.kind.empty() ? ordered_json() : ordered_json(found.kind);
  document["status"] = found.status;
  if (found.status == status::TROUBLE) {
    document["loads"] = nullptr;
    document["error"] = co2dta::diag::reportInUtf8(found.error);
    return document;
  }
  document["loads"] = found.status == status::OK;
  document["predicted"] = found.predicted;
  document["verdict"] = verdictText(found);
  document["size"] = found.facts.mapped ? ordered_json(found.facts.map.size) : ordered_json();
  document["records"] = found.facts.mapped ? ordered_json(found.facts.map.records) : ordered_json();
  if (found.failure) {
    const co2dta::LoadFailure& failure = *found.failure;
    const std::int64_t record = failure.record;
    const std::optional<std::int64_t> offset = recordOffset(record, found.facts);
    document["failure"] = {
        {"statement", failure.statement},
        {"code", failure.code},
        {"record", record >= 1 ? ordered_json(record) : ordered_json()},
        {"table", record >= 1 && record <= LOADED_RECORDS
                      ? ordered_json(co2dta::tableOfRecord(static_cast<int>(record)).name())
                      : ordered_json()},
        {"offset", offset ? ordered_json(*offset) : ordered_json()},
        {"headline", co2dta::diag::reportInUtf8(failure.headline())},
        {"cause", co2dta::diag::reportInUtf8(found.cause)},
    };
    addReportFields(document, found.report);
  } else {
    document["failure"] = nullptr;
    document["report"] = nullptr;
    document["report_bytes_hex"] = nullptr;
    document["report_encoding"] = nullptr;
  }
  // These may quote the utility's texts, which are EUC-JP under LANG=japan; JSON text is UTF-8.
  document["framing"] =
      found.framing.empty() ? ordered_json() : ordered_json(co2dta::diag::reportInUtf8(found.framing));
  document["warnings"] = found.warnings;
  return document;
}

void writeText(const CheckFindings& found, std::ostream& out, std::ostream& err) {
  if (found.status == status::TROUBLE) {
    err << "co2dat check: " << found.error << '\n';
    return;
  }
  const std::string name = shownName(found.file);
  out << name << ": " << verdictText(found);
  if (found.status == status::OK && found.facts.mapped) {
    out << " (" << found.facts.map.size << " bytes, " << plural(found.facts.map.records, "whole record") << ")";
  }
  out << ".\n";
  if (found.failure) {
    out << wrapped(found.cause);
    out << wrapped(std::string(found.predicted ? "The utility's report, as le_escreve_co2 will print it"
                                               : "The utility's report, as le_escreve_co2 prints it") +
                   " with this file as co2.dat in its working directory:");
    out << found.report;
  }
  if (!found.framing.empty()) {
    // A command stands on a line of its own, whole, so that it can be copied.
    for (std::size_t start = 0; start < found.framing.size();) {
      const std::size_t end = std::min(found.framing.find('\n', start), found.framing.size());
      const std::string_view line = std::string_view(found.framing).substr(start, end - start);
      out << (line.starts_with("  ") ? std::string(line) + '\n' : wrapped(line));
      start = end + 1;
    }
  }
  for (const std::string& warning : found.warnings) {
    out << wrapped(warning, "warning: ");
  }
  if (found.status == status::OK && found.warnings.empty() && found.facts.mapped) {
    out << "Every record holds exactly the values the utility takes, and nothing follows record " << LOADED_RECORDS
        << ".\n";
  }
}

std::string jsonText(const nlohmann::ordered_json& document) {
  return document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeFindings(const CheckFindings& found, CheckFormat format, std::ostream& out, std::ostream& err) {
  if (format == CheckFormat::TEXT) {
    writeText(found, out, err);
  } else if (found.status == status::TROUBLE) {
    err << "co2dat check: " << found.error << '\n';
  } else {
    out << jsonText(toJson(found)) << '\n';
  }
}

}  // namespace

nlohmann::ordered_json checkDocument(const std::filesystem::path& path) { return toJson(examine(path)); }

int checkFile(const std::filesystem::path& path, std::ostream& out, std::ostream& err, CheckFormat format) {
  const CheckFindings found = examine(path);
  writeFindings(found, format, out, err);
  return found.status;
}

void addCheckCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("check", "Say whether le_escreve_co2 will load FILE, and if not why");
  command->add_option("FILE", options->file, "The file to check")->required();
  command->add_flag("--json", options->json, "One JSON document: verdict, failing record, cause, warnings, report");
  command->footer(helpFooter("co2dat check co2.dat",
                             "0 the utility will load it (warnings or not), 1 it will not,\n"
                             "2 bad usage, a file that cannot be looked at, or an output that cannot be written"));
  command->callback([options, &run] {
    const CheckFindings found = examine(options->file);
    // The verdict is the status before a word is written, so that a reader
    // who stops reading early leaves it as it is.
    run.status = found.status;
    writeFindings(found, options->json ? CheckFormat::JSON : CheckFormat::TEXT, run.out, run.err);
  });
}

}  // namespace co2tool
