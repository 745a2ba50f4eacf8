// The framed reader over every framing: records mapped and read back as the
// project's writer wrote them, every cut point described as an independent
// walk of the sub-records places it, lengths claiming more than the file holds,
// negative-length sub-record chains, 8-byte words, raw values split by their
// layout, and payloads passed over inside the buffer without a seek.
#include "recfile/framed_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/recfile/record_writer.h"
#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::CutPlace;
using co2dta::recfile::FramedReader;
using co2dta::recfile::Framing;
using co2dta::recfile::MapEnd;
using co2dta::recfile::RecordSummary;
using testsupport::ScratchDir;
using Bytes = std::vector<std::byte>;

// Feeds FramedReader small files with known contents and checks the record map it returns. The
// bytes come from the project's record writer or are put together word by word with appendWord;
// fileOf stores them in a scratch directory, and mapAll calls next() until it returns false and
// only then asks end() why the map stopped. Expected offsets and sizes are worked out here from
// payload lengths and word sizes, apart from the reader. The closing test leaves files aside and
// checks that framing names and spellings convert back to the framing they came from.
struct FileCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The bytes as a file of the scratch directory, open for reading.
File fileOf(const ScratchDir& dir, std::span<const std::byte> bytes) {
  // The name is the same on each call, so a second call with the same directory replaces the
  // contents; finish with the earlier stream first.
  testsupport::writeFile(dir / "file.dat", bytes);
  File file(std::fopen((dir / "file.dat").c_str(), "rb"));
  // An EXPECT because googletest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_NE(file, nullptr);
  return file;
}

Bytes payloadOf(std::size_t size, unsigned seed) {
  Bytes payload(size);
  // Seven is odd, so the low eight bits run through all 256 values before repeating, and a piece
  // read a few bytes off its place differs everywhere. payloadOf(7, 2) begins 2, 9, 16.
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::byte>(i * 7 + seed);
  return payload;
}

struct Mapped {
  // Only complete records get here; what is left over after them is described by end.
  std::vector<RecordSummary> records;
  MapEnd end;
};

// The reader is local to the call and the stream stays the caller's to close. rawRecordBytes
// matters for raw framing, where no length words separate the records.
Mapped mapAll(std::FILE* stream, std::int64_t size, const Framing& framing,
              std::span<const std::int64_t> rawRecordBytes = {}) {
  FramedReader reader(stream, size, framing, rawRecordBytes);
  Mapped mapped;
  RecordSummary record;
  while (reader.next(record)) mapped.records.push_back(record);
  mapped.end = reader.end();
  return mapped;
}

// Every framing with length words.
const std::vector<Framing> WORDED = [] {
  std::vector<Framing> worded;
  for (const Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
    // Raw files have no words to check or cut, so they get a test of their own.
    if (!framing.raw()) worded.push_back(framing);
  }
  return worded;
}();

// Sub-records the writer makes of a payload under the limit in the framing.
std::int64_t subrecordsFor(std::size_t payload, std::uint64_t limit, const Framing& framing) {
  // An empty payload still takes one sub-record, with two words and nothing between them. Framings
  // that don't split put any size in one.
  if (!framing.splitsRecords() || payload == 0) return 1;
  // Division rounded up: 156 bytes under a limit of 100 give (156 + 99) / 100 = 2 sub-records, of
  // 100 and 56 bytes.
  return static_cast<std::int64_t>((payload + limit - 1) / limit);
}

