// co2dat convert and diff on files of several MiB, which they read a block
// at a time: records cut by the end of a block, records longer than a block,
// sub-records, long runs of zeros, both byte orders and foreign framings,
// against the bytes the project's writer writes; damage deep in a big file
// said as in a small one; and diff of one file under two names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using co2dta::recfile::Framing;
using testsupport::RecordFileBuilder;
using testsupport::ScratchDir;
using Bytes = std::vector<std::byte>;
using Records = std::vector<std::vector<float>>;

constexpr Framing BIG_NEGATIVE{co2dta::recfile::ByteOrder::BIG, 4, co2dta::recfile::LongRecords::NEGATIVE_LENGTHS};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// check's text with each wrapped paragraph joined back into one line.
std::string unwrapped(std::string text) {
  for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) {
    text.replace(at, 3, " ");
  }
  return text;
}

// The sample's tables, then `count` later records of 1 to `longest` values
// (in a fixed pseudo-random run, so that records fall across every block's end).
Records bigRecords(int count, int longest) {
  Records records = testsupport::sampleRecords();
  std::uint32_t state = 12345;
  for (int r = 0; r < count; ++r) {
    state = state * 1103515245U + 12345U;
    const int values = longest == 1 ? 1 : 1 + static_cast<int>((state >> 8U) % static_cast<std::uint32_t>(longest));
    std::vector<float> record(static_cast<std::size_t>(values));
    for (int v = 0; v < values; ++v) record[static_cast<std::size_t>(v)] = static_cast<float>(r) + 0.25F * v;
    records.push_back(std::move(record));
  }
  return records;
}

