/*
 * Prints the map of a record file as a text table or one JSON document, record by record while the
 * file is read. A visitor handed to the library's listing formats each record into a text batch,
 * which passes its block on to the output stream as it fills. The table's default form sends
 * records through a run collapser first, so lines can be held back there as well as in the batch.
 * The heading and the closing part bypass the batch and go straight to the stream, so the heading
 * must come before any batched text and the closing part after the collapser is ended and the
 * batch flushed.
 */
#include "tools/commands/records.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "co2dta/recfile/record_map.h"
#include "co2dta/tables/layout.h"
#include "findings/records.h"
#include "tools/commands/commands.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::recfile::CutPlace;
using co2dta::recfile::MapEnd;
using co2dta::recfile::RecordSummary;

// Text gathered in a block of its own and written to the stream a block at a
// time: a file may hold millions of records, each a line.
class TextBatch {
 public:
  explicit TextBatch(std::ostream& out) : out_(out) {}

  // Text longer than the whole block goes straight to the stream, but only after the flush, so it
  // cannot overtake what was gathered before it.
  void text(std::string_view text) {
    if (text.size() > block_.size() - used_) {
      flush();
      if (text.size() > block_.size()) {
        out_ << text;
        return;
      }
    }
    text.copy(block_.data() + used_, text.size());
    used_ += text.size();
  }
  // The number, right-aligned in width characters.
  template <typename Integer>
  void number(Integer value, int width = 0) {
    // Enough for any 64-bit value: at most 20 digits and a sign, filled from the back.
    char digits[24];
    char* first = digits + sizeof digits;
    // The negation is done on the unsigned value, so the lowest 64-bit integer, which has no
    // positive counterpart, still gives its right magnitude.
    auto magnitude = static_cast<std::uint64_t>(value < 0 ? -static_cast<std::uint64_t>(value) : value);
    // Runs at least once, so that zero gives the digit 0 and not an empty string.
    do {
      *--first = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
      *--first = '-';
    }
    const auto size = static_cast<std::size_t>(digits + sizeof digits - first);
    // A number wider than its column gets no padding and is written whole: the line grows, no
    // digit is lost.
    const std::size_t pad = static_cast<std::size_t>(width) > size ? static_cast<std::size_t>(width) - size : 0;
    if (pad + size > block_.size() - used_) {
      flush();
    }
    char* out = block_.data() + used_;
    for (std::size_t i = 0; i < pad; ++i) {
      *out++ = ' ';
    }
    for (const char* digit = first; digit != digits + sizeof digits; ++digit) {
      *out++ = *digit;
    }
    used_ += pad + size;
  }
  // Room for size characters (at most the block's), to be taken with commit.
  char* reserve(std::size_t size) {
    // The returned pointer is good only until the next text, number or flush, which may write over
    // the same place. Nothing counts as written until commit, which must not be given more than
    // was reserved.
    if (size > block_.size() - used_) {
      flush();
    }
    return block_.data() + used_;
  }
  void commit(std::size_t size) { used_ += size; }
  // The owner must call this at the end, since no destructor writes what is still in the block.
  void flush() {
    out_.write(block_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  std::ostream& out_;
  std::array<char, std::size_t{1} << 16U> block_{};
  std::size_t used_ = 0;
};

// One record's entry, as nlohmann's compact form writes it.
void writeRecordJson(const RecordSummary& record, TextBatch& out) {
  // Only a disagreeing record pays for building a JSON object; the agreeing one is spelled out by
  // hand below. Both forms must keep the same keys, order and spacing for their shared members, so
  // a member added to one belongs in the other too.
  if (!record.trailingWordsAgree()) {
    nlohmann::ordered_json entry = {{"record", record.ordinal},
                                    {"offset", record.offset},
                                    {"bytes", record.payloadBytes},
                                    {"subrecords", record.subrecords},
                                    {"leading_word", record.leadingWord},
                                    {"trailing_words_agree", false},
                                    {"disagreeing_trailing_words", record.disagreeingTrailingWords}};
    entry["first_disagreement"] = {{"offset", record.firstDisagreementOffset},
                                   {"expected", record.expectedTrailingWord},
                                   {"found", record.foundTrailingWord}};
    out.text(entry.dump());
    return;
  }
  out.text("{\"record\":");
  out.number(record.ordinal);
  out.text(",\"offset\":");
  out.number(record.offset);
  out.text(",\"bytes\":");
  out.number(record.payloadBytes);
  out.text(",\"subrecords\":");
  out.number(record.subrecords);
  out.text(",\"leading_word\":");
  out.number(record.leadingWord);
  out.text(",\"trailing_words_agree\":true}");
}

// A path may hold bytes that are not UTF-8, on which dump would throw by default; the replace
// handler puts the replacement character in their place.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json endJson(const co2dta::recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  nlohmann::ordered_json entry = {{"kind", endKindName(end.kind)}, {"offset", end.offset}, {"bytes", end.bytes}};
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

// Writes the decimal digits of the value to end just before end.
void digitsBefore(char* end, std::uint64_t value) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (value >= 100) {
    // Two digits a turn, from the right: 12345 copies the pair at index 90, "45", then 123 leaves
    // "23", and the 1 left over is written singly below. Nothing is written to the left of the
    // first digit, so a blanked column stays blank there.
    const std::uint64_t pair = 2 * (value % 100);
    value /= 100;
    end -= 2;
    std::memcpy(end, PAIRS + pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, PAIRS + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// The columns of the table's lines: ordinal, offset, bytes, sub-records;
// their widths and the numbers that fit them.
constexpr int COLUMN_WIDTHS[] = {8, 12, 12, 11};
// Each limit is 10 to the power of its column's width, and a number must be below it: 99,999,999
// fills the 8 columns of the ordinal, 100,000,000 does not fit.
constexpr std::int64_t COLUMN_LIMITS[] = {100'000'000, 1'000'000'000'000, 1'000'000'000'000, 100'000'000'000};
// A line of agreeing trailing words with its columns blank.
constexpr std::string_view AGREEING_LINE = "                                                agree\n";

void writeRecordLine(const RecordSummary& record, int wordBytes, TextBatch& out) {
  if (record.trailingWordsAgree()) {
    // The common line, written in place when its numbers fit their columns.
    const std::int64_t columns[] = {record.ordinal, record.offset, record.payloadBytes, record.subrecords};
    bool fits = true;
    for (std::size_t c = 0; c < std::size(columns); ++c) {
      // A negative or too large number leaves the fast path for the general one below, which can
      // widen a column. Both must give the same bytes for numbers that fit.
      fits = fits && columns[c] >= 0 && columns[c] < COLUMN_LIMITS[c];
    }
    if (fits) {
      char* line = out.reserve(AGREEING_LINE.size());
      // The whole template is copied first because the block still holds older text, and
      // digitsBefore sets digits only.
      std::memcpy(line, AGREEING_LINE.data(), AGREEING_LINE.size());
      char* end = line;
      for (std::size_t c = 0; c < std::size(columns); ++c) {
        // The columns end at 8, 21, 34 and 46; the extra step after each passes the blank between
        // them.
        end += COLUMN_WIDTHS[c];
        digitsBefore(end, static_cast<std::uint64_t>(columns[c]));
        ++end;
      }
      out.commit(AGREEING_LINE.size());
      return;
    }
  }
  out.number(record.ordinal, 8);
  out.text(" ");
  out.number(record.offset, 12);
  out.text(" ");
  out.number(record.payloadBytes, 12);
  out.text(" ");
  out.number(record.subrecords, 11);
  // Agreeing records come here only when a number did not fit its column.
  if (record.trailingWordsAgree()) {
    out.text("  agree\n");
    return;
  }
  out.text("  disagree: at byte " + std::to_string(record.firstDisagreementOffset) + " " +
           wordText(record.foundTrailingWord, wordBytes) + ", expected " +
           wordText(record.expectedTrailingWord, wordBytes));
  if (record.disagreeingTrailingWords > 1) {
    out.text(" (" + std::to_string(record.disagreeingTrailingWords) + " sub-records disagree)");
  }
  out.text("\n");
}

// Whether the record is one of those a run of which the table collapses: no
// payload, one sub-record, its trailing word agreeing (what a file of zeros
// reads as, eight bytes a record in the native framing).
bool emptyRecord(const RecordSummary& record) {
  return record.payloadBytes == 0 && record.subrecords == 1 && record.trailingWordsAgree();
}

// The table's lines of a run of empty records, as hexdump shows repeated
// lines: the first, then "*" and how many are not shown, then the last.
// Runs of two or three are shown whole.
class EmptyRun {
 public:
  EmptyRun(int wordBytes, TextBatch& out) : wordBytes_(wordBytes), out_(out) {}

  // Writes the record's line, or holds it back inside a run.
  void add(const RecordSummary& record) {
    // A record that is not empty closes the run first, so the lines held back come out ahead of
    // its own.
    if (!emptyRecord(record)) {
      end();
      writeRecordLine(record, wordBytes_, out_);
      return;
    }
    // The first line can go out at once, as it is shown whatever the run's length. The second and
    // the latest are kept, because how they are shown depends on how long the run gets.
    if (length_ == 0) {
      writeRecordLine(record, wordBytes_, out_);
    } else if (length_ == 1) {
      second_ = record;
    }
    last_ = record;
    ++length_;
  }

  // Writes what the run holds back.
  void end() {
    // With five empty records the first is already out, this line tells of 3 more from the
    // second's offset on, and the last follows. With three, the second and last are written; with
    // two, the last alone, which is also the second.
    if (length_ > 3) {
      out_.text("       *  ");
      out_.number(length_ - 2);
      out_.text(" more empty records from byte ");
      out_.number(second_.offset);
      out_.text(" on (--all lists every record)\n");
    }
    if (length_ == 3) {
      writeRecordLine(second_, wordBytes_, out_);
    }
    if (length_ >= 2) {
      writeRecordLine(last_, wordBytes_, out_);
    }
    // Makes a repeated call write nothing, so end can be called before every record that is not
    // empty and once more after the last.
    length_ = 0;
  }

 private:
  int wordBytes_;
  TextBatch& out_;
  std::int64_t length_ = 0;
  // Holds a record of the current run only once length_ is 2 or more.
  RecordSummary second_;
  RecordSummary last_;
};

}  // namespace

int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err,
                const co2dta::recfile::Framing& framing, bool framingFound, bool all) {
  const bool json = format == RecordsFormat::JSON;
  bool started = false;
  // Put off until the first record, so that a file that cannot be opened leaves out without a
  // heading.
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
  // The block of 64 KiB lies inside the object, so it is kept on the heap. emptyRun refers to it
  // and is declared after it, so it goes first.
  auto batch = std::make_unique<TextBatch>(out);
  EmptyRun emptyRun(framing.wordBytes, *batch);
  const co2dta::findings::RecordListing listing = co2dta::findings::listRecords(
      path,
      [&](const RecordSummary& record) {
        start();
        if (json) {
          // The separator goes before each record, since the visitor cannot tell which one is the
          // last.
          batch->text(first ? "\n  " : ",\n  ");
          writeRecordJson(record, *batch);
          first = false;
        } else if (all) {
          writeRecordLine(record, framing.wordBytes, *batch);
        } else {
          emptyRun.add(record);
        }
      },
      framing, co2dta::CO2_RECORD_BYTES);
  // Must come before the flush, as it may add lines to the batch. For JSON and --all no run was
  // begun and it does nothing.
  emptyRun.end();
  batch->flush();
  if (!listing.mapped) {
    err << "co2dat records: " << listing.problem << '\n';
    return status::TROUBLE;
  }
  // Writes the heading for a file that gave no records; JSON then closes as an empty array.
  start();
  const co2dta::recfile::RecordMap& map = listing.map;
  if (json) {
    out << (first ? "]" : "\n  ]") << ",\n \"size\": " << map.size << ", \"record_count\": " << map.records
        << ",\n \"end\": " << jsonText(endJson(map))
        << (framingFound ? ",\n \"framing\": " + jsonText(co2dta::recfile::framingName(framing)) : std::string())
        << "}\n";
  } else {
    out << shownName(path.native()) << ": " << map.size << " bytes, " << map.records << " whole record"
        << (map.records == 1 ? "" : "s") << "; " << describeEnd(map) << '\n';
    if (framingFound) {
      out << "framing found: " << co2dta::recfile::framingName(framing) << '\n';
    }
  }
  // A file ending inside a record still counts as mapped.
  return map.end.kind == MapEnd::READ_ERROR ? status::NO : status::OK;
}

void buildRecordsCommand(CLI::App& subcommand, CommandRun& run) {
  struct Options {
    std::string file;
    bool json = false;
    bool all = false;
    std::string framing = "native";
  };
  // CLI11 fills these fields and runs the callback while parsing, after this function has
  // returned; the callback's copy of the pointer keeps them alive. run is held by reference and
  // must outlive the parse.
  auto options = std::make_shared<Options>();
  CLI::App* command = &subcommand;
  command->add_flag("--json", options->json, "Print one JSON document instead of a table; it lists every record");
  command->add_flag("--all", options->all,
                    "List every record; otherwise a run of more than three empty records is cut to a line of *");
  command->add_option("FILE", options->file, "The record file")->required();
  addFramingOption(*command, "--framing", options->framing,
                   "Read FILE in this framing, or auto to find it from the whole file", true);
  command->footer(helpFooter("co2dat records --json examples/co2.dat",
                             "0 mapped, 1 a read failed, 2 the file cannot be opened or is not a regular file,\n"
                             "or auto finds no one framing it reads in"));
  command->callback([options, &run] {
    const std::optional<co2dta::recfile::Framing> framing =
        resolveFraming("records", options->framing, options->file, run.err);
    if (!framing) {
      run.status = status::TROUBLE;
      return;
    }
    // With --json the --all flag changes nothing, as the visitor tests for JSON first.
    run.status = listRecords(options->file, options->json ? RecordsFormat::JSON : RecordsFormat::TEXT, run.out, run.err,
                             *framing, options->framing == co2dta::recfile::AUTO_FRAMING_NAME, options->all);
  });
}

}  // namespace co2tool
