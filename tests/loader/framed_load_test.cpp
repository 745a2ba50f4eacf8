// co2dta::load of a file in another framing against the load of the same
// records converted to the utility's own: the same tables bit for bit, and at
// every cut of the file the failure the utility reports for the converted cut.
// And the framing a whole file is found to be in.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/tables/layout.h"
#include "tests/support/co2_files.h"
#include "tests/support/scoped_process_state.h"

namespace co2dta::recfile {

// Names a framing in test output.
void PrintTo(const Framing& framing, std::ostream* out) { *out << framingName(framing); }

}  // namespace co2dta::recfile

namespace {

using co2dta::recfile::Framing;
using testsupport::ScratchDir;
using Bytes = std::vector<std::byte>;

const std::vector<Framing> FOREIGN = testsupport::foreignFramings();

// Sub-records of the matrices' 6084 bytes split in two where a framing splits records.
constexpr std::uint64_t SUBRECORD_LIMIT = 4000;

// The records a file is made of: the values of each.
using Records = std::vector<std::vector<float>>;

// Record numbers passed to testsupport count from 1, while the result is indexed from 0, so record
// 9 is element 8. A count above CO2_RECORDS gives a file with more records than the sample has.
Records sampleRecords(int records = testsupport::CO2_RECORDS) {
  Records values;
  for (int r = 1; r <= records; ++r) values.push_back(testsupport::sampleRecord(r, testsupport::valuesTaken(r)));
  return values;
}

// Values that must arrive bit for bit: a signalling NaN with a payload, -0, a subnormal, +-inf, a quiet NaN.
Records specialRecords() {
  Records records = sampleRecords();
  const std::uint32_t special[] = {0x7fa0'0001U, 0x8000'0000U, 0x0000'0001U, 0x7f80'0000U, 0xff80'0000U, 0xffc0'0000U};
  // Indices from zero: these are records 1, 9 and 26.
  for (const std::size_t r : {0U, 8U, 25U}) {
    // The six values go to indices 0, 5, 10, 15, 20 and 25, so each record chosen must hold at
    // least 26 values. bit_cast carries the word over unchanged, where a conversion would turn the
    // integer into a number.
    for (std::size_t p = 0; p < std::size(special); ++p) records[r][p * 5] = std::bit_cast<float>(special[p]);
  }
  return records;
}

// The sub-record limit the file in the framing is written with; the native
// equivalent of a framing without sub-records has one sub-record a record.
std::uint64_t limitFor(const Framing& framing) { return framing.splitsRecords() ? SUBRECORD_LIMIT : 0; }

// The builder starts a new record for each call of values, so the framing sees the same record
// boundaries whatever its words look like. The limit is in bytes.
Bytes fileIn(const Framing& framing, const Records& records, std::uint64_t limit) {
  testsupport::RecordFileBuilder builder(framing, limit);
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

// The pieces of a file in order: each sub-record's leading word, payload and trailing word.
struct Piece {
  // Byte offset from the start of the file; the pieces follow one another without gaps, each
  // starting where the last ended.
  std::int64_t start = 0;
  std::int64_t size = 0;
  // True for a leading or trailing word, false for payload. nativeCut treats the two differently,
  // because payloads have the same length in both files but words may not.
  bool word = false;
};

// Works out the layout from the framing alone, without reading the built bytes. With a limit of
// 4000 and 4-byte words, a record of 6084 bytes becomes pieces of 4, 4000, 4, 4, 2084 and 4 bytes,
// 6100 in all.
std::vector<Piece> piecesOf(const Framing& framing, const Records& records, std::uint64_t limit) {
  std::vector<Piece> pieces;
  std::int64_t at = 0;
  const auto add = [&](std::int64_t size, bool word) {
    pieces.push_back({at, size, word});
    at += size;
  };
  // A limit of 0 stands for the framing's own writer limit, not for sub-records of no bytes.
  const std::uint64_t largest = limit == 0 ? co2dta::recfile::writerSubrecordLimit(framing) : limit;
  for (const std::vector<float>& values : records) {
    auto left = static_cast<std::int64_t>(values.size() * sizeof(float));
    // The body runs at least once, so a record without values still gets its two words around an
    // empty payload.
    do {
      const std::int64_t length =
          framing.splitsRecords() ? std::min<std::int64_t>(left, static_cast<std::int64_t>(largest)) : left;
      add(framing.wordBytes, true);
      add(length, false);
      add(framing.wordBytes, true);
      left -= length;
    } while (left > 0);
  }
  return pieces;
}

// Where the native file of the same pieces is cut when the other is cut at
// the position: as far into the same piece (a word only partly there being
// missing all the same).
std::int64_t nativeCut(std::int64_t cut, const std::vector<Piece>& foreign, const std::vector<Piece>& native) {
  for (std::size_t p = 0; p < foreign.size(); ++p) {
    const Piece& piece = foreign[p];
    // The range is half-open: a cut on a boundary belongs to the piece that starts there, with
    // none of it present, and a piece of size zero is never chosen.
    if (cut >= piece.start && cut < piece.start + piece.size) {
      const std::int64_t into = cut - piece.start;
      // A payload cut keeps its offset. A word cut becomes 0 or 1 byte: 7 bytes into an 8-byte
      // word gives 1, since 7 could lie beyond the end of a shorter native word. Keeping 0 apart
      // from 1 preserves the difference between a file that ends before the word and one that ends
      // inside it.
      return native[p].start + (piece.word ? std::min<std::int64_t>(into, 1) : into);
    }
  }
  // Reached when the cut is at or past the end of the foreign file: the native file is then whole.
  // Both lists must have at least one piece.
  return native.back().start + native.back().size;
}

// Whether the loads end alike: the same tables bit for bit, or the same failure and report.
std::string difference(const co2dta::LoadResult& foreign, const co2dta::LoadResult& native) {
  if (static_cast<bool>(foreign) != static_cast<bool>(native)) {
    return foreign ? "loaded; the converted file fails: " + native.failure().headline()
                   : "failed: " + foreign.failure().headline() + "; the converted file loads";
  }
  if (foreign) {
    for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
      const std::span<const float> a = co2dta::tableValues(foreign.tables(), table);
      const std::span<const float> b = co2dta::tableValues(native.tables(), table);
      // Bytes are compared rather than floats: a NaN is unequal even to itself, and -0 equals 0,
      // so == would both reject equal tables and miss a lost sign. Both spans come from the same
      // table entry, so one size serves for both.
      if (std::memcmp(a.data(), b.data(), a.size_bytes()) != 0) return std::string(table.name()) + " differs";
    }
    return {};
  }
  const co2dta::LoadFailure& a = foreign.failure();
  const co2dta::LoadFailure& b = native.failure();
  // The paths are left out, since the two files have different names. Both reports are asked for
  // under the one name co2.dat for the same reason.
  if (a.code != b.code || a.statement != b.statement || a.record != b.record || a.line != b.line ||
      a.report("co2.dat") != b.report("co2.dat")) {
    return "reported\n" + a.report("co2.dat") + "the converted file reports\n" + b.report("co2.dat");
  }
  return {};
}

class FramedLoad : public ::testing::Test {
 protected:
  // Writes the bytes under the name in the scratch directory, then loads them. Using a name again
  // replaces the earlier file, as the loops below do for every framing and cut.
  co2dta::LoadResult loadBytes(const std::string& name, std::span<const std::byte> bytes, const Framing& framing) {
    testsupport::writeFile(dir_ / name, bytes);
    return co2dta::load(dir_ / name, framing);
  }

