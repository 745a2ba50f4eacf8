/*
 * Lists the records of a file as a text table or one JSON document, writing each record while the
 * file is still being mapped. listRecords hands mapRecordFile a callback that prints the heading
 * before the first record and then one entry per call. The totals and the way the mapping ended
 * follow last, because they are known only then. Messages about a file that cannot be mapped go to
 * err. addRecordsCommand turns the parsed options into a listRecords call and stores its status in
 * run.
 */
#include "tools/records.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "recfile/record_map.h"
#include "recfile/replacing_file.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/text.h"

namespace co2dat {
namespace {

using recfile::CutPlace;
using recfile::MapEnd;
using recfile::RecordSummary;

// These names are the "kind" values of the JSON form, so changing one changes what readers of the
// document must match. A value outside the enumerators gives an empty name.
std::string_view endKindName(MapEnd::Kind kind) {
  switch (kind) {
    case MapEnd::NOTHING:
      return "nothing";
    case MapEnd::STRAY_BYTES:
      return "stray bytes";
    case MapEnd::CUT_RECORD:
      return "cut record";
    case MapEnd::READ_ERROR:
      return "read error";
  }
  return {};
}

// One record's entry; the records are written one at a time, as they are
// mapped, since a file may hold millions of them.
nlohmann::ordered_json recordJson(const RecordSummary& record) {
  nlohmann::ordered_json entry = {
      {"record", record.ordinal},           {"offset", record.offset},
      {"bytes", record.payloadBytes},       {"subrecords", record.subrecords},
      {"leading_word", record.leadingWord}, {"trailing_words_agree", record.trailingWordsAgree()}};
  // The details exist only for a record that disagrees, so a reader has to test
  // trailing_words_agree before looking for them.
  if (!record.trailingWordsAgree()) {
    entry["disagreeing_trailing_words"] = record.disagreeingTrailingWords;
    entry["first_disagreement"] = {{"offset", record.firstDisagreementOffset},
                                   {"expected", record.expectedTrailingWord},
                                   {"found", record.foundTrailingWord}};
  }
  return entry;
}

// Indent -1 keeps the value on one line. Bytes that are not valid UTF-8, which a path may contain,
// are replaced; the default handler would throw in the middle of the document.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json endJson(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  nlohmann::ordered_json entry = {{"kind", endKindName(end.kind)}, {"offset", end.offset}, {"bytes", end.bytes}};
  // kind decides which further keys appear: the cut fields for a cut record, "error" for a read
  // error, and none of them otherwise.
  if (end.kind == MapEnd::CUT_RECORD) {
    entry["record"] = end.cutOrdinal;
    entry["subrecord"] = end.cutSubrecord;
    entry["subrecord_offset"] = end.cutSubrecordOffset;
    entry["claimed_bytes"] = end.claimedBytes;
    entry["cut_in"] = cutPlaceName(end.cutPlace);
    entry["missing_bytes"] = end.missingBytes;
  } else if (end.kind == MapEnd::READ_ERROR) {
    entry["error"] = std::strerror(end.error);
  }
  entry["description"] = describeEnd(map);
  return entry;
}

std::string recordLine(const RecordSummary& record) {
  // Four 64-bit numbers of at most 20 characters each, with five spaces between and after them,
  // need 85 characters and the terminator, so the line fits. The widths 8, 12, 12 and 11 match the
  // heading in listRecords and must change together with it.
  char line[160];
  (void)std::snprintf(line, sizeof line, "%8" PRId64 " %12" PRId64 " %12" PRId64 " %11" PRId64 "  ", record.ordinal,
                      record.offset, record.payloadBytes, record.subrecords);
  std::string text = line;
  if (record.trailingWordsAgree()) {
    return text + "agree\n";
  }
  // Only the first disagreement is spelled out; the count is added below when there are more.
  text += "disagree: at byte " + std::to_string(record.firstDisagreementOffset) + " " +
          wordText(record.foundTrailingWord) + ", expected " + wordText(record.expectedTrailingWord);
  if (record.disagreeingTrailingWords > 1) {
    text += " (" + std::to_string(record.disagreeingTrailingWords) + " sub-records disagree)";
  }
  return text + "\n";
}

}  // namespace

int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err) {
  const bool json = format == RecordsFormat::JSON;
  bool started = false;
  // The heading waits for the first record or for a finished mapping, so that a file that cannot
  // be opened leaves out empty. Later calls do nothing.
  auto start = [&]() {
    if (started) {
      return;
    }
    started = true;
    if (json) {
      out << "{\"file\": " << jsonText(path.string()) << ", \"records\": [";
    } else {
      out << "  record       offset        bytes  subrecords  trailing words\n";
    }
  };
  bool first = true;
  const recfile::MapFileResult result = recfile::mapRecordFile(path, [&](const RecordSummary& record) {
    start();
    if (json) {
      // The comma goes before an entry, not after it, so the last record needs no special
      // handling.
      out << (first ? "\n  " : ",\n  ") << jsonText(recordJson(record));
      first = false;
    } else {
      out << recordLine(record);
    }
  });
  switch (result.status) {
    case recfile::MapFileResult::CANNOT_OPEN:
      err << "co2dat records: cannot open " << shownName(path.native()) << ": " << std::strerror(result.error) << '\n';
      return status::TROUBLE;
    case recfile::MapFileResult::NOT_A_REGULAR_FILE: {
      // The kind is looked up again just for the message; if stat fails, the text falls back to
      // "is not a regular file".
      struct stat info {};
      const std::string kind =
          ::stat(path.c_str(), &info) == 0 ? recfile::fileKindName(info.st_mode) + ", not" : std::string("not");
      err << "co2dat records: " << shownName(path.native()) << " is " << kind
          << " a regular file; its records are not mapped\n";
      return status::TROUBLE;
    }
    case recfile::MapFileResult::MAPPED:
      break;
  }
  // Covers a file without records, where the callback never ran and the heading or JSON opening is
  // still due.
  start();
  const recfile::RecordMap& map = result.map;
  if (json) {
    // With no records first is still true and the array closes at once as "[]"; otherwise the
    // bracket gets its own line.
    out << (first ? "]" : "\n  ]") << ",\n \"size\": " << map.size << ", \"record_count\": " << map.records
        << ",\n \"end\": " << jsonText(endJson(map)) << "}\n";
  } else {
    out << shownName(path.native()) << ": " << map.size << " bytes, " << map.records << " whole record"
        << (map.records == 1 ? "" : "s") << "; " << describeEnd(map) << '\n';
  }
  // Stray bytes or a cut record are findings about the file and still give OK; a read error means
  // that the map may be incomplete.
  return map.end.kind == MapEnd::READ_ERROR ? status::NO : status::OK;
}

void addRecordsCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    std::string file;
    bool json = false;
  };
  // Held by the callback as well, because parsing writes into these fields after this function
  // returns.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("records", "List the records of any record file of this framing");
  command->add_flag("--json", options->json, "Print one JSON document instead of a table");
  command->add_option("FILE", options->file, "The record file")->required();
  command->footer(helpFooter("co2dat records --json examples/co2.dat",
                             "0 mapped, 1 a read failed, 2 the file cannot be opened or is not a regular file"));
  command->callback([options, &run] {
    run.status =
        listRecords(options->file, options->json ? RecordsFormat::JSON : RecordsFormat::TEXT, run.out, run.err);
  });
}

}  // namespace co2dat
