#include "tools/records.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace co2dat {
namespace {

using recfile::CutPlace;
using recfile::MapEnd;
using recfile::RecordSummary;

std::string_view cutPlaceName(CutPlace place) {
  switch (place) {
    case CutPlace::LEADING_WORD:
      return "leading word";
    case CutPlace::PAYLOAD:
      return "payload";
    case CutPlace::TRAILING_WORD:
      return "trailing word";
  }
  return {};
}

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

// Formatted by hand: a file may hold millions of records.
std::string recordJson(const RecordSummary& record) {
  char text[320];
  int length =
      std::snprintf(text, sizeof text,
                    "{\"record\": %" PRId64 ", \"offset\": %" PRId64 ", \"bytes\": %" PRId64
                    ", \"subrecords\": %" PRId64 ", \"leading_word\": %" PRIu32 ", \"trailing_words_agree\": %s",
                    record.ordinal, record.offset, record.payloadBytes, record.subrecords, record.leadingWord,
                    record.trailingWordsAgree() ? "true" : "false");
  if (!record.trailingWordsAgree()) {
    length +=
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                      ", \"disagreeing_trailing_words\": %" PRId64 ", \"first_disagreement\": {\"offset\": %" PRId64
                      ", \"expected\": %" PRIu32 ", \"found\": %" PRIu32 "}",
                      record.disagreeingTrailingWords, record.firstDisagreementOffset, record.expectedTrailingWord,
                      record.foundTrailingWord);
  }
  return std::string(text, static_cast<std::size_t>(length)) + "}";
}

nlohmann::json endJson(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  nlohmann::json entry = {{"kind", endKindName(end.kind)}, {"offset", end.offset}, {"bytes", end.bytes}};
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
  char line[160];
  (void)std::snprintf(line, sizeof line, "%8" PRId64 " %12" PRId64 " %12" PRId64 " %11" PRId64 "  ", record.ordinal,
                      record.offset, record.payloadBytes, record.subrecords);
  std::string text = line;
  if (record.trailingWordsAgree()) {
    return text + "agree\n";
  }
  text += "disagree: at byte " + std::to_string(record.firstDisagreementOffset) + " " +
          wordText(record.foundTrailingWord) + ", expected " + wordText(record.expectedTrailingWord);
  if (record.disagreeingTrailingWords > 1) {
    text += " (" + std::to_string(record.disagreeingTrailingWords) + " sub-records disagree)";
  }
  return text + "\n";
}

}  // namespace

std::string wordText(std::uint32_t word) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%08" PRIx32, word);
  return text;
}

std::string describeCut(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  std::string text = "the file ends at byte " + std::to_string(map.size) + " inside the " +
                     std::string(cutPlaceName(end.cutPlace)) + " of its sub-record " +
                     std::to_string(end.cutSubrecord) + " (at byte " + std::to_string(end.cutSubrecordOffset) + ")";
  if (end.cutPlace != CutPlace::LEADING_WORD) {
    text += ", which claims " + std::to_string(end.claimedBytes) + " bytes";
  }
  return text + "; at least " + std::to_string(end.missingBytes) + " bytes are missing";
}

std::string describeEnd(const recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  const std::string after =
      map.records == 0 ? "at the start of the file" : "after record " + std::to_string(map.records);
  switch (end.kind) {
    case MapEnd::NOTHING:
      return map.records == 0 ? "the file is empty"
                              : "nothing follows record " + std::to_string(map.records) + ": the file ends at byte " +
                                    std::to_string(end.offset);
    case MapEnd::STRAY_BYTES:
      return std::to_string(end.bytes) + " stray byte" + (end.bytes == 1 ? "" : "s") + " at byte " +
             std::to_string(end.offset) + " " + after + ", too few for a length word";
    case MapEnd::CUT_RECORD:
      return "record " + std::to_string(end.cutOrdinal) + " at byte " + std::to_string(end.offset) +
             " is cut: " + describeCut(map);
    case MapEnd::READ_ERROR:
      return "reading failed at byte " + std::to_string(end.offset) + " " + after + ": " + std::strerror(end.error);
  }
  return {};
}

int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err) {
  const bool json = format == RecordsFormat::JSON;
  bool started = false;
  auto start = [&]() {
    if (started) {
      return;
    }
    started = true;
    if (json) {
      out << "{\"file\": "
          << nlohmann::json(path.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << ", \"records\": [";
    } else {
      out << "  record       offset        bytes  subrecords  trailing words\n";
    }
  };
  bool first = true;
  const recfile::MapFileResult result = recfile::mapRecordFile(path, [&](const RecordSummary& record) {
    start();
    if (json) {
      out << (first ? "\n  " : ",\n  ") << recordJson(record);
      first = false;
    } else {
      out << recordLine(record);
    }
  });
  switch (result.status) {
    case recfile::MapFileResult::CANNOT_OPEN:
      err << "co2dat records: cannot open " << path.string() << ": " << std::strerror(result.error) << '\n';
      return 2;
    case recfile::MapFileResult::NOT_A_REGULAR_FILE:
      err << "co2dat records: " << path.string() << " is not a regular file\n";
      return 2;
    case recfile::MapFileResult::MAPPED:
      break;
  }
  start();
  const recfile::RecordMap& map = result.map;
  if (json) {
    out << (first ? "]" : "\n  ]") << ",\n \"size\": " << map.size << ", \"record_count\": " << map.records
        << ",\n \"end\": " << endJson(map).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "}\n";
  } else {
    out << path.string() << ": " << map.size << " bytes, " << map.records << " whole record"
        << (map.records == 1 ? "" : "s") << "; " << describeEnd(map) << '\n';
  }
  return map.end.kind == MapEnd::READ_ERROR ? 1 : 0;
}

}  // namespace co2dat