// A record of `values` zeros, long enough to leave holes, after the sample's tables and before more records.
Records withZeroRecord(std::size_t values) {
  Records records = bigRecords(200'000, 1);
  records.insert(records.begin() + 40, std::vector<float>(values, 0.0F));
  return records;
}

Bytes fileIn(const Framing& framing, const Records& records, std::uint64_t limit = 0) {
  RecordFileBuilder builder(framing, limit);
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

struct BigCase {
  const char* name;
  Records records;
  std::uint64_t limit;  // sub-records of at most this many bytes in the input, where it has them
};

// Each file in every pair of framings of its words: converted to exactly what
// the writer writes in the target (sub-records kept where it has them, joined
// where it has none), and back.
TEST(Co2datBlocks, BigFilesConvertToWhatTheWriterWrites) {
  const BigCase cases[] = {
      {"a quarter of a million one-value records", bigRecords(250'000, 1), 0},
      {"records of up to 300 values", bigRecords(5'000, 300), 0},
      {"the same in sub-records of 1000 bytes", bigRecords(5'000, 300), 1000},
      {"values straddling sub-records of 7 bytes", bigRecords(10'000, 39), 7},
      {"a record longer than a block among short ones", withZeroRecord(1'100'000), 0},
      {"a run of zeros long enough for holes", withZeroRecord(40'000), 0},
  };
  const std::pair<Framing, Framing> pairs[] = {
      {co2dta::recfile::SWAPPED_FRAMING, co2dta::recfile::NATIVE_FRAMING},
      {co2dta::recfile::NATIVE_FRAMING, co2dta::recfile::SWAPPED_FRAMING},
      {co2dta::recfile::NATIVE_FRAMING, co2dta::recfile::NEGATIVE_FRAMING},
      {co2dta::recfile::SWAPPED_FRAMING, BIG_NEGATIVE},
      {BIG_NEGATIVE, co2dta::recfile::NATIVE_FRAMING},
      {co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING, co2dta::recfile::EIGHT_BYTE_FRAMING},
      {co2dta::recfile::NATIVE_FRAMING, co2dta::recfile::EIGHT_BYTE_FRAMING},
      {co2dta::recfile::SWAPPED_FRAMING, {co2dta::recfile::ByteOrder::LITTLE, 4, co2dta::recfile::LongRecords::NONE}},
  };
  for (const BigCase& big : cases) {
    for (const auto& [from, to] : pairs) {
      const std::string fromName = co2dta::recfile::framingName(from);
      const std::string toName = co2dta::recfile::framingName(to);
      SCOPED_TRACE(std::string(big.name) + ", " + fromName + " to " + toName);
      const bool kept = from.splitsRecords() && to.splitsRecords();
      const std::uint64_t limit = from.splitsRecords() ? big.limit : 0;
      ScratchDir dir;
      testsupport::writeFile(dir / "in.dat", fileIn(from, big.records, limit));
      const auto result =
          co2dat({"convert", "in.dat", "-o", "out.dat", "--from", fromName, "--to", toName}, inDirectory(dir.path()));
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_TRUE(has(result.out, std::to_string(big.records.size()) + " records")) << result.out;
      EXPECT_TRUE(testsupport::readFile(dir / "out.dat") == fileIn(to, big.records, kept ? limit : 0));
      const auto back =
          co2dat({"convert", "out.dat", "-o", "back.dat", "--from", toName, "--to", fromName}, inDirectory(dir.path()));
      ASSERT_EQ(back.exitStatus, 0) << back.err;
      EXPECT_TRUE(testsupport::readFile(dir / "back.dat") == fileIn(from, big.records, kept ? limit : 0));
    }
  }
}

struct DamageCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> said;
};

// Damage past the first blocks stops the conversion with the words and
// places a record-by-record reading finds, and leaves the output as it was.
TEST(Co2datBlocks, DamageDeepInABigFileIsSaidWhereItLies) {
  const Records records = bigRecords(400'000, 1);
  const Bytes good = fileIn(co2dta::recfile::SWAPPED_FRAMING, records);
  Bytes stray = good;
  stray.insert(stray.end(), 3, std::byte{7});
  Bytes disagreeing = good;
  const std::size_t record = 300'000;
  const std::size_t trailing = good.size() - (records.size() - record) * 12 - 4;
  disagreeing[trailing + 3] = std::byte{9};
  Bytes odd = fileIn(co2dta::recfile::SWAPPED_FRAMING, Records(records.begin(), records.end() - 1));
  const Bytes threeBytes = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{3}, std::byte{1}, std::byte{2},
                            std::byte{3}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{3}};
  odd.insert(odd.end(), threeBytes.begin(), threeBytes.end());
  const DamageCase cases[] = {
      {"three stray bytes at the end",
       stray,
       {"in.dat cannot be read as swapped: 3 stray bytes at byte " + std::to_string(good.size()) + " after record " +
        std::to_string(records.size())}},
      {"a trailing word that disagrees",
       disagreeing,
       {"the trailing length word of record " + std::to_string(record) + " at byte " + std::to_string(trailing)}},
      {"a last record of three bytes",
       odd,
       {"record " + std::to_string(records.size()) + " of in.dat holds 3 bytes, not a whole number of 32-bit values"}},
      {"a cut last record",
       testsupport::cutAt(good, good.size() - 2),
       {"in.dat cannot be read as swapped: record " + std::to_string(records.size()) + " at byte"}},
  };
  for (const DamageCase& damage : cases) {
    SCOPED_TRACE(damage.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", damage.bytes);
    const Bytes kept(5, std::byte{'k'});
    testsupport::writeFile(dir / "out.dat", kept);
    const auto result =
        co2dat({"convert", "in.dat", "-o", "out.dat", "--from", "swapped", "--to", "native"}, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 1);
    for (const std::string& words : damage.said) EXPECT_TRUE(has(result.err, words)) << result.err;
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), kept);
  }
}

// check counts the records of a big file a block at a time where they all
// lie whole and agree, and says of one that does not what it says of a small
// file: the records it holds, those of them whose trailing words disagree,
// and a cut at its end.
TEST(Co2datBlocks, CheckOfBigFilesCountsEveryRecordAndTellsTheDamage) {
  const Records records = bigRecords(300'000, 3);
  const std::string count = std::to_string(records.size());
  const Bytes whole = fileIn(co2dta::recfile::NATIVE_FRAMING, records, 8);
  const Bytes disagreeing = testsupport::withTrailingWord(whole, 250'000, 0x99);
  Bytes cut = whole;
  cut.resize(cut.size() - 2);
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> said;
  } cases[] = {
      {"whole, in sub-records of 8 bytes",
       whole,
       {"(" + std::to_string(whole.size()) + " bytes, " + count + " whole records)",
        "The file holds " + count + " records; the utility reads the first 26 and never looks at records 27 to " +
            count + "."}},
      {"a trailing word of record 250000 disagreeing",
       disagreeing,
       {"never looks at records 27 to " + count + " (1 of them with disagreeing trailing words)."}},
      {"cut inside its last trailing word",
       cut,
       {"(" + std::to_string(cut.size()) + " bytes, " + std::to_string(records.size() - 1) + " whole records)",
        "Record " + count + " at byte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "big.dat", c.bytes);
    const auto checked = co2dat({"check", "big.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(checked.exitStatus, 0) << checked.err;
    const std::string text = unwrapped(checked.out);
    for (const std::string& words : c.said) EXPECT_TRUE(has(text, words)) << words << "\n" << checked.out;
  }
}

// A byte changed in a record after the 26th, past the first blocks, is found where it is.
TEST(Co2datBlocks, DiffOfBigFilesFindsTheFirstDifferingByte) {
  const Records records = bigRecords(500'000, 1);
  const Bytes a = fileIn(co2dta::recfile::NATIVE_FRAMING, records);
  const std::size_t record = 400'000;
  const std::size_t value = a.size() - (records.size() - record + 1) * 12 + 4 + 3;
  Bytes b = a;
  b[value] ^= std::byte{1};
  ScratchDir dir;
  testsupport::writeFile(dir / "a.dat", a);
  testsupport::writeFile(dir / "b.dat", b);
  testsupport::writeFile(dir / "copy.dat", a);
  const auto same = co2dat({"diff", "a.dat", "copy.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(same.exitStatus, 0) << same.err;
  EXPECT_TRUE(
      has(same.out, "(" + std::to_string(a.size()) + " bytes, " + std::to_string(records.size()) + " whole records)"))
      << same.out;
  EXPECT_TRUE(has(same.out, "No differences: A and B are the same, byte for byte.")) << same.out;
  const auto differing = co2dat({"diff", "a.dat", "b.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(differing.exitStatus, 1) << differing.err;
  EXPECT_TRUE(has(differing.out, "The files differ at byte " + std::to_string(value) + ", in the payload of record " +
                                     std::to_string(record) + ", which the utility never reads."))
      << differing.out;
}

// A copy is read once beside its original (its records taken from the
// original's map), yet each side says what it holds whatever that is: records
// in sub-records, a later trailing word that disagrees, a cut at the end; a
// file one record longer, or with one trailing word other, is told apart.
TEST(Co2datBlocks, DiffOfACopySaysTheRecordsOfEachSide) {
  const Records records = bigRecords(300'000, 3);
  const Bytes whole = fileIn(co2dta::recfile::NATIVE_FRAMING, records, 8);
  const Bytes disagreeing = testsupport::withTrailingWord(whole, 250'000, 0x99);
  Bytes cut = whole;
  cut.resize(cut.size() - 2);
  Records longer = records;
  longer.push_back({1.0F});
  const struct {
    const char* name;
    Bytes a;
    Bytes b;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"a copy, in sub-records of 8 bytes",
       whole,
       whole,
       0,
       {"A: a.dat (" + std::to_string(whole.size()) + " bytes, " + std::to_string(records.size()) + " whole records)",
        "B: b.dat (" + std::to_string(whole.size()) + " bytes, " + std::to_string(records.size()) + " whole records)",
        "byte for byte"}},
      {"a copy with a later trailing word disagreeing", disagreeing, disagreeing, 0, {"byte for byte"}},
      {"a copy cut inside its last trailing word",
       cut,
       cut,
       0,
       {"B: b.dat (" + std::to_string(cut.size()) + " bytes, " + std::to_string(records.size() - 1) + " whole records)",
        "byte for byte"}},
      {"one record longer",
       whole,
       fileIn(co2dta::recfile::NATIVE_FRAMING, longer, 8),
       1,
       {" whole records)", std::to_string(records.size() + 1) + " whole records)"}},
      {"a later trailing word other", whole, disagreeing, 1, {"0 in A and 1 in B have disagreeing trailing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "a.dat", c.a);
    testsupport::writeFile(dir / "b.dat", c.b);
    const auto compared = co2dat({"diff", "a.dat", "b.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(compared.exitStatus, c.status) << compared.err;
    for (const std::string& words : c.said) EXPECT_TRUE(has(compared.out, words)) << words << "\n" << compared.out;
    if (c.status == 0) {
      std::string a = compared.out.substr(0, compared.out.find('\n'));
      const std::string b = compared.out.substr(a.size() + 1, compared.out.find('\n', a.size() + 1) - a.size() - 1);
      a.replace(0, 8, "B: b.dat");
      EXPECT_EQ(b, a);
    }
  }
}

// One file under two names (itself, a hard link, a symbolic link) is the same
// bytes, and says what a copy of it says: a good file status 0, one that does
// not load status 1 with both sides' failures.
TEST(Co2datBlocks, DiffOfOneFileUnderTwoNamesSaysWhatACopySays) {
  const struct {
    const char* name;
    Bytes bytes;
    int status;
  } files[] = {
      {"a good file", fileIn(co2dta::recfile::NATIVE_FRAMING, bigRecords(300'000, 1)), 0},
      {"a file that does not load", testsupport::sampleFile(20), 1},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "a.dat", file.bytes);
    testsupport::writeFile(dir / "copy.dat", file.bytes);
    std::filesystem::create_hard_link(dir / "a.dat", dir / "hard.dat");
    std::filesystem::create_symlink("a.dat", dir / "soft.dat");
    const auto copy = co2dat({"diff", "a.dat", "copy.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(copy.exitStatus, file.status) << copy.err;
    for (const std::string name : {"a.dat", "hard.dat", "soft.dat"}) {
      SCOPED_TRACE(name);
      const auto result = co2dat({"diff", "a.dat", name}, inDirectory(dir.path()));
      EXPECT_EQ(result.exitStatus, file.status) << result.err;
      std::string expected = copy.out;
      for (std::size_t at = expected.find("copy.dat"); at != std::string::npos; at = expected.find("copy.dat", at)) {
        expected.replace(at, 8, name);
      }
      EXPECT_EQ(result.out, expected);
      EXPECT_EQ(result.err, copy.err);
    }
  }
}

}  // namespace
