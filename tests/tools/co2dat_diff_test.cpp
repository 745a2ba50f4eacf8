// co2dat diff run as a separate program on pairs of files made with the
// project's writer: the status, the indexes and counts it names, its JSON,
// and the tolerances at their boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::RecordFileBuilder;
using testsupport::ScratchDir;

using Records = std::vector<std::vector<float>>;

// Record r lands at index r - 1, so the edits below reach TabA1 at 0, TabD[2] at 15 and TabE[1] at
// 20.
Records sampleRecords() {
  Records records;
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    records.push_back(testsupport::sampleRecord(r, testsupport::valuesTaken(r)));
  }
  return records;
}

std::vector<std::byte> fileOf(const Records& records) {
  RecordFileBuilder builder;
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

// Element (i,j) of TabC[k] among its record's values, second index fastest.
float& matrixValue(Records& records, int k, int i, int j) {
  // TabC[1] is record 9, at index 8, and a row holds 39 values. TabC[3](2,1) is therefore
  // records[10][39], which the sample sets to 110040. The result refers into the records, so it
  // can be assigned to and is valid only as long as they are.
  return records[static_cast<std::size_t>(8 + k - 1)][static_cast<std::size_t>((i - 1) * 39 + (j - 1))];
}

float bits(std::uint32_t word) { return std::bit_cast<float>(word); }

// Writes the bits in the form diff prints them, so an expected line can be built from the value
// itself.
std::string hex(float value) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%08" PRIx32, std::bit_cast<std::uint32_t>(value));
  return text;
}

