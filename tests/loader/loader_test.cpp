// The loader, in-process and as the real program le_escreve_co2 in a scratch
// directory: what it loads into the tables, where it fails, and that the file
// is left exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "recfile/unit_table.h"
#include "tests/support/captured_report.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/file_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_process_state.h"

namespace {

using testsupport::RecordFileBuilder;
using testsupport::Records;
using testsupport::sampleRecord;
using testsupport::sampleRecords;
using Bytes = std::vector<std::byte>;

// Each test writes a co2.dat into a scratch directory, loads it, and then compares the tables or
// the failure report with what the file should give. Loading happens in two ways: by calling
// Co2Loader::run in this process, where the tables can be inspected, and by starting the built
// program, where only exit status, output and the file itself can be. LoaderTest clears the shared
// table set before each test, since in-process loads fill the same one. The good and failing files
// are parameter lists, and each entry goes through both ways. Special values are checked as bit
// patterns, because a NaN is unequal to itself and -0 equals +0 when compared as floats.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float fromBits(std::uint32_t value) { return std::bit_cast<float>(value); }

// Every table of co2dta against the records it is filled from, bit for bit.
std::string tableMismatches(const Records& records) {
  return testsupport::tableMismatches(co2dta::tableSet(), records);
}

// Checks raw bytes and not table elements, so a -0, whose sign bit is set, counts as filled too,
// and a table added to the set is covered without a change here.
bool tablesAllZero() {
  const auto& t = co2dta::tableSet();
  const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
  for (std::size_t i = 0; i < sizeof t; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

class LoaderTest : public ::testing::Test {
 protected:
  // The table set outlives the test, so values from an earlier load would otherwise make a
  // comparison pass or the all-zero check fail.
  LoaderTest() { co2dta::tableSet() = co2dta::Co2TableSet{}; }
  // Runs even when an ASSERT leaves the test body early, so an opener installed by one test does
  // not stay in place for the next.
  ~LoaderTest() override { co2dta::recfile::setStreamOpener(nullptr); }

  // Writes co2.dat and dates it in the past, so that any write would show.
  void writeCo2(const Bytes& bytes) {
    // The write has to come before the backdating, since writing would set the modification time
    // to now again.
    testsupport::writeFile(co2_, bytes);
    testsupport::backdate(co2_);
  }

  // Runs the loader in-process; the report it ended with, or nothing.
  static std::optional<testsupport::FatalReport> load() {
    // An empty result means run() came back without a fatal report; the tests therefore read
    // EXPECT_FALSE(load()) as success.
    return testsupport::runCapturingReport(co2dta::loader::utilityContext().units,
                                           [] { co2dta::loader::Co2Loader::run(); });
  }

  // The child process has its own tables, so tests using this can judge only its status, its two
  // output streams and the file.
  [[nodiscard]] testsupport::ProcessResult runProgram() const {
    testsupport::ProcessOptions options;
    options.workingDirectory = dir_.path();
    return testsupport::runProcess({testsupport::builtProgram("le_escreve_co2").string()}, options);
  }

  // Declared first because both members below are initialised from it; destruction goes in
  // reverse, so workingDirectory_ ends before the directory object does.
  testsupport::ScratchDir dir_;
  testsupport::ScopedWorkingDirectory workingDirectory_{dir_.path()};
  std::filesystem::path co2_ = dir_ / "co2.dat";
};

// Files that load the sample's 26 records, however they frame or follow them.
struct GoodCase {
  // Used as the test name's suffix, so it must be unique in the list and made of letters, digits
  // or underscores.
  const char* name;
  Bytes file;
};

std::vector<GoodCase> goodCases() {
  Records surplus = sampleRecords();
  // One value more than each record's table takes; the load has to drop it and still start the
  // next record in the right place.
  for (std::vector<float>& values : surplus) values.push_back(-1.0F);
  Bytes strayBytes = testsupport::sampleFile();
  // Three bytes, one too few for a four-byte length word.
  strayBytes.insert(strayBytes.end(), {std::byte{0x9c}, std::byte{0}, std::byte{0}});
  Bytes strayWord = testsupport::sampleFile();
  // A whole length word this time, with no payload behind it.
  strayWord.insert(strayWord.end(), {std::byte{0xff}, std::byte{0xff}, std::byte{0xff}, std::byte{0xff}});
  RecordFileBuilder thirty;
  // The sample is already framed and goes in as it is, while values() below frames each added
  // record.
  thirty.raw(testsupport::sampleFile());
  for (int r = 27; r <= 30; ++r) thirty.values(sampleRecord(r, 39));
  return {
      {"ExactRecords", testsupport::sampleFile()},
      {"ThirtyRecords", thirty.build()},
      {"StrayBytesAfterTheLastRecord", strayBytes},
      {"StrayLengthWordAfterTheLastRecord", strayWord},
      {"SurplusValueInEveryRecord", testsupport::fileOf(surplus)},
      {"EveryRecordInSubrecordsOf80Bytes", testsupport::sampleInSubrecordsOf(80)},
  };
}

class LoadsGoodFile : public LoaderTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(LoadsGoodFile, FillsEveryTableFromItsRecord) {
  writeCo2(GetParam().file);
  EXPECT_FALSE(load());
  EXPECT_EQ(tableMismatches(sampleRecords()), "");
  // A finished load must also have dropped its unit: no entry for CO2_UNIT may remain in the
  // table.
  EXPECT_EQ(co2dta::loader::utilityContext().units.units.find(co2dta::loader::CO2_UNIT), nullptr);
}

TEST_P(LoadsGoodFile, RealProgramEndsWithStatusZeroSilently) {
  writeCo2(GetParam().file);
  // Taken after writeCo2 has backdated the file, so a rewrite with identical bytes would still
  // show in the time.
  const testsupport::FileState before = testsupport::fileState(co2_);
  const testsupport::ProcessResult result = runProgram();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(testsupport::fileState(co2_) == before);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadsGoodFile, ::testing::ValuesIn(goodCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, MatricesAreHeldTransposed) {
  Records records = sampleRecords();
  // Records 9 to 14 hold the matrices, record 9 going to TabC[1]. Each value is set to its own
  // position p in the record, so an element shows where it came from.
  for (int r = 9; r <= 14; ++r) {
    for (int p = 1; p <= co2dta::NASQ; ++p)
      records[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(p - 1)] = static_cast<float>(p);
  }
  writeCo2(testsupport::fileOf(records));
  ASSERT_FALSE(load());
  for (int k = 1; k <= co2dta::SET_SIZE; ++k) {
    const co2dta::Matrix& c = co2dta::tableSet().TabC[k];
    EXPECT_EQ(c(1, 1), 1.0F);
    EXPECT_EQ(c(1, 2), 2.0F);
    EXPECT_EQ(c(1, 39), 39.0F);
    // The file runs along rows: element (i, j) is value (i - 1) * 39 + j, so (2,1) is value 40 and
    // (39,1) is 38 * 39 + 1 = 1483.
    EXPECT_EQ(c(2, 1), 40.0F);
    EXPECT_EQ(c(39, 1), 1483.0F);
    EXPECT_EQ(c(39, 39), 1521.0F);
    EXPECT_EQ(c.values[1], 40.0F) << "element (2,1) is stored next to (1,1)";
  }
  EXPECT_EQ(tableMismatches(records), "");
}

TEST_F(LoaderTest, ValuesArriveBitForBit) {
  struct Placed {
    int record;
    int p;
    std::uint32_t bits;
  };
  const Placed special[] = {
      {1, 1, 0x7f80'0001U},      // signalling NaN, smallest payload
      {2, 39, 0xffbf'ffffU},     // negative signalling NaN, largest payload
      {3, 6, 0x8000'0000U},      // -0
      {8, 38, 0x7fc0'deadU},     // quiet NaN with payload
      {9, 2, 0x0000'0001U},      // smallest subnormal
      {9, 40, 0x7fa0'0005U},     // signalling NaN inside a matrix
      {14, 1521, 0x807f'ffffU},  // largest negative subnormal
      {17, 20, 0x7f80'0000U},    // +infinity
      {26, 39, 0xff80'0000U},    // -infinity
  };
  Records records = sampleRecords();
  for (const Placed& s : special) {
    // Both numbers in Placed count from 1, the vectors from 0.
    records[static_cast<std::size_t>(s.record - 1)][static_cast<std::size_t>(s.p - 1)] = fromBits(s.bits);
  }
  writeCo2(testsupport::fileOf(records));
  ASSERT_FALSE(load());
  EXPECT_EQ(tableMismatches(records), "");
  const co2dta::Co2TableSet& t = co2dta::tableSet();
  EXPECT_EQ(bits(t.TabA1(1)), 0x7f80'0001U);
  // Value 40 of record 9 is the first of the second row, hence element (2,1) of the first matrix.
  EXPECT_EQ(bits(t.TabC[1](2, 1)), 0x7fa0'0005U);
  EXPECT_EQ(bits(t.TabE[6](39)), 0xff80'0000U);
}

// Refuses nothing; notes the mode of each opening and whether it succeeded.
std::vector<std::pair<std::string, bool>> openings;

// The signature leaves no room for a context argument, so the results go to openings, which a test
// must clear before it loads.
std::FILE* noteOpening(const char* path, const char* mode) {
  std::FILE* stream = std::fopen(path, mode);
  openings.emplace_back(mode, stream != nullptr);
  return stream;
}

TEST_F(LoaderTest, WritableFileIsOpenedForReadingAndWritingAndLeftUnchanged) {
  writeCo2(testsupport::sampleFile());
  // Without write permission the "r+" opening expected below could not succeed, so this checks the
  // setup and not the loader.
  ASSERT_EQ(::access(co2_.c_str(), W_OK), 0);
  const testsupport::FileState before = testsupport::fileState(co2_);
  openings.clear();
  co2dta::recfile::setStreamOpener(&noteOpening);
  ASSERT_FALSE(load());
  // Exactly one entry: the first mode tried succeeds and no second opening follows.
  EXPECT_EQ(openings, (std::vector<std::pair<std::string, bool>>{{"r+", true}}));
  EXPECT_TRUE(testsupport::fileState(co2_) == before);
}

TEST_F(LoaderTest, LoadsTheFileNamedByAnyField) {
  // The working directory has no co2.dat in this test, so the tables can only be filled from the
  // file that the field names.
  const testsupport::ScratchDir elsewhere;
  testsupport::writeFile(elsewhere / "tables.dat", testsupport::sampleFile());
  const std::string field = testsupport::nameField("  " + (elsewhere / "tables.dat").string());
  EXPECT_FALSE(testsupport::runCapturingReport(co2dta::loader::utilityContext().units,
                                               [&] { co2dta::loader::Co2Loader::run(field); }));
  EXPECT_EQ(tableMismatches(sampleRecords()), "");
}

// A file that fails the load, and the failure's report: the code, the
// record being read (none for the open) and the statement's line.
struct FailureCase {
  const char* name;
  std::optional<Bytes> file;  // none: there is no co2.dat
  testsupport::UtilityFailure failure;
};

std::vector<FailureCase> failureCases() {
  using testsupport::readFailure;
  using testsupport::sampleCutAt;
  using testsupport::sampleWithValues;
  // at(r) is where record r starts in the sample. at(27) is therefore the end of its 26 records,
  // and at(27) - 1 leaves the last trailing word one byte short.
  const auto at = testsupport::sampleRecordOffset;
  Records surplus = sampleRecords();
  // The surplus value fills the four bytes from at(3) - 4, so a cut at at(3) - 2 falls in its
  // middle. Record 2 still has all the values its table needs, which is why the failure is
  // expected at record 3.
  surplus[1].push_back(-1.0F);
  const Bytes surplusCut = testsupport::cutAt(testsupport::fileOf(surplus), at(3) - 2);
  return {
      {"NoFile", std::nullopt, testsupport::openFailure(209)},
      {"EmptyFile", Bytes{}, readFailure(217, 1)},
      {"TwentyFiveRecords", testsupport::sampleFile(25), readFailure(217, 26)},
      {"NinthRecordOf1520Values", sampleWithValues(9, 1520), readFailure(219, 9)},
      {"FifthRecordOf37Values", sampleWithValues(5, 37), readFailure(219, 5)},
      {"SeventeenthRecordOf38Values", sampleWithValues(17, 38), readFailure(219, 17)},
      {"CutInsideTheValuesOfRecord1", sampleCutAt(4 + 100), readFailure(217, 1)},
      {"CutInsideTheValuesOfRecord12", sampleCutAt(at(12) + 3000), readFailure(217, 12)},
      {"CutInsideTheLeadingWordOfRecord15", sampleCutAt(at(15) + 2), readFailure(217, 15)},
      {"CutInsideTheTrailingWordOfRecord26", sampleCutAt(at(27) - 1), readFailure(217, 26)},
      {"CutInsideTheSurplusOfRecord2", surplusCut, readFailure(217, 3)},
  };
}

std::string expectedReport(const FailureCase& c) { return testsupport::reportOf(c.failure); }

class FailsToLoad : public LoaderTest, public ::testing::WithParamInterface<FailureCase> {};

// Records before the failing one must not show either: with 25 good records and the 26th absent,
// all tables still have to be zero.
TEST_P(FailsToLoad, ReportsTheStepAndLeavesTheTablesZero) {
  const FailureCase& c = GetParam();
  if (c.file) writeCo2(*c.file);
  const std::optional<testsupport::FatalReport> report = load();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, 127);
  EXPECT_EQ(report->text, expectedReport(c));
  EXPECT_TRUE(tablesAllZero());
}

TEST_P(FailsToLoad, RealProgramReportsTheSameAndLeavesTheFileAsItWas) {
  const FailureCase& c = GetParam();
  if (c.file) writeCo2(*c.file);
  const std::optional<testsupport::FileState> before =
      c.file ? std::optional(testsupport::fileState(co2_)) : std::nullopt;
  const testsupport::ProcessResult result = runProgram();
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, expectedReport(c));
  if (before) {
    EXPECT_TRUE(testsupport::fileState(co2_) == *before);
  } else {
    // The failed opening must not have created the file.
    EXPECT_FALSE(std::filesystem::exists(co2_));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FailsToLoad, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