TEST(FramedReader, RecordsOfEveryFramingMapAndReadBackAsWritten) {
  // Covers an empty record, one whose length is no multiple of four, and one that exceeds both
  // limits below, so splitting happens under each of them in framings that allow it.
  const std::vector<Bytes> payloads = {payloadOf(156, 1), {}, payloadOf(7, 2), payloadOf(150'000, 3), payloadOf(4, 4)};
  for (const Framing& framing : WORDED) {
    for (const std::uint64_t limit : {std::uint64_t{100}, std::uint64_t{65'537}}) {
      SCOPED_TRACE(co2dta::recfile::framingName(framing) + ", sub-records of " + std::to_string(limit));
      testsupport::RecordFileBuilder builder(framing, limit);
      for (const Bytes& payload : payloads) builder.bytes(payload);
      const Bytes& bytes = builder.build();
      ScratchDir dir;
      const File file = fileOf(dir, bytes);
      FramedReader reader(file.get(), static_cast<std::int64_t>(bytes.size()), framing);
      // Kept from the payload sizes alone, so a wrong step by the reader shows at the next
      // record's offset.
      std::int64_t offset = 0;
      for (std::size_t r = 0; r < payloads.size(); ++r) {
        RecordSummary record;
        ASSERT_TRUE(reader.next(record)) << "record " << r + 1;
        const std::int64_t subrecords = subrecordsFor(payloads[r].size(), limit, framing);
        EXPECT_EQ(record.ordinal, static_cast<std::int64_t>(r + 1));
        EXPECT_EQ(record.offset, offset);
        EXPECT_EQ(record.payloadBytes, static_cast<std::int64_t>(payloads[r].size()));
        EXPECT_EQ(record.subrecords, subrecords);
        EXPECT_TRUE(record.trailingWordsAgree());
        // Each sub-record adds two words: 156 bytes in two sub-records with four-byte words take
        // 156 + 2 * 4 * 2 = 172 bytes.
        offset += record.payloadBytes + 2 * framing.wordBytes * subrecords;

        // The payload, sub-record by sub-record, in pieces that straddle the buffer's edges.
        reader.openPayload();
        Bytes read;
        for (std::int64_t s = 0; s < subrecords; ++s) {
          co2dta::recfile::SubrecordHead head;
          ASSERT_TRUE(reader.nextSubrecord(head).ok());
          // Set on each sub-record but the last, so a record of one sub-record has it clear.
          EXPECT_EQ(head.continued, s + 1 < subrecords);
          while (reader.payloadLeft() > 0) {
            std::byte piece[3001];
            // Bounded by what is left of this sub-record, because the next bytes are its trailing
            // word and not payload.
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, reader.payloadLeft()));
            ASSERT_TRUE(reader.readPayload(std::span(piece, size)).ok());
            read.insert(read.end(), piece, piece + size);
          }
        }
        EXPECT_EQ(read, payloads[r]);
      }
      RecordSummary none;
      // Also shows that reading payloads between calls to next() has not moved the map off its
      // course: it ends exactly at the end of the file.
      EXPECT_FALSE(reader.next(none));
      EXPECT_EQ(reader.end().kind, MapEnd::NOTHING);
      EXPECT_EQ(reader.end().offset, static_cast<std::int64_t>(bytes.size()));
    }
  }
}

// One sub-record as laid out in a file: where its words and payload lie.
struct Span {
  std::int64_t record;     // counted from 0
  std::int64_t subrecord;  // within the record, counted from 1
  std::int64_t start;      // of its leading word
  std::int64_t length;     // of its payload
};

TEST(FramedReader, EveryCutIsPlacedAsTheSubrecordsLie) {
  // With a limit of 4, splitting framings store 4 + 4 + 2 and 4 + 2 bytes. With four-byte words
  // the sub-records then start at 0, 12, 24, 34 and 46, and the records end at 34 and 56.
  const std::vector<Bytes> payloads = {payloadOf(10, 5), payloadOf(6, 6)};
  for (const Framing& framing : WORDED) {
    SCOPED_TRACE(co2dta::recfile::framingName(framing));
    const std::uint64_t limit = 4;
    testsupport::RecordFileBuilder builder(framing, limit);
    std::vector<Span> spans;
    std::vector<std::int64_t> recordEnds;
    const std::int64_t word = framing.wordBytes;
    std::int64_t at = 0;
    for (std::size_t r = 0; r < payloads.size(); ++r) {
      builder.bytes(payloads[r]);
      auto left = static_cast<std::int64_t>(payloads[r].size());
      for (std::int64_t s = 1; s <= subrecordsFor(payloads[r].size(), limit, framing); ++s) {
        // The last sub-record takes the remainder: 10 bytes leave 2 for the third.
        const std::int64_t length = framing.splitsRecords() ? std::min<std::int64_t>(left, limit) : left;
        spans.push_back({static_cast<std::int64_t>(r), s, at, length});
        at += 2 * word + length;
        left -= length;
      }
      recordEnds.push_back(at);
    }
    const Bytes& whole = builder.build();
    // The spans are the yardstick for all the cuts below, so their total must first match what the
    // writer produced.
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), at);
    for (std::int64_t cut = 0; cut < at; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ScratchDir dir;
      // The file holds just the first cut bytes, and the same number is passed to the reader as
      // its size.
      const File file = fileOf(dir, std::span(whole).first(static_cast<std::size_t>(cut)));
      const Mapped mapped = mapAll(file.get(), cut, framing);
      // A record counts once its last trailing word is whole: in the layout above, a cut at 34
      // keeps one record and a cut at 33 none.
      const auto whole_records = static_cast<std::int64_t>(
          std::count_if(recordEnds.begin(), recordEnds.end(), [&](std::int64_t end) { return end <= cut; }));
      ASSERT_EQ(static_cast<std::int64_t>(mapped.records.size()), whole_records);
      const std::int64_t lastEnd = whole_records == 0 ? 0 : recordEnds[static_cast<std::size_t>(whole_records - 1)];
      EXPECT_EQ(mapped.end.offset, lastEnd);
      EXPECT_EQ(mapped.end.bytes, cut - lastEnd);
      if (cut == lastEnd) {
        EXPECT_EQ(mapped.end.kind, MapEnd::NOTHING);
        continue;
      }
      // Too few bytes for a record's first length word, so nothing says that a record was begun.
      // Cuts in later leading words go on to the checks below.
      if (cut - lastEnd < word) {
        EXPECT_EQ(mapped.end.kind, MapEnd::STRAY_BYTES);
        continue;
      }
      // Searched from the back for the last sub-record starting at or before the cut. A cut
      // exactly between two sub-records of a record thus belongs to the second, whose leading word
      // is missing entirely.
      const Span& span = *std::find_if(spans.rbegin(), spans.rend(), [&](const Span& s) { return s.start <= cut; });
      ASSERT_EQ(mapped.end.kind, MapEnd::CUT_RECORD);
      EXPECT_EQ(mapped.end.cutOrdinal, span.record + 1);
      EXPECT_EQ(mapped.end.cutSubrecord, span.subrecord);
      EXPECT_EQ(mapped.end.cutSubrecordOffset, span.start);
      const std::int64_t payloadStart = span.start + word;
      const std::int64_t trailStart = payloadStart + span.length;
      if (cut < payloadStart) {
        EXPECT_EQ(mapped.end.cutPlace, CutPlace::LEADING_WORD);
        // The payload length is unknown without its word, so only the two words count as missing:
        // a cut at 26 in the sub-record starting at 24 gives 28 - 26 + 4 = 6.
        EXPECT_EQ(mapped.end.missingBytes, payloadStart - cut + word);
      } else if (cut < trailStart) {
        EXPECT_EQ(mapped.end.cutPlace, CutPlace::PAYLOAD);
        EXPECT_EQ(mapped.end.claimedBytes, static_cast<std::uint64_t>(span.length));
        // Rest of the payload plus the trailing word: a cut at 29 in that same sub-record, whose
        // payload ends at 30, gives 30 - 29 + 4 = 5.
        EXPECT_EQ(mapped.end.missingBytes, trailStart - cut + word);
      } else {
        EXPECT_EQ(mapped.end.cutPlace, CutPlace::TRAILING_WORD);
        EXPECT_EQ(mapped.end.missingBytes, trailStart + word - cut);
      }
    }
  }
}