  // The text of a report depends on LANG, so it is fixed for as long as the fixture lives; the
  // comparisons of reports would otherwise depend on the caller's environment.
  testsupport::ScopedEnvironmentVariable english_{"LANG", std::string("C")};
  ScratchDir dir_;
};

TEST_F(FramedLoad, GivesTheTablesOfTheSameRecordsConverted) {
  Records surplus = sampleRecords(28);
  // One value more than the loader takes from records 1 and 9, besides the two records after the
  // 26th.
  surplus[0].push_back(1.5F);
  surplus[8].push_back(2.5F);
  const std::pair<const char*, Records> files[] = {
      {"the sample", sampleRecords()}, {"special values", specialRecords()}, {"surplus values and records", surplus}};
  for (const Framing& framing : FOREIGN) {
    for (const auto& [name, records] : files) {
      // Raw values have no words to mark where a record ends, so a surplus value would be read as
      // the start of the next record. The surplus set is the one whose record count differs, which
      // is how it is picked out here.
      if (framing.raw() && records.size() != testsupport::CO2_RECORDS) continue;
      SCOPED_TRACE(co2dta::recfile::framingName(framing) + ", " + name);
      const co2dta::LoadResult foreign = loadBytes("foreign.dat", fileIn(framing, records, limitFor(framing)), framing);
      const co2dta::LoadResult native =
          loadBytes("native.dat", fileIn(co2dta::recfile::NATIVE_FRAMING, records, limitFor(framing)),
                    co2dta::recfile::NATIVE_FRAMING);
      // Needed because difference also returns an empty string when both loads fail alike.
      ASSERT_TRUE(native);
      EXPECT_EQ(difference(foreign, native), "");
    }
  }
}

TEST_F(FramedLoad, EveryCutFailsAsTheConvertedCutFails) {
  const Records records = sampleRecords();
  for (const Framing& framing : FOREIGN) {
    SCOPED_TRACE(co2dta::recfile::framingName(framing));
    const std::uint64_t limit = limitFor(framing);
    const Bytes foreign = fileIn(framing, records, limit);
    const Bytes native = fileIn(co2dta::recfile::NATIVE_FRAMING, records, limit);
    const std::vector<Piece> foreignPieces = piecesOf(framing, records, limit);
    const std::vector<Piece> nativePieces = piecesOf(co2dta::recfile::NATIVE_FRAMING, records, limit);
    // Ties the computed layout to the bytes the builder made. If the sizes disagreed, nativeCut
    // would map cuts to the wrong pieces and the comparisons below would mean nothing.
    ASSERT_EQ(static_cast<std::size_t>(foreignPieces.back().start + foreignPieces.back().size), foreign.size());
    const auto size = static_cast<std::int64_t>(foreign.size());
    std::vector<std::int64_t> cuts;
    // Starts with the empty file and samples the rest. The step of 53 is odd, so the cuts shift
    // against the 4- and 8-byte units and fall at varying places in words and values.
    for (std::int64_t cut = 0; cut < size; cut += 53) cuts.push_back(cut);
    // The last 40 bytes are cut at every position, to cover the end of the final payload and its
    // trailing word. A position already taken by the step above is merely tried twice.
    for (std::int64_t cut = std::max<std::int64_t>(0, size - 40); cut < size; ++cut) cuts.push_back(cut);
    for (const std::int64_t cut : cuts) {
      SCOPED_TRACE("cut at byte " + std::to_string(cut));
      const std::int64_t equivalent = nativeCut(cut, foreignPieces, nativePieces);
      const co2dta::LoadResult a =
          loadBytes("foreign.dat", std::span(foreign).first(static_cast<std::size_t>(cut)), framing);
      const co2dta::LoadResult b = loadBytes(
          "native.dat", std::span(native).first(static_cast<std::size_t>(equivalent)), co2dta::recfile::NATIVE_FRAMING);
      EXPECT_EQ(difference(a, b), "");
    }
  }
}

TEST_F(FramedLoad, ShortRecordsAndMissingFilesFailAsTheUtilityFails) {
  Records shortRecord = sampleRecords();
  // Record 9 loses its last value; its words still agree with its shorter payload, so the framing
  // is intact and only the count of values is wrong.
  shortRecord[8].pop_back();
  for (const Framing& framing : FOREIGN) {
    // Without record ends the value missing from record 9 would be taken from record 10, and the
    // failure would not be a short record.
    if (framing.raw()) continue;
    SCOPED_TRACE(co2dta::recfile::framingName(framing));
    const co2dta::LoadResult foreign = loadBytes("short.dat", fileIn(framing, shortRecord, 0), framing);
    // Must stop the test here: failure() throws on a result that holds tables.
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.failure().code, 219);
    EXPECT_EQ(foreign.failure().record, 9);
    EXPECT_EQ(difference(foreign, loadBytes("native.dat", fileIn(co2dta::recfile::NATIVE_FRAMING, shortRecord, 0),
                                            co2dta::recfile::NATIVE_FRAMING)),
              "");
  }
  const co2dta::LoadResult missing = co2dta::load(dir_ / "absent.dat", co2dta::recfile::SWAPPED_FRAMING);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.failure().openFailed());
  // Both loads name the same path, so the full reports can be compared without substituting a
  // name.
  EXPECT_EQ(missing.failure().report(), co2dta::load(dir_ / "absent.dat").failure().report());
  const co2dta::LoadResult directory = co2dta::load(dir_.path(), co2dta::recfile::EIGHT_BYTE_FRAMING);
  ASSERT_FALSE(directory);
  EXPECT_EQ(difference(directory, co2dta::load(dir_.path())), "");
  // The blank that ends the name gets it refused with EINVAL, whatever the framing; no such file
  // is created here.
  const co2dta::LoadResult blank = co2dta::load(dir_ / "blank ", co2dta::recfile::SWAPPED_FRAMING);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.failure().code, EINVAL);
  EXPECT_EQ(blank.failure().report(), co2dta::load(dir_ / "blank ").failure().report());
}

}  // namespace
