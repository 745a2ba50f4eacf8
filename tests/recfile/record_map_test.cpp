// The record map: every framing fault is described, never raised, and
// lengths are weighed against the file's size before anything is read.
#include "co2dta/recfile/record_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::CutPlace;
using co2dta::recfile::MapEnd;
using co2dta::recfile::RecordSummary;
using testsupport::RecordFileBuilder;
using testsupport::ScratchDir;

// What one mapping gives: the closing map, and the summaries in the order in which the visitor
// received them.
struct Mapped {
  co2dta::recfile::RecordMap map;
  std::vector<RecordSummary> records;
};

// Writes the bytes to the same name on each call, so one directory serves one file at a time. A
// failed mapping fails the test but still returns, with a default map; EXPECT is used because the
// ASSERT macros need a function returning void.
Mapped mapBytes(const ScratchDir& dir, std::span<const std::byte> bytes) {
  testsupport::writeFile(dir / "file.dat", bytes);
  Mapped mapped;
  const co2dta::Result<co2dta::recfile::RecordMap> result =
      co2dta::recfile::mapRecordFile(dir / "file.dat", [&](const RecordSummary& r) { mapped.records.push_back(r); });
  EXPECT_TRUE(result);
  if (result) mapped.map = result.value();
  return mapped;
}

std::vector<std::byte> filled(std::size_t count) { return std::vector<std::byte>(count, std::byte{0x5a}); }