// The buffer fits the widest word, and only the framing's own width is copied from it. The caller
// passes the word as it is to be stored, sign or flag included.
void appendWord(Bytes& bytes, std::uint64_t word, const Framing& framing) {
  std::byte stored[8];
  co2dta::recfile::storeWord(word, stored, framing);
  bytes.insert(bytes.end(), stored, stored + framing.wordBytes);
}

TEST(FramedReader, LengthsClaimingMoreThanTheFileHoldsAreCutsNotReads) {
  struct Claim {
    const char* name;
    Framing framing;
    std::uint64_t word;
    std::uint64_t claimed;
    std::int64_t missing;  // of a file of the word and 16 bytes
  };
  // Missing is the claim less the 16 bytes present plus one trailing word. For 2^63 with
  // eight-byte words that is 2^63 - 16 + 8 = INT64_MAX - 7, which just fits; for all ones it does
  // not fit, and INT64_MAX is expected in its place.
  const Claim claims[] = {
      {"8-byte word of 2^63", co2dta::recfile::EIGHT_BYTE_FRAMING, std::uint64_t{1} << 63U, std::uint64_t{1} << 63U,
       INT64_MAX - 7},
      {"8-byte word of all ones, saturated", co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING, ~std::uint64_t{0},
       ~std::uint64_t{0}, INT64_MAX},
      {"negative word of -2^31", co2dta::recfile::NEGATIVE_FRAMING, 0x8000'0000U, 0x8000'0000U, 0x8000'0000LL - 16 + 4},
      {"big-endian 2 GiB", co2dta::recfile::SWAPPED_FRAMING, 0x7fff'ffffU, 0x7fff'ffffU, 0x7fff'ffffLL - 16 + 4},
  };
  for (const Claim& claim : claims) {
    SCOPED_TRACE(claim.name);
    Bytes bytes;
    appendWord(bytes, claim.word, claim.framing);
    bytes.resize(bytes.size() + 16, std::byte{0x11});
    ScratchDir dir;
    const File file = fileOf(dir, bytes);
    const Mapped mapped = mapAll(file.get(), static_cast<std::int64_t>(bytes.size()), claim.framing);
    EXPECT_TRUE(mapped.records.empty());
    ASSERT_EQ(mapped.end.kind, MapEnd::CUT_RECORD);
    EXPECT_EQ(mapped.end.cutPlace, CutPlace::PAYLOAD);
    // Stays exact and unsigned even where missingBytes has to be capped.
    EXPECT_EQ(mapped.end.claimedBytes, claim.claimed);
    EXPECT_EQ(mapped.end.missingBytes, claim.missing);
    EXPECT_EQ(mapped.end.cutPayloadPresent, 16);
  }
}

TEST(FramedReader, NegativeLengthsChainSubrecordsAndTheirSignsAreChecked) {
  const Framing& negative = co2dta::recfile::NEGATIVE_FRAMING;
  // Two's complement in 32 bits: minus(4) is 0xfffffffc. The mask keeps the result to the width of
  // the stored word.
  const auto minus = [](std::uint64_t length) { return (0x1'0000'0000ULL - length) & 0xffff'ffffU; };
  // One record of sub-records of 4, 4 and 2 bytes, then one of 3.
  Bytes chain;
  // A negative leading word says that another sub-record follows, a negative trailing word that
  // one came before. The first of a chain is therefore -4, 4, a middle one -4, -4 and the last 2,
  // -2, while a record on its own has both positive.
  const std::pair<std::uint64_t, std::uint64_t> words[] = {{minus(4), 4}, {minus(4), minus(4)}, {2, minus(2)}, {3, 3}};
  const std::size_t lengths[] = {4, 4, 2, 3};
  for (std::size_t s = 0; s < std::size(words); ++s) {
    appendWord(chain, words[s].first, negative);
    const Bytes payload = payloadOf(lengths[s], static_cast<unsigned>(s));
    chain.insert(chain.end(), payload.begin(), payload.end());
    appendWord(chain, words[s].second, negative);
  }
  ScratchDir dir;
  const File file = fileOf(dir, chain);
  const Mapped mapped = mapAll(file.get(), static_cast<std::int64_t>(chain.size()), negative);
  ASSERT_EQ(mapped.records.size(), 2U);
  EXPECT_EQ(mapped.records[0].subrecords, 3);
  EXPECT_EQ(mapped.records[0].payloadBytes, 10);
  // The word as stored, sign included, and not the length it stands for.
  EXPECT_EQ(mapped.records[0].leadingWord, minus(4));
  EXPECT_TRUE(mapped.records[0].trailingWordsAgree());
  // Ten payload bytes and two four-byte words for each of three sub-records put the second record
  // at 34.
  EXPECT_EQ(mapped.records[1].offset, 10 + 3 * 8);
  EXPECT_EQ(mapped.end.kind, MapEnd::NOTHING);

  // The project's writer makes the same chain.
  co2dta::recfile::MemorySink sink;
  Bytes data;
  // Joins the three pieces into the record's 10 bytes. Each piece has its own seed, so a single
  // payloadOf(10, ...) would not match the chain.
  for (std::size_t s = 0; s < 3; ++s) {
    const Bytes payload = payloadOf(lengths[s], static_cast<unsigned>(s));
    data.insert(data.end(), payload.begin(), payload.end());
  }
  // A limit of 4 makes the writer split the 10 bytes into 4, 4 and 2, as in the chain built by
  // hand.
  co2dta::recfile::RecordWriter writer(sink, negative, 4);
  EXPECT_TRUE(writer.writeRecord(data));
  EXPECT_TRUE(writer.writeRecord(payloadOf(3, 3)));
  EXPECT_EQ(sink.bytes(), chain);

  // A middle sub-record whose trailing word is +4 where -4 belongs.
  Bytes wrongSign = chain;
  // The first sub-record takes 12 bytes; the second's leading word and payload take 4 each, so its
  // trailing word is at 20.
  const std::size_t secondTrailing = 12 + 4 + 4;
  co2dta::recfile::storeWord(4, wrongSign.data() + secondTrailing, negative);
  const File wrongFile = fileOf(dir, wrongSign);
  const Mapped wrong = mapAll(wrongFile.get(), static_cast<std::int64_t>(wrongSign.size()), negative);
  // A wrong trailing word is noted in its record but doesn't stop the map: the record after it is
  // still found.
  ASSERT_EQ(wrong.records.size(), 2U);
  EXPECT_EQ(wrong.records[0].disagreeingTrailingWords, 1);
  EXPECT_EQ(wrong.records[0].firstDisagreementOffset, static_cast<std::int64_t>(secondTrailing));
  EXPECT_EQ(wrong.records[0].expectedTrailingWord, minus(4));
  EXPECT_EQ(wrong.records[0].foundTrailingWord, 4U);
}

TEST(FramedReader, EightByteWordsAreComparedWhole) {
  const Framing& framing = co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING;
  Bytes bytes;
  appendWord(bytes, 4, framing);
  bytes.resize(bytes.size() + 4, std::byte{0x22});
  // The low 32 bits equal the leading word's 4 and only the upper half differs, so comparing half
  // the word would miss it.
  appendWord(bytes, (std::uint64_t{1} << 32U) | 4U, framing);
  ScratchDir dir;
  const File file = fileOf(dir, bytes);
  const Mapped mapped = mapAll(file.get(), static_cast<std::int64_t>(bytes.size()), framing);
  ASSERT_EQ(mapped.records.size(), 1U);
  // Points at the trailing word itself: 8 bytes of leading word and 4 of payload lie before it.
  EXPECT_EQ(mapped.records[0].firstDisagreementOffset, 12);
  EXPECT_EQ(mapped.records[0].expectedTrailingWord, 4U);
  EXPECT_EQ(mapped.records[0].foundTrailingWord, (std::uint64_t{1} << 32U) | 4U);
  EXPECT_EQ(mapped.end.kind, MapEnd::NOTHING);

  // Seven bytes after the record are too few for another word.
  bytes.resize(bytes.size() + 7);
  const File stray = fileOf(dir, bytes);
  const Mapped strayMap = mapAll(stray.get(), static_cast<std::int64_t>(bytes.size()), framing);
  EXPECT_EQ(strayMap.end.kind, MapEnd::STRAY_BYTES);
  EXPECT_EQ(strayMap.end.bytes, 7);
}

TEST(FramedReader, RawValuesAreSplitByTheirLayout) {
  // Two records, 12 bytes in all. A file of 13 has one byte over, and one of 10 has 2 of the
  // second record's 4 bytes and lacks the other 2.
  const std::int64_t layout[] = {8, 4};
  struct RawCase {
    std::size_t size;
    std::size_t records;
    MapEnd::Kind kind;
    std::int64_t missing = 0;  // of a cut record
  };
  // A file that ends where a record would end still lacks the records after it.
  const RawCase cases[] = {{12, 2, MapEnd::NOTHING},
                           {13, 2, MapEnd::SURPLUS_BYTES},
                           {10, 1, MapEnd::CUT_RECORD, 2},
                           {8, 1, MapEnd::CUT_RECORD, 4},
                           {0, 0, MapEnd::CUT_RECORD, 8}};
  for (const RawCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    ScratchDir dir;
    const Bytes bytes = payloadOf(c.size, 9);
    const File file = fileOf(dir, bytes);
    const Mapped mapped = mapAll(file.get(), static_cast<std::int64_t>(c.size), co2dta::recfile::RAW_FRAMING, layout);
    ASSERT_EQ(mapped.records.size(), c.records);
    for (std::size_t r = 0; r < c.records; ++r) {
      // With no words between them, the second record starts right where the first one's 8 bytes
      // end.
      EXPECT_EQ(mapped.records[r].offset, r == 0 ? 0 : layout[0]);
      EXPECT_EQ(mapped.records[r].payloadBytes, layout[r]);
    }
    EXPECT_EQ(mapped.end.kind, c.kind);
    if (c.kind == MapEnd::CUT_RECORD) {
      // The number of whole records is also the index of the cut one. It stays inside the layout
      // because a cut case has fewer than two whole records.
      EXPECT_EQ(mapped.end.claimedBytes, static_cast<std::uint64_t>(layout[c.records]));
      EXPECT_EQ(mapped.end.missingBytes, c.missing);
    }
  }
  // Without a layout the whole file is one record.
  ScratchDir dir;
  const File file = fileOf(dir, payloadOf(5, 1));
  const Mapped one = mapAll(file.get(), 5, co2dta::recfile::RAW_FRAMING);
  ASSERT_EQ(one.records.size(), 1U);
  EXPECT_EQ(one.records[0].payloadBytes, 5);
}

// A stream over a file that counts the calls its reads make of the platform.
struct CountedFile {
  std::FILE* file = nullptr;
  int reads = 0;
  int moves = 0;  // repositionings, not the position asked for
};

// Builds a stdio stream whose reads and seeks pass through counting callbacks. The stream keeps a
// pointer to counted, which must outlive it, and closing the stream also closes the file beneath.
std::FILE* countedStream(CountedFile& counted) {
  const cookie_io_functions_t functions = {
      [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* c = static_cast<CountedFile*>(cookie);
        ++c->reads;
        // A short count or 0 is handed on as it is; 0 tells the stream that the file has ended.
        return static_cast<ssize_t>(std::fread(buffer, 1, size, c->file));
      },
      nullptr,
      [](void* cookie, off64_t* offset, int whence) -> int {
        auto* c = static_cast<CountedFile*>(cookie);
        // A seek by 0 from the current position only asks where the stream is, so it is not
        // counted as a move.
        if (!(*offset == 0 && whence == SEEK_CUR)) ++c->moves;
        // After a successful seek, fopencookie expects the new absolute position back through
        // offset, which is why ftello follows.
        if (::fseeko(c->file, static_cast<off_t>(*offset), whence) != 0) return -1;
        *offset = ::ftello(c->file);
        return 0;
      },
      [](void* cookie) -> int { return std::fclose(static_cast<CountedFile*>(cookie)->file); },
  };
  return ::fopencookie(&counted, "rb", functions);
}

TEST(FramedReader, PayloadsInsideTheBufferArePassedOverWithoutASeek) {
  // Ten thousand records of one value, then one of 1 MiB, then another small one.
  testsupport::RecordFileBuilder builder;
  const Bytes value = payloadOf(4, 1);
  // Each record takes 12 bytes with its words, so these make 120,000 bytes in which a seek per
  // payload would show as thousands of moves.
  for (int r = 0; r < 10'000; ++r) builder.bytes(value);
  builder.bytes(payloadOf(std::size_t{1} << 20U, 2));
  builder.bytes(value);
  const Bytes& bytes = builder.build();
  ScratchDir dir;
  testsupport::writeFile(dir / "file.dat", bytes);
  CountedFile counted;
  // Opened directly and not through fileOf, since the counting stream closes this file and a File
  // would close it a second time.
  counted.file = std::fopen((dir / "file.dat").c_str(), "rb");
  ASSERT_NE(counted.file, nullptr);
  std::FILE* stream = countedStream(counted);
  ASSERT_NE(stream, nullptr);
  const Mapped mapped = mapAll(stream, static_cast<std::int64_t>(bytes.size()), co2dta::recfile::NATIVE_FRAMING);
  // Ends counted.file as well; the counters remain readable because counted belongs to the test.
  std::fclose(stream);
  EXPECT_EQ(mapped.records.size(), 10'002U);
  EXPECT_EQ(mapped.end.kind, MapEnd::NOTHING);
  // The small records come a buffer at a time, far fewer reads than records;
  // the large payload is the one move past the buffer.
  EXPECT_EQ(counted.moves, 1);
  EXPECT_LT(counted.reads, 100);
}

}  // namespace

namespace {

// Checks both directions, and that the names are distinct: two framings sharing a name could not
// both be read back from it.
TEST(FramingNames, EveryFramingIsReadBackFromItsNameAndItsSpelling) {
  std::vector<std::string> names;
  for (const Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
    const std::string name = co2dta::recfile::framingName(framing);
    SCOPED_TRACE(name);
    EXPECT_EQ(co2dta::recfile::framingNamed(name), framing);
    EXPECT_EQ(co2dta::recfile::framingNamed(co2dta::recfile::framingSpelling(framing)), framing);
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
    names.push_back(name);
  }
  // Several texts may mean one framing: "native" and its spelt-out form give the same value. The
  // last two entries have no named constant here and are given by their parts.
  const std::pair<const char*, Framing> spelt[] = {
      {"native", co2dta::recfile::NATIVE_FRAMING},
      {"little-endian,4,continuation", co2dta::recfile::NATIVE_FRAMING},
      {"big-endian,4,continuation", co2dta::recfile::SWAPPED_FRAMING},
      {"little-endian,8,none", co2dta::recfile::EIGHT_BYTE_FRAMING},
      {"little-endian,raw", co2dta::recfile::RAW_FRAMING},
      {"big-endian,4,negative", {co2dta::recfile::ByteOrder::BIG, 4, co2dta::recfile::LongRecords::NEGATIVE_LENGTHS}},
      {"big-endian,raw", {co2dta::recfile::ByteOrder::BIG, 0, co2dta::recfile::LongRecords::NONE}},
  };
  for (const auto& [text, framing] : spelt) EXPECT_EQ(co2dta::recfile::framingNamed(text), framing) << text;
  EXPECT_EQ(co2dta::recfile::framingName(
                {co2dta::recfile::ByteOrder::BIG, 8, co2dta::recfile::LongRecords::CONTINUATION_BIT}),
            "big-endian,8,continuation");
  // Matching is exact: missing or extra parts, a trailing comma, capitals, a leading blank and a
  // word size of 2 all give no framing, not a nearest guess.
  for (const char* text : {"", "auto", "big-endian", "big-endian,4", "big-endian,4,negative,", "big-endian,2,none",
                           "big-endian,raw,none", "Big-Endian,4,none", "middle-endian,4,none", " native"}) {
    EXPECT_EQ(co2dta::recfile::framingNamed(text), std::nullopt) << text;
  }
}

}  // namespace