// Splits the output so that tests can compare whole lines; a text that is just part of a longer
// line then does not count as found.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float MAX = std::numeric_limits<float>::max();
// Two quiet NaNs that differ in the lowest bit alone. They are built from bits because the
// difference cannot be seen by comparing values: a NaN is not equal even to itself.
const float QUIET_NAN = bits(0x7fc0'0000U);
const float OTHER_NAN = bits(0x7fc0'0001U);
// The sample's value of TabE[1](1), record 21.
const std::string TABE1_1 = hex(210001.0F) + " 210001";

// The 26 records with record 3 holding two values more than the utility takes.
std::vector<std::byte> withSurplusValues(Records records, float surplus) {
  // The records come by value, so the caller's stay as they were. TabB[1] takes 38 values; with
  // two more its payload grows from 152 to 160 bytes, while the values the utility uses remain the
  // same.
  records[2].push_back(surplus);
  records[2].push_back(surplus);
  return fileOf(records);
}

// One comparison: edit changes the values of both sides, then frameA and frameB turn the records
// into each file's bytes. A difference in values belongs in edit, one in the number or length of
// records in the frames. The cases use designated initializers, which C++ requires in the order
// the members are declared here.
struct DiffCase {
  const char* name;
  std::function<void(Records& a, Records& b)> edit;
  std::vector<std::string> options = {};
  // 0 for no difference and 1 for a difference, a side that does not load included. Status 2 has a
  // test of its own.
  int status = 0;
  std::vector<std::string> lines = {};         // whole lines the output holds
  std::vector<std::string> absentStarts = {};  // starts of lines it must not hold
  std::function<std::vector<std::byte>(const Records&)> frameA = fileOf;
  std::function<std::vector<std::byte>(const Records&)> frameB = fileOf;
};

void noEdit(Records&, Records&) {}
// TabA1(3) is 10003, and floats between 8192 and 16384 are 2^-10 apart, so the difference is
// exactly 0.0009765625.
void oneUlpUp(Records&, Records& b) { b[0][2] = std::nextafter(b[0][2], INF); }
// The two are equal as numbers and differ in the sign bit, so a comparison of bits reports them
// while a tolerance of 0 accepts them.
void signedZero(Records& a, Records& b) {
  a[15][3] = 0.0F;
  b[15][3] = -0.0F;
}
void nanPayloads(Records& a, Records& b) {
  a[20][0] = QUIET_NAN;
  b[20][0] = OTHER_NAN;
}
// A keeps the sample's 210001, which the expected line for this case names.
void nanAgainstNumber(Records&, Records& b) { b[20][0] = QUIET_NAN; }
// Exact in every measure: 1 apart, 1/4 of the larger value, and 0x40800000 - 0x40400000 = 4194304
// = 2^22 ULPs. Each tolerance can thus be tested at its boundary and just inside it without
// rounding getting in the way.
void threeAgainstFour(Records& a, Records& b) {
  a[0][0] = 3.0F;
  b[0][0] = 4.0F;
}
void transposeTabC3(Records& a, Records& b) {
  // Reads from a and writes to b, because within one matrix the loop would read values it had
  // already replaced. The diagonal stays, leaving 1521 - 39 = 1482 values that differ. Element
  // (i,j) differs by 38 * |i - j|, at most 38 * 38 = 1444, in two opposite corners.
  for (int i = 1; i <= 39; ++i) {
    for (int j = 1; j <= 39; ++j) matrixValue(b, 3, i, j) = matrixValue(a, 3, j, i);
  }
}

const std::string ONE_ULP_ABSOLUTE = "  largest absolute difference 0.0009765625 at TabA1(3): A 10003, B 10003.001";
const std::string IDENTICAL_25 = "25 of 26 tables identical.";
const std::string DIFFER = "A and B differ.";

// A case lists whole lines that must appear and starts of lines that must not, and leaves the rest
// of the output open. A line with an index, bits and values pins down the place and both sides at
// once.
TEST(Co2datDiff, AnswersEachPairWithTheStatusAndTheExactIndexes) {
  const std::string nanLine =
      "  NaNs of different bits: 1 value, the first at TabE[1](1): A 0x7fc00000 nan, B 0x7fc00001 nan";
  // Appends a 27th record to a complete file. What the utility reads is unchanged, so the tables
  // are identical while the files differ.
  const auto withSurplusRecord = [](const Records& records) {
    return RecordFileBuilder().raw(fileOf(records)).values(std::vector<float>{1.0F, 2.0F}).build();
  };
  // The root mean square is taken over the values that differ, so for one value it equals the
  // difference. Of the transposed matrix's two corners 1444 apart, (39,1) is named because diff
  // goes through the elements with the first index fastest. The surplus values begin at byte 484:
  // two records of 164 bytes, a 4-byte marker and 38 values of four bytes.
  const DiffCase cases[] = {
      {.name = "identical",
       .edit = noEdit,
       .status = 0,
       .lines = {"26 of 26 tables identical.", "No differences: A and B are the same, byte for byte."},
       .absentStarts = {"Apart"}},
      {.name = "one value one ULP apart",
       .edit = oneUlpUp,
       .status = 1,
       .lines = {"TabA1: 1 of 39 values differ", ONE_ULP_ABSOLUTE,
                 "  largest relative difference 9.7627e-08 at TabA1(3): A 10003, B 10003.001",
                 "  largest distance 1 ULP at TabA1(3): A 0x461c4c00 10003, B 0x461c4c01 10003.001",
                 "  root mean square of the differences 0.000976562", IDENTICAL_25, DIFFER},
       .absentStarts = {"TabA1(3) "}},
      {.name = "one ULP apart, every value listed",
       .edit = oneUlpUp,
       .options = {"--all"},
       .status = 1,
       .lines = {ONE_ULP_ABSOLUTE, "TabA1(3) 0x461c4c00 10003 0x461c4c01 10003.001"}},
      {.name = "one ULP apart within --ulp 1",
       .edit = oneUlpUp,
       .options = {"--ulp", "1"},
       .status = 0,
       .lines = {"25 of 26 tables identical; 1 equal within the tolerances (TabA1).",
                 "No differences under the tolerances."},
       .absentStarts = {"TabA1:"}},
      {.name = "one ULP apart beyond --ulp 0",
       .edit = oneUlpUp,
       .options = {"--ulp", "0"},
       .status = 1,
       .lines = {"TabA1: 1 of 39 values differ"}},
      {.name = "-0 against +0",
       .edit = signedZero,
       .status = 1,
       .lines = {"TabD[2]: 1 of 39 values differ",
                 "  -0 against +0: 1 value, the first at TabD[2](4): A 0x00000000 0, B 0x80000000 -0"},
       .absentStarts = {"  largest"}},
      {.name = "-0 against +0 under --abs 0",
       .edit = signedZero,
       .options = {"--abs", "0"},
       .status = 0,
       .lines = {"No differences under the tolerances."}},
      {.name = "NaN payloads",
       .edit = nanPayloads,
       .status = 1,
       .lines = {"TabE[1]: 1 of 39 values differ", nanLine},
       .absentStarts = {"  largest"}},
      {.name = "NaN payloads, whatever the tolerance",
       .edit = nanPayloads,
       .options = {"--abs", "1e30", "--ulp", "1000"},
       .status = 1,
       .lines = {nanLine}},
      {.name = "NaN payloads ignored",
       .edit = nanPayloads,
       .options = {"--nan-payload", "ignore"},
       .status = 0,
       .lines = {"No differences under the tolerances."}},
      {.name = "a NaN against a number, even ignoring payloads under a tolerance",
       .edit = nanAgainstNumber,
       .options = {"--nan-payload", "ignore", "--abs", "1e30"},
       .status = 1,
       .lines = {"  a NaN against a value that is not NaN: 1 value, the first at TabE[1](1): A " + TABE1_1 +
                 ", B 0x7fc00000 nan"}},
      {.name = "an infinity against the largest float, one ULP away",
       .edit =
           [](Records& a, Records& b) {
             // The bits 0x7f800000 and 0x7f7fffff are neighbours, so by distance alone --ulp 1
             // would accept the pair. It has to be reported all the same.
             a[1][6] = INF;
             b[1][6] = MAX;
           },
       .options = {"--ulp", "1"},
       .status = 1,
       .lines = {"  an infinity against another value: 1 value, the first at TabA2(7): A 0x7f800000 inf, B "
                 "0x7f7fffff 3.40282347e+38"}},
      {.name = "the same infinity",
       .edit = [](Records& a, Records& b) { a[1][6] = b[1][6] = -INF; },
       .status = 0,
       .lines = {"No differences: A and B are the same, byte for byte."}},
      {.name = "a matrix transposed",
       .edit = transposeTabC3,
       .status = 1,
       .lines = {"TabC[3]: 1482 of 1521 values differ",
                 "  largest absolute difference 1444 at TabC[3](39,1): A 111483, B 110039",
                 "  largest relative difference 0.0129526 at TabC[3](39,1): A 111483, B 110039",
                 "  largest distance 184832 ULPs at TabC[3](39,1): A 0x47d9bd80 111483, B 0x47d6eb80 110039",
                 IDENTICAL_25, DIFFER}},
      {.name = "3 against 4 within --abs 1",
       .edit = threeAgainstFour,
       .options = {"--abs", "1"},
       .status = 0,
       .lines = {"No differences under the tolerances."}},
      {.name = "3 against 4 beyond --abs 0.999999",
       .edit = threeAgainstFour,
       .options = {"--abs", "0.999999"},
       .status = 1,
       .lines = {"TabA1: 1 of 39 values differ"}},
      {.name = "3 against 4 within --rel 0.25",
       .edit = threeAgainstFour,
       .options = {"--rel", "0.25"},
       .status = 0,
       .lines = {"No differences under the tolerances."}},
      {.name = "3 against 4 beyond --rel 0.249999",
       .edit = threeAgainstFour,
       .options = {"--rel", "0.249999"},
       .status = 1,
       .lines = {"TabA1: 1 of 39 values differ"}},
      {.name = "3 against 4 within --ulp 2^22",
       .edit = threeAgainstFour,
       .options = {"--ulp", "4194304"},
       .status = 0,
       .lines = {"No differences under the tolerances."}},
      {.name = "3 against 4 beyond --ulp 2^22 - 1",
       .edit = threeAgainstFour,
       .options = {"--ulp", "4194303"},
       .status = 1,
       .lines = {"  largest distance 4194304 ULPs at TabA1(1): A 0x40400000 3, B 0x40800000 4"}},
      {.name = "a surplus record only",
       .edit = noEdit,
       .status = 1,
       .lines = {"Apart from the values:", "  A holds 26 whole records, B 27; the utility reads the first 26.",
                 "26 of 26 tables identical.", DIFFER},
       .frameB = withSurplusRecord},
      {.name = "a surplus record, the values only compared",
       .edit = noEdit,
       .options = {"--values-only"},
       .status = 0,
       .lines = {"26 of 26 tables identical."},
       .absentStarts = {"Apart"},
       .frameB = withSurplusRecord},
      {.name = "surplus values that differ",
       .edit = noEdit,
       .status = 1,
       .lines = {"  The files differ at byte 484, in the payload of record 3 (TabB[1]), past the 38 values the "
                 "utility takes.",
                 "26 of 26 tables identical.", DIFFER},
       .frameA = [](const Records& records) { return withSurplusValues(records, 1.0F); },
       .frameB = [](const Records& records) { return withSurplusValues(records, std::nextafter(1.0F, 2.0F)); }},
      {.name = "a file that fails to load",
       .edit = noEdit,
       .status = 1,
       .lines = {"  B does not load; le_escreve_co2 reports:",
                 "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.",
                 " File name = b.dat    unformatted, sequential access   record = 26",
                 " In source file le_escreve_co2, at line number 103", "The tables are not compared: B does not load.",
                 DIFFER},
       .absentStarts = {"26 of"},
       .frameB = [](const Records& records) { return fileOf(Records(records.begin(), records.end() - 1)); }},
  };
  ScratchDir dir;
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a fresh sample, since the edits change the records in place.
    Records a = sampleRecords();
    Records b = a;
    c.edit(a, b);
    testsupport::writeFile(dir / "a.dat", c.frameA(a));
    testsupport::writeFile(dir / "b.dat", c.frameB(b));
    std::vector<std::string> args{"diff", "a.dat", "b.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = co2dat(args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    // A file that does not load is a finding too and is told on standard output, so standard error
    // stays empty in every case here.
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> out = lines(result.out);
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << "missing: " << line << "\n" << result.out;
    }
    for (const std::string& start : c.absentStarts) {
      EXPECT_TRUE(
          std::none_of(out.begin(), out.end(), [&](const std::string& line) { return line.starts_with(start); }))
          << "unexpected: " << start << "\n"
          << result.out;
    }
  }
}

// Writes both files, compares them and returns the parsed document. A wrong status is recorded
// without stopping the test, while output that is not JSON makes parse throw, which ends it.
nlohmann::json diffJson(const ScratchDir& dir, const std::vector<std::byte>& a, const std::vector<std::byte>& b,
                        int status, std::vector<std::string> options = {}) {
  testsupport::writeFile(dir / "a.dat", a);
  testsupport::writeFile(dir / "b.dat", b);
  std::vector<std::string> args{"diff", "a.dat", "b.dat", "--format", "json"};
  args.insert(args.end(), options.begin(), options.end());
  const auto result = co2dat(args, inDirectory(dir.path()));
  EXPECT_EQ(result.exitStatus, status) << result.err;
  return nlohmann::json::parse(result.out);
}

// One pair holds three kinds of difference: numbers apart, a NaN against a number, and zeros of
// unlike sign. The edits touch different records, so none undoes another, and 26 - 3 = 23 tables
// stay identical.
TEST(Co2datDiff, JsonCarriesTheSameCountsAndIndexes) {
  ScratchDir dir;
  Records a = sampleRecords();
  Records b = a;
  transposeTabC3(a, b);
  nanAgainstNumber(a, b);
  signedZero(a, b);
  // --all puts the single values into the document; without it a table carries its counts and the
  // places of its largest differences, but no values list.
  const nlohmann::json document = diffJson(dir, fileOf(a), fileOf(b), 1, {"--all"});
  EXPECT_EQ(document["a"]["file"], "a.dat");
  EXPECT_EQ(document["a"]["bytes"], 39808);
  EXPECT_EQ(document["tolerances"]["given"], false);
  EXPECT_EQ(document["file_differences"].size(), 0U);
  EXPECT_EQ(document["tables"]["identical"], 23);
  EXPECT_EQ(document["tables"]["differing"], 3);
  EXPECT_EQ(document["differences"], true);
  const nlohmann::json& tables = document["differing_tables"];
  ASSERT_EQ(tables.size(), 3U);
  EXPECT_EQ(tables[0]["table"], "TabC[3]");
  EXPECT_EQ(tables[0]["differing"], 1482);
  EXPECT_EQ(tables[0]["size"], 1521);
  const nlohmann::json& absolute = tables[0]["numbers"]["largest_absolute"];
  EXPECT_EQ(absolute["difference"], 1444.0);
  EXPECT_EQ(absolute["at"], "TabC[3](39,1)");
  EXPECT_EQ(absolute["i"], 39);
  EXPECT_EQ(absolute["j"], 1);
  EXPECT_EQ(absolute["a"], 111483.0);
  EXPECT_EQ(absolute["b_bits"], "0x47d6eb80");
  EXPECT_EQ(tables[0]["numbers"]["largest_ulps"]["ulps"], 184832);
  EXPECT_EQ(tables[0]["values"].size(), 1482U);
  // (1,1) lies on the diagonal and does not differ, so the list, with the first index fastest,
  // begins at (2,1).
  EXPECT_EQ(tables[0]["values"][0]["at"], "TabC[3](2,1)");

  EXPECT_EQ(tables[1]["table"], "TabD[2]");
  // Zeros of unlike sign are counted apart from the numbers, so this count is 0 and there is no
  // largest difference to give.
  EXPECT_EQ(tables[1]["numbers"]["count"], 0);
  EXPECT_FALSE(tables[1]["numbers"].contains("largest_absolute"));
  EXPECT_EQ(tables[1]["signed_zeros"]["count"], 1);
  EXPECT_EQ(tables[1]["signed_zeros"]["first"]["at"], "TabD[2](4)");
  EXPECT_EQ(tables[1]["signed_zeros"]["first"]["b_bits"], "0x80000000");
  // JSON has no NaN, so it is written as a string, while the number on the other side stays a
  // number.
  EXPECT_EQ(tables[2]["nan_against_value"]["first"]["b"], "nan");
  EXPECT_EQ(tables[2]["nan_against_value"]["first"]["a"], 210001.0);
}

// What differs outside the compared values goes into file_differences, where kind tells a record
// of another length from a side that does not load.
TEST(Co2datDiff, JsonNamesTheDifferencesApartFromTheValuesAndALoadFailure) {
  ScratchDir dir;
  const Records records = sampleRecords();
  const nlohmann::json surplus = diffJson(dir, fileOf(records), withSurplusValues(records, 1.0F), 1);
  ASSERT_EQ(surplus["file_differences"].size(), 1U);
  const nlohmann::json& record = surplus["file_differences"][0];
  EXPECT_EQ(record["kind"], "record");
  EXPECT_EQ(record["record"], 3);
  EXPECT_EQ(record["table"], "TabB[1]");
  // The lengths are in bytes of payload: 38 and 40 values of four bytes each.
  EXPECT_EQ(record["a"], 152);
  EXPECT_EQ(record["b"], 160);
  EXPECT_EQ(surplus["tables"]["identical"], 26);
  // Null and not false, although the files differ and all 26 tables agree, so a reader has to
  // expect three states here.
  EXPECT_EQ(surplus["same_bytes"], nullptr);

  const nlohmann::json same = diffJson(dir, fileOf(records), fileOf(records), 0);
  EXPECT_EQ(same["same_bytes"], true);
  EXPECT_EQ(same["differences"], false);
  EXPECT_EQ(same["differing_tables"].size(), 0U);

  // A holds 22 records and fails at the 23rd. --values-only sets aside differences around the
  // values, but a failed load is still reported, because then there are no values to compare. For
  // the same reason tables is null.
  const nlohmann::json failed =
      diffJson(dir, fileOf(Records(records.begin(), records.end() - 4)), fileOf(records), 1, {"--values-only"});
  EXPECT_EQ(failed["a"]["loads"], false);
  EXPECT_EQ(failed["b"]["loads"], true);
  EXPECT_EQ(failed["tables"], nullptr);
  ASSERT_EQ(failed["file_differences"].size(), 1U);
  const nlohmann::json& load = failed["file_differences"][0];
  EXPECT_EQ(load["kind"], "load");
  EXPECT_EQ(load["side"], "A");
  EXPECT_EQ(load["record"], 23);
  EXPECT_EQ(load["headline"], "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.");
  EXPECT_EQ(load["report"],
            "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n"
            " File name = a.dat    unformatted, sequential access   record = 23\n"
            " In source file le_escreve_co2, at line number 103\n");
}

// Framing decides how the records are stored and not which values they hold, so the tables agree
// once each side is read in its own. The result then says "No differences." without claiming the
// same bytes. --framing sets both sides, --framing-a and --framing-b one each.
TEST(Co2datDiff, TheSameTablesInTwoFramingsAreIdentical) {
  ScratchDir dir;
  testsupport::writeFile(dir / "native.dat", testsupport::sampleFile());
  testsupport::writeFile(dir / "big.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING));
  testsupport::writeFile(dir / "wide.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view says;
  } cases[] = {
      {{"diff", "native.dat", "big.dat", "--framing-b", "swapped"}, 0, "26 of 26 tables identical.\nNo differences.\n"},
      {{"diff", "big.dat", "wide.dat", "--framing", "auto"}, 0, "26 of 26 tables identical.\nNo differences.\n"},
      {{"diff", "wide.dat", "big.dat", "--framing-a", "swapped-8-byte", "--framing-b", "swapped"},
       0,
       "B: big.dat (39808 bytes, 26 whole records, read as swapped)\n"},
      // Read in the utility's own framing the big-endian file does not load: a difference.
      {{"diff", "native.dat", "big.dat"}, 1, "B does not load"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = co2dat(c.args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    // Where the expected text spans two lines, they must also follow each other directly.
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
  }
  const auto json =
      co2dat({"diff", "native.dat", "big.dat", "--framing-b", "swapped", "--format", "json"}, inDirectory(dir.path()));
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["a"]["framing"], "native");
  EXPECT_EQ(document["b"]["framing"], "swapped");
}

// The option's 1,2 allows one value for each table and two in all. TabA1 has 2 differing values
// and TabC[3] has 1482, so each lists its first, and 1 + 1481 = 1482 are counted as left out.
TEST(Co2datDiff, MaxListedCapsEachTableAndAllAndCountsTheRest) {
  ScratchDir dir;
  Records a = sampleRecords();
  Records b = a;
  transposeTabC3(a, b);  // TabC[3]: 1482 differing values
  b[0][2] = -a[0][2];    // TabA1(3) changes sign, TabA1(4) is zero in B alone
  b[0][3] = 0.0F;
  testsupport::writeFile(dir / "a.dat", fileOf(a));
  testsupport::writeFile(dir / "b.dat", fileOf(b));
  const auto text = co2dat({"diff", "a.dat", "b.dat", "--max-listed", "1,2", "--statistics"}, inDirectory(dir.path()));
  EXPECT_EQ(text.exitStatus, 1) << text.err;
  const std::vector<std::string> got = lines(text.out);
  const auto has = [&](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
  // The zero in TabA1(4) counts as zero on one side and not as a change of sign, so each of the
  // two edits shows up in one count.
  EXPECT_TRUE(has("  opposite signs: 1 value; zero on one side only: 0 in A, 1 in B")) << text.out;
  EXPECT_TRUE(has("TabA1(3) " + hex(10003.0F) + " 10003 " + hex(-10003.0F) + " -10003")) << text.out;
  EXPECT_TRUE(has("  1 more differing value not listed (--max-listed)")) << text.out;
  EXPECT_TRUE(has("TabC[3](2,1) " + hex(110040.0F) + " 110040 " + hex(110002.0F) + " 110002")) << text.out;
  EXPECT_TRUE(has("  1481 more differing values not listed (--max-listed)")) << text.out;
  EXPECT_TRUE(has("In all 1482 differing values not listed (--max-listed).")) << text.out;
  // Each A - B is 38 * (i - j), which balances out to a mean of 0. The standard deviation is 38 *
  // sqrt(2 * (39 * 39 - 1) / 12) = 604.825, a division by the full count of 1521; dividing by one
  // less would give 605.024.
  EXPECT_TRUE(has("  statistics      count        minimum        maximum           mean  standard deviation"));
  // The transposed matrix holds the same values: the same moments, and differences of mean 0.
  EXPECT_TRUE(has("    A - B          1521          -1444           1444              0          604.825044"))
      << text.out;

  // A single number caps each table and sets no total, so both tables still list one value.
  const nlohmann::json document = diffJson(dir, fileOf(a), fileOf(b), 1, {"--max-listed", "1", "--statistics"});
  EXPECT_EQ(document["unlisted"], 1 + 1481);
  const nlohmann::json& tabA1 = document["differing_tables"][0];
  EXPECT_EQ(tabA1["values"].size(), 1U);
  EXPECT_EQ(tabA1["unlisted"], 1);
  EXPECT_EQ(tabA1["sign_changes"], 1);
  EXPECT_EQ(tabA1["zeros_one_side"], (nlohmann::json{{"a", 0}, {"b", 1}}));
  const nlohmann::json& moments = tabA1["statistics"]["b"];
  EXPECT_EQ(moments["count"], 39);
  EXPECT_EQ(moments["not_finite"], 0);
  // The minimum is the value that changed sign, and the maximum is TabA1(39), which no edit
  // touched.
  EXPECT_EQ(moments["min"], -10003.0);
  EXPECT_EQ(moments["max"], 10039.0);
  EXPECT_EQ(document["differing_tables"][1]["values"][0]["at"], "TabC[3](2,1)");
  // Without the options, neither the statistics nor the counts of what is not listed.
  const nlohmann::json plain = diffJson(dir, fileOf(a), fileOf(b), 1);
  // The options add their keys to the document, so a reader must not count on finding them. The
  // number of sign changes is there in either case.
  EXPECT_FALSE(plain.contains("unlisted"));
  EXPECT_FALSE(plain["differing_tables"][0].contains("statistics"));
  EXPECT_FALSE(plain["differing_tables"][0].contains("values"));
  EXPECT_EQ(plain["differing_tables"][0]["sign_changes"], 1);
}

// Status 2 is kept apart from 1, so a script can tell files that differ from a comparison that did
// not take place.
TEST(Co2datDiff, TroubleAndBadUsageEndWithStatusTwo) {
  ScratchDir dir;
  testsupport::writeFile(dir / "a.dat", testsupport::sampleFile());
  // A directory exists and can be named, so it shows that diff asks for a regular file and not
  // just for something present.
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The name ending in a blank is refused although a.dat exists, because the utility would trim it
  // and open another file than the one named. 18446744073709551616 is 2^64, one more than 64
  // unsigned bits can hold; it has to be refused and not wrap round to 0.
  const Case cases[] = {
      {{"diff", "a.dat", "absent.dat"}, "co2dat diff: cannot open absent.dat: No such file or directory\n"},
      {{"diff", "absent.dat", "a.dat"}, "co2dat diff: cannot open absent.dat: No such file or directory\n"},
      {{"diff", "a.dat", "sub"}, "co2dat diff: sub is not a regular file\n"},
      {{"diff", "a.dat", "a.dat "}, "co2dat diff: a.dat  ends in a blank, which the utility trims from a file name\n"},
      {{"diff", "a.dat"}, "co2dat diff: B is required (see co2dat diff --help)\n"},
      {{"diff", "a.dat", "a.dat", "--abs", "-1"},
       "co2dat diff: --abs: must be a finite number, zero or more, not '-1' (see co2dat diff --help)\n"},
      {{"diff", "a.dat", "a.dat", "--rel", "nan"},
       "co2dat diff: --rel: must be a finite number, zero or more, not 'nan' (see co2dat diff --help)\n"},
      {{"diff", "a.dat", "a.dat", "--ulp", "-1"},
       "co2dat diff: --ulp: must be a whole number, zero or more, not '-1' (see co2dat diff --help)\n"},
      {{"diff", "a.dat", "a.dat", "--ulp", "18446744073709551616"},
       "co2dat diff: --ulp: must be a whole number, zero or more, not '18446744073709551616' (see co2dat diff "
       "--help)\n"},
      {{"diff", "a.dat", "a.dat", "--max-listed", "-1"},
       "co2dat diff: --max-listed: must be a whole number, zero or more, not '-1' (see co2dat diff --help)\n"},
      {{"diff", "a.dat", "a.dat", "--nan-payload", "keep"},
       "co2dat diff: --nan-payload takes report or ignore, not 'keep' (see co2dat diff --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto result = co2dat(c.args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 2);
    // Nothing goes to standard output, so a program that reads it cannot take part of a report for
    // a result.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