TEST(RecordMap, SampleFileMapsToItsTwentySixRecords) {
  ScratchDir dir;
  const Mapped mapped = mapBytes(dir, testsupport::sampleFile());
  // The numbers check each other: 26 records of one sub-record each spend 26 * 8 = 208 bytes on
  // length words, which leaves 39600 bytes, or 9900 four-byte values.
  EXPECT_EQ(mapped.map.size, 39808);
  EXPECT_EQ(mapped.map.records, 26);
  EXPECT_EQ(mapped.map.end.kind, MapEnd::NOTHING);
  EXPECT_EQ(mapped.map.end.offset, 39808);
  ASSERT_EQ(mapped.records.size(), 26U);
  for (int r = 1; r <= 26; ++r) {
    const RecordSummary& record = mapped.records[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(record.ordinal, r);
    EXPECT_EQ(record.offset, static_cast<std::int64_t>(testsupport::sampleRecordOffset(r)));
    EXPECT_EQ(record.payloadBytes, 4 * testsupport::valuesTaken(r));
    EXPECT_EQ(record.subrecords, 1);
    EXPECT_TRUE(record.trailingWordsAgree());
  }
}

TEST(RecordMap, SubrecordsAreOneRecordWhoseTrailingWordsAgree) {
  ScratchDir dir;
  // With at most 60 payload bytes to a sub-record, 156 bytes split into 60, 60 and 36. The second
  // record has 7 bytes, since a payload need not be a whole number of values.
  RecordFileBuilder three(60);
  three.bytes(filled(156)).bytes(filled(7));
  const Mapped mapped = mapBytes(dir, three.build());
  ASSERT_EQ(mapped.records.size(), 2U);
  EXPECT_EQ(mapped.records[0].subrecords, 3);
  EXPECT_EQ(mapped.records[0].payloadBytes, 156);
  // The summary keeps the first sub-record's word as it stands in the file: its own length, 60,
  // with the high bit set because another sub-record follows.
  EXPECT_EQ(mapped.records[0].leadingWord, 60U | 0x8000'0000U);
  EXPECT_TRUE(mapped.records[0].trailingWordsAgree());
  // Each of the three sub-records adds two four-byte length words, so the second record starts at
  // 156 + 24 = 180.
  EXPECT_EQ(mapped.records[1].offset, 156 + 3 * 8);
  EXPECT_EQ(mapped.records[1].payloadBytes, 7);
  EXPECT_EQ(mapped.map.end.kind, MapEnd::NOTHING);
}

TEST(RecordMap, DisagreeingTrailingWordIsLocatedAndCounted) {
  ScratchDir dir;
  // The first record holds 39 values, 156 bytes, so its trailing word stands at 4 + 156 = 160.
  // Changing it to 157 must not shift the records after it, because the next record is found from
  // the leading word.
  const std::vector<std::byte> bytes = testsupport::withTrailingWord(testsupport::sampleFile(3), 1, 157);
  const Mapped mapped = mapBytes(dir, bytes);
  ASSERT_EQ(mapped.records.size(), 3U);
  EXPECT_FALSE(mapped.records[0].trailingWordsAgree());
  EXPECT_EQ(mapped.records[0].firstDisagreementOffset, 160);
  EXPECT_EQ(mapped.records[0].expectedTrailingWord, 156U);
  EXPECT_EQ(mapped.records[0].foundTrailingWord, 157U);
  EXPECT_TRUE(mapped.records[1].trailingWordsAgree());
}

// What follows the last whole record, for the ways a file can end.
struct EndCase {
  const char* name;
  std::vector<std::byte> bytes;
  // Whole records before the end; a cut record is not among them.
  std::int64_t records;
  MapEnd::Kind kind;
  // Where the unfinished part begins. For a cut record this is the start of the whole record, even
  // if the cut lies in a later sub-record.
  std::int64_t offset;
  // Counted from 1 within the cut record. This field and those after it are compared only when the
  // kind is CUT_RECORD, so the other cases leave them at their defaults.
  std::int64_t cutSubrecord = 0;
  CutPlace place = CutPlace::PAYLOAD;
  std::uint32_t claimed = 0;
  // Bytes needed to finish the cut sub-record, its trailing word included. A file cut at 100 holds
  // 96 of 156 payload bytes, so 60 + 4 = 64 are missing.
  std::int64_t missing = 0;
};

std::vector<std::byte> concat(std::vector<std::byte> a, std::span<const std::byte> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RecordMap, EndOfTheFileIsDescribed) {
  const std::vector<std::byte> one = RecordFileBuilder().bytes(filled(156)).build();
  const std::vector<std::byte> claimsAll = RecordFileBuilder().rawWord(0x7fff'ffffU).raw(filled(10)).build();
  // The high bit of the leading word promises another sub-record, but the file ends after these 12
  // bytes. The cut is then in sub-record 2, with nothing claimed and both its length words, 8
  // bytes, missing.
  const std::vector<std::byte> continuedThenEnd =
      RecordFileBuilder().rawWord(0x8000'0004U).raw(filled(4)).rawWord(4).build();
  const EndCase cases[] = {
      {"empty file", {}, 0, MapEnd::NOTHING, 0},
      {"whole record", one, 1, MapEnd::NOTHING, 164},
      {"three stray bytes", concat(one, filled(3)), 1, MapEnd::STRAY_BYTES, 164},
      {"cut inside the payload", testsupport::cutAt(one, 100), 0, MapEnd::CUT_RECORD, 0, 1, CutPlace::PAYLOAD, 156, 64},
      {"cut inside the trailing word", testsupport::cutAt(one, 162), 0, MapEnd::CUT_RECORD, 0, 1,
       CutPlace::TRAILING_WORD, 156, 2},
      {"length claiming gigabytes", concat(one, claimsAll), 1, MapEnd::CUT_RECORD, 164, 1, CutPlace::PAYLOAD,
       0x7fff'ffffU, 0x7fff'ffffLL - 10 + 4},
      {"continued into nothing", continuedThenEnd, 0, MapEnd::CUT_RECORD, 0, 2, CutPlace::LEADING_WORD, 0, 8},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Mapped mapped = mapBytes(dir, c.bytes);
    const co2dta::recfile::RecordMap& map = mapped.map;
    EXPECT_EQ(map.size, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(map.records, c.records);
    EXPECT_EQ(map.end.kind, c.kind);
    EXPECT_EQ(map.end.offset, c.offset);
    // Everything from the end's offset onwards counts, so a cut record's bytes that are present
    // are included: 100 for the file cut at 100, and 3 for the stray bytes.
    EXPECT_EQ(map.end.bytes, map.size - c.offset);
    if (c.kind == MapEnd::CUT_RECORD) {
      EXPECT_EQ(map.end.cutOrdinal, c.records + 1);
      EXPECT_EQ(map.end.cutSubrecord, c.cutSubrecord);
      EXPECT_EQ(map.end.cutPlace, c.place);
      EXPECT_EQ(map.end.claimedBytes, c.claimed);
      EXPECT_EQ(map.end.missingBytes, c.missing);
    }
  }
}

// Offsets beyond 4 GiB: two records of nearly 2 GiB in a sparse file, mapped
// by seeking past their payloads.
TEST(RecordMap, OffsetsBeyondFourGibibytes) {
  ScratchDir dir;
  const auto path = dir / "big.dat";
  constexpr std::uint32_t length = 0x7fff'fff0U;
  // Computed in 64 bits because its multiples outgrow 32: a record takes 2147483640 bytes, so the
  // third starts at 4294967280 and its trailing word stands at 6442450916, beyond 4 GiB.
  constexpr std::int64_t record = 8 + std::int64_t{length};
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::byte word[4];
  testsupport::putWord(word, 0, length);
  for (int r = 0; r < 3; ++r) {
    // The offsets pass 2 GiB, so the cast needs a 64-bit long. Seeking past the end and writing
    // there leaves the payload as a hole, which costs next to no disk space where the file system
    // supports it.
    ASSERT_EQ(std::fseek(file, static_cast<long>(r * record), SEEK_SET), 0);
    std::fwrite(word, 1, 4, file);
    ASSERT_EQ(std::fseek(file, static_cast<long>(r * record + 4 + length), SEEK_SET), 0);
    std::fwrite(word, 1, 4, file);
  }
  // Closing flushes the buffered words, so it has to come before the file is mapped.
  std::fclose(file);
  std::vector<RecordSummary> records;
  const co2dta::Result<co2dta::recfile::RecordMap> result =
      co2dta::recfile::mapRecordFile(path, [&](const RecordSummary& r) { records.push_back(r); });
  ASSERT_TRUE(result);
  ASSERT_EQ(result.value().records, 3);
  EXPECT_EQ(records[2].offset, 2 * record);
  EXPECT_EQ(records[2].payloadBytes, length);
  EXPECT_TRUE(records[2].trailingWordsAgree());
  EXPECT_EQ(result.value().end.kind, MapEnd::NOTHING);
  EXPECT_EQ(result.value().size, 3 * record);
}

// A hole of a sparse file frames as empty records in every framing with
// length words; a trial passes over them without reading them and finds what
// a read of the same bytes written out finds, up to the bytes after the hole.
TEST(RecordMap, TrialsOfASparseFileFindWhatTheSameBytesWrittenOutGive) {
  // A length word or stray word put at a byte offset; all other bytes of the file are zero.
  struct Write {
    std::int64_t offset;
    std::uint32_t word;
  };
  struct Case {
    std::string name;
    std::int64_t size;
    std::vector<Write> writes;
  };
  constexpr std::int64_t MIB = std::int64_t{1} << 20;
  constexpr std::uint32_t LENGTH = MIB - 16;  // records of one length word each side, the rest a hole
  // With four-byte length words, a 2 MiB hole reads as 262144 empty records of 8 bytes. In the
  // last case the first record takes 24 bytes, and the empty records after it keep to multiples of
  // 8, so the word 1 at MIB + 4 falls on the trailing word of the empty record at MIB, the file's
  // record 131071.
  const std::vector<Case> cases = {
      {"a hole alone", 2 * MIB, {}},
      {"a hole up to a stray word", 2 * MIB + 4, {{2 * MIB, 7}}},
      {"records holding their length words alone",
       2 * (std::int64_t{LENGTH} + 8),
       {{0, LENGTH}, {4 + LENGTH, LENGTH}, {8 + LENGTH, LENGTH}, {12 + 2 * std::int64_t{LENGTH}, LENGTH}}},
      {"a record, a hole, data of a word and a hole to the end",
       3 * MIB,
       {{0, 16}, {20, 16}, {MIB + 4, 1}, {MIB + 4100, 9}}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // Starts as zeros, which is also what a hole reads as, so this buffer is the full content of
    // the sparse file.
    std::vector<std::byte> bytes(static_cast<std::size_t>(c.size));
    const auto sparse = dir / "sparse.dat";
    const int descriptor = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    // Growing the truncated, empty file gives it its size without writing data; the loop then
    // fills in just the listed words.
    ASSERT_EQ(::ftruncate(descriptor, c.size), 0);
    for (const Write& write : c.writes) {
      testsupport::putWord(bytes, static_cast<std::size_t>(write.offset), write.word);
      // Takes the four bytes from the buffer just changed, which keeps the two files identical
      // byte for byte.
      ASSERT_EQ(::pwrite(descriptor, bytes.data() + write.offset, 4, write.offset), 4);
    }
    ::close(descriptor);
    testsupport::writeFile(dir / "dense.dat", bytes);
    for (const co2dta::recfile::Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
      // The first limit is out of reach; the small ones compare trials that are told to stop
      // early, where passing over a hole in one step must not overshoot what reading would have
      // reached.
      for (const std::int64_t limit : {std::int64_t{INT64_MAX}, std::int64_t{1000}, std::int64_t{20}}) {
        SCOPED_TRACE(c.name + ", " + co2dta::recfile::framingName(framing) + ", at most " + std::to_string(limit));
        co2dta::recfile::FramingTrial trials[2];
        const std::filesystem::path paths[2] = {sparse, dir / "dense.dat"};
        for (int t = 0; t < 2; ++t) {
          std::FILE* stream = std::fopen(paths[t].c_str(), "rb");
          ASSERT_NE(stream, nullptr);
          trials[t] = co2dta::recfile::tryFraming(stream, c.size, framing, {}, limit);
          (void)std::fclose(stream);
        }
        const co2dta::recfile::FramingTrial& holed = trials[0];
        const co2dta::recfile::FramingTrial& written = trials[1];
        // The two trials are compared with each other and not with fixed numbers, so a new case
        // needs no counts worked out for every framing.
        EXPECT_EQ(holed.records, written.records);
        EXPECT_EQ(holed.subrecords, written.subrecords);
        EXPECT_EQ(holed.payloadBytes, written.payloadBytes);
        EXPECT_EQ(holed.emptyRecords, written.emptyRecords);
        EXPECT_EQ(holed.fits, written.fits);
        EXPECT_EQ(holed.stoppedAtLimit, written.stoppedAtLimit);
        EXPECT_EQ(holed.map.records, written.map.records);
        EXPECT_EQ(holed.map.end.kind, written.map.end.kind);
        EXPECT_EQ(holed.map.end.offset, written.map.end.offset);
        EXPECT_EQ(holed.map.end.bytes, written.map.end.bytes);
        // Ordinals agree only if the records inside a skipped hole were counted as well.
        EXPECT_EQ(holed.disagreeing.ordinal, written.disagreeing.ordinal);
        EXPECT_EQ(holed.disagreeing.offset, written.disagreeing.offset);
        EXPECT_EQ(holed.disagreeing.firstDisagreementOffset, written.disagreeing.firstDisagreementOffset);
        EXPECT_EQ(holed.disagreeing.foundTrailingWord, written.disagreeing.foundTrailingWord);
      }
    }
  }
}

TEST(RecordMap, FilesThatCannotBeMapped) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "adir");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct Case {
    const char* name;
    int code;
    // True when the kind of file is turned down, with EINVAL as the code; false when opening
    // failed, and the code is then the system's error number.
    bool refused;
    std::string message;
  };
  const Case cases[] = {
      {"adir", EINVAL, true, (dir / "adir").string() + " is not a regular file"},
      // Never opened, so never waited on for a writer.
      {"fifo", EINVAL, true, (dir / "fifo").string() + " is not a regular file"},
      {"missing.dat", ENOENT, false, "cannot open " + (dir / "missing.dat").string() + ": " + std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool visited = false;
    const co2dta::Result<co2dta::recfile::RecordMap> mapped =
        co2dta::recfile::mapRecordFile(dir / c.name, [&](const RecordSummary&) { visited = true; });
    // Ends the test at once if the mapping succeeded, since the lines below read its failure.
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.failure().code, c.code);
    EXPECT_EQ(mapped.failure().refused, c.refused);
    EXPECT_EQ(mapped.failure().path, dir / c.name);
    EXPECT_EQ(mapped.failure().message, c.message);
    // A failure must come without a single record having been handed to the visitor.
    EXPECT_FALSE(visited);
  }
}

}  // namespace
