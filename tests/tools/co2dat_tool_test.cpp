// co2dat dump, write and plot, its usage errors and its output to a closed
// pipe, run as a separate program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/file_state.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"
#include "tools/commands/commands.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::directoryEntries;
using testsupport::sampleFile;
using testsupport::ScratchDir;

// Values that must survive every step bit for bit.
constexpr std::uint32_t SPECIAL_BITS[] = {0x7fa0'0001U, 0x8000'0000U, 0x0000'0001U,
                                          0x7f80'0000U, 0xff80'0000U, 0xffc0'0000U};

// Takes the sample records and overwrites six values in two of them, one vector and one matrix, so
// that both table shapes carry the awkward bit patterns. Index 0 is the record of TabA1 and index
// 8 that of TabC[1], as the dump tests below rely on. The other records keep their ordinary
// numbers, which lets a test compare a table that has special values with one that has none.
std::vector<std::byte> specialValuesFile() {
  testsupport::Records records = testsupport::sampleRecords();
  // The loop goes over pointers so that the writes land in the records themselves and not in
  // copies of the two vectors.
  for (std::vector<float>* values : {&records[0], &records[8]}) {
    // A step of 7 puts the patterns at offsets 0, 7, 14, 21, 28 and 35, the last still inside a
    // vector of 39 values. Counted from one, TabA1(1) becomes the NaN 0x7fa00001 and TabA1(8) the
    // negative zero 0x80000000; in TabC[1] they fall in row 1, at columns 1, 8, 15 and so on. The
    // bit cast keeps the pattern, where a numeric conversion would make a large ordinary number of
    // it.
    for (std::size_t p = 0; p < std::size(SPECIAL_BITS); ++p) (*values)[p * 7] = std::bit_cast<float>(SPECIAL_BITS[p]);
  }
  return testsupport::fileOf(records);
}

// Splits on newlines and drops them, so element n is line n + 1 of the text. A newline at the end
// adds no empty element: "a\nb\n" gives two lines, not three. The tests below use this to turn
// dump output into something they can index and edit.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Each sample value is its record number times 10000 plus its place in the record, so a wrong
// position shows up as a wrong number. The last one, 260039, is value 39 of record 26.
TEST(Co2datDump, PrintsEveryValueInTableOrder) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  // With no file named, dump reads co2.dat in its working directory, so the file has to be written
  // under that name.
  const auto result = co2dat({"dump"}, inDirectory(dir.path()));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> all = lines(result.out);
  // The total is 2 vectors of 39, 6 TabB vectors of 38, 6 matrices of 39 by 39, and 6 vectors of
  // 39 each for TabD and TabE: 78 + 228 + 9126 + 234 + 234 = 9900. It is an ASSERT because the
  // fixed indexes that follow would read past the end of a shorter vector.
  ASSERT_EQ(all.size(), 9900U);
  EXPECT_EQ(all[0], "TabA1(1) 0x461c4400 10001");
  EXPECT_EQ(all[39], "TabA2(1) 0x469c4200 20001");
  EXPECT_EQ(all[78], "TabB[1](1) 0x46ea6200 30001");
  // TabC[1](2,1) is value 40 of record 9, TabC[1](1,2) value 2, TabC[1](39,39) value 1521.
  EXPECT_EQ(all[306], "TabC[1](1,1) 0x47afc880 90001");
  // The first index runs fastest in the printed order, while the second runs fastest in the
  // record. The line after (1,1) is therefore (2,1), which is value 40 of the record, and (1,2)
  // comes only 39 lines later.
  EXPECT_EQ(all[307], "TabC[1](2,1) 0x47afdc00 90040");
  EXPECT_EQ(all[306 + 39], "TabC[1](1,2) 0x47afc900 90002");
  EXPECT_EQ(all[306 + 1520], "TabC[1](39,39) 0x47b2c080 91521");
  EXPECT_EQ(all.back(), "TabE[6](39) 0x487df1c0 260039");

  const auto one = co2dat({"dump", "co2.dat", "--table", "TabC[3]"}, inDirectory(dir.path()));
  const std::vector<std::string> matrix = lines(one.out);
  ASSERT_EQ(matrix.size(), 1521U);
  // TabC[3] is record 11, so its value 40 is 110040. The (2,1) element shows that a single
  // selected table keeps the same first-index-fastest order as the full dump.
  EXPECT_EQ(matrix[1], "TabC[3](2,1) 0x47d6ec00 110040");
  // TabD without a number selects all six of its vectors, giving 234 lines.
  EXPECT_EQ(lines(co2dat({"dump", "--table", "TabD"}, inDirectory(dir.path())).out).size(), 6U * 39);
}

// Uses the file with special values because neither format can carry them as plain numbers alone:
// the bits stay exact in their own field, while the value is readable text or a number.
TEST(Co2datDump, CsvAndJsonCarryTheSameValues) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", specialValuesFile());
  const auto csv = co2dat({"dump", "--format", "csv", "--table", "TabA1"}, inDirectory(dir.path()));
  const std::vector<std::string> rows = lines(csv.out);
  // One header and 39 values. The second index of a vector is left empty, which is why the rows
  // below have two commas in a row.
  ASSERT_EQ(rows.size(), 40U);
  EXPECT_EQ(rows[0], "table,i,j,bits,value");
  EXPECT_EQ(rows[1], "TabA1,1,,0x7fa00001,nan");
  // Offset 7 of the record holds the negative zero. Its sign must survive in the value column too,
  // not only in the bits.
  EXPECT_EQ(rows[8], "TabA1,8,,0x80000000,-0");

  const auto json = co2dat({"dump", "--format", "json"}, inDirectory(dir.path()));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  ASSERT_EQ(document["tables"].size(), 26U);
  // Tables are listed in record order, so index 8 is record 9, the matrix that also holds special
  // values.
  const nlohmann::json& tabC1 = document["tables"][8];
  EXPECT_EQ(tabC1["table"], "TabC[1]");
  EXPECT_EQ(tabC1["rows"], 39);
  EXPECT_EQ(tabC1["columns"], 39);
  // One array per row: values[i-1][j-1] is TabC[1](i,j), the transposed
  // order of record 9's values, whose value 2 is (1,2) and value 40 is (2,1).
  ASSERT_EQ(tabC1["values"].size(), 39U);
  ASSERT_EQ(tabC1["values"][0].size(), 39U);
  EXPECT_EQ(tabC1["values"][1][0], 90040);
  EXPECT_EQ(tabC1["values"][0][1], 90002);
  EXPECT_EQ(tabC1["values"][38][38], 91521);
  EXPECT_EQ(tabC1["bits"][0][0], "0x7fa00001");
  // JSON has no literal for a NaN, so the value is expected as a string, while finite values such
  // as 90040 are numbers. The exact pattern, payload included, is in the bits array at the same
  // position.
  EXPECT_EQ(tabC1["values"][0][0], "nan");
  EXPECT_EQ(tabC1["element_order"], "values[i-1][j-1] is TabC[1](i,j), one array per row i");
  EXPECT_EQ(document["tables"][0]["values"][1], 10002);
}

// The file holds 25 of the 26 records, so the load fails at the last one. The expected text is not
// written out here: le_escreve_co2 runs in the same directory on the same file, and dump must give
// exactly its message, with status 127 and nothing on standard output.
TEST(Co2datDump, FailedLoadPrintsTheUtilitysReportOnly) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile(25));
  const auto result = co2dat({"dump"}, inDirectory(dir.path()));
  const auto utility =
      testsupport::runProcess({testsupport::builtProgram("le_escreve_co2").string()}, inDirectory(dir.path()));
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, utility.err);

  // A file that cannot be opened is the system's reason and status 2, as for every command.
  const auto missing = co2dat({"dump", "absent.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "co2dat dump: cannot open absent.dat: No such file or directory\n");
}

// The round trip runs on ordinary and on special values. The second file is the harder one, as the
// payload of its NaN 0x7fa00001 is carried by the printed bits alone and not by the word nan.
TEST(Co2datWrite, DumpThenWriteGivesBackTheSameBytes) {
  for (const auto& original : {sampleFile(), specialValuesFile()}) {
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", original);
    const auto dump = co2dat({"dump", "in.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(dump.exitStatus, 0);
    // The stream is a temporary that is closed at the end of this statement, so the whole text is
    // on disk before write starts to read it.
    std::ofstream(dir / "tables.txt") << dump.out;

    const auto fromFile = co2dat({"write", "tables.txt", "-o", "out.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), original);

    const auto fromStdin = co2dat({"write", "-", "-o", "piped.dat"}, inDirectory(dir.path(), dump.out));
    ASSERT_EQ(fromStdin.exitStatus, 0) << fromStdin.err;
    EXPECT_EQ(testsupport::readFile(dir / "piped.dat"), original);
    // The full listing of the directory also shows that neither run left a temporary file behind.
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"in.dat", "out.dat", "piped.dat", "tables.txt"}));
  }
}

// One way to damage a good dump, with the complaint it must cause. The tests of a whole text are
// made by editing one line of it, so that the rest stays valid and the fault is the only thing to
// report.
struct TextFault {
  const char* name;
  std::function<void(std::vector<std::string>&)> spoil;
  std::string error;  // the message, with its line number
};

// Each fault starts from a complete, valid dump, so the expected message can be tied to a single
// edit and its line.
TEST(Co2datWrite, TextErrorsNameTheLineAndWriteNothing) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  const std::vector<std::string> good = lines(co2dat({"dump"}, inDirectory(dir.path())).out);
  // A value that is absent can only be noticed at the end, so it is reported on the last line:
  // 9899 after one line is removed. TabA1 has 39 values, which makes TabA1(40) the first index out
  // of range. The last case has a table name of 1003 bytes, "Tab" and 1000 letters; 60 of them are
  // shown and the other 943 counted.
  const TextFault faults[] = {
      {"missing value", [](auto& text) { text.erase(text.begin() + 1); },
       "tables.txt:9899: missing value TabA1(2) by the end of the text"},
      {"duplicated value", [](auto& text) { text.push_back(text[0]); },
       "tables.txt:9901: duplicated value TabA1(1) (first given on line 1)"},
      {"index out of range", [](auto& text) { text[5] = "TabA1(40) 0x461c4400 10001"; },
       "tables.txt:6: index out of range in 'TabA1(40)'"},
      {"matrix given one index", [](auto& text) { text[306] = "TabC[1](1) 0x47afc880 90001"; },
       "tables.txt:307: bad index '1' for TabC[1]"},
      {"bad hex", [](auto& text) { text[2] = "TabA1(3) 0x461c4g00 10003"; },
       "tables.txt:3: bad hex '0x461c4g00' for TabA1(3)"},
      {"value not matching its bits", [](auto& text) { text[2] = "TabA1(3) 0x461c4c00 10004"; },
       "tables.txt:3: value '10004' of TabA1(3) does not match its bits 0x461c4c00 (10003)"},
      {"unknown table", [](auto& text) { text[2] = "TabF(3) 0x461c4c00 10003"; }, "tables.txt:3: unknown table 'TabF'"},
      {"hex float value", [](auto& text) { text[2] = "TabA1(3) 0x461c4c00 0x1.3898p+13"; },
       "tables.txt:3: bad value '0x1.3898p+13' of TabA1(3)"},
      {"infinity spelt out", [](auto& text) { text[2] = "TabA1(3) 0x7f800000 Infinity"; },
       "tables.txt:3: bad value 'Infinity' of TabA1(3)"},
      {"nan with a payload text", [](auto& text) { text[2] = "TabA1(3) 0x7fc00000 nan(1)"; },
       "tables.txt:3: bad value 'nan(1)' of TabA1(3)"},
      {"control characters shown escaped", [](auto& text) { text[2] = "TabA1(3) 0x461c4c00 10003\x1b[2J"; },
       "tables.txt:3: bad value '10003\\033[2J' of TabA1(3)"},
      {"long token cut", [](auto& text) { text[2] = "Tab" + std::string(1000, 'x') + "(1) 0x461c4c00 10003"; },
       "tables.txt:3: unknown table 'Tab" + std::string(57, 'x') + "' (and 943 more bytes)"},
  };
  for (const TextFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A fresh copy for each fault, since the edits would otherwise pile up and the line numbers
    // would shift.
    std::vector<std::string> text = good;
    fault.spoil(text);
    std::ofstream out(dir / "tables.txt");
    for (const std::string& line : text) out << line << '\n';
    // The stream is still in scope when co2dat runs, so it must be closed here, or the end of the
    // text could still be in its buffer and every fault would look like missing values.
    out.close();
    const auto result = co2dat({"write", "tables.txt", "-o", "new.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 1);
    // Searched for and not compared whole, because further lines may follow the first complaint,
    // such as the one for a value left missing by a rejected line.
    EXPECT_NE(result.err.find("co2dat write: " + fault.error), std::string::npos) << result.err;
    // Neither new.dat nor a temporary file may exist after a rejected text.
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "tables.txt"}));
  }
}

// Covers both ends of what the reader accepts: decimals written in another way than dump writes
// them, and input that never ends a line.
TEST(Co2datWrite, TakesOrdinaryDecimalNotationAndStopsAtAnEndlessLine) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  std::vector<std::string> text = lines(co2dat({"dump"}, inDirectory(dir.path())).out);
  // A leading plus, an upper-case exponent and trailing zeros change the spelling but not the
  // number: +1.0003E4 is 10003 and 10004.000 is 10004. Both still match their bits, so the result
  // must equal the sample file byte for byte.
  text[2] = "TabA1(3) 0x461c4c00 +1.0003E4";
  text[3] = "TabA1(4) 0x461c5000 10004.000";
  std::string joined;
  for (const std::string& line : text) joined += line + '\n';
  const auto written = co2dat({"write", "-", "-o", "new.dat"}, inDirectory(dir.path(), joined));
  ASSERT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(testsupport::readFile(dir / "new.dat"), sampleFile());

  const auto endless = co2dat({"write", "/dev/zero", "-o", "zero.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(endless.exitStatus, 1);
  EXPECT_NE(endless.err.find("/dev/zero:1: line longer than 1048576 bytes"), std::string::npos) << endless.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "zero.dat"));
}

// The text with each line's value given in decimal alone: its bits dropped.
std::string decimalOnly(const std::string& text) {
  std::string result;
  for (const std::string& line : lines(text)) {
    const std::size_t bits = line.find(" 0x");
    // The piece removed is 11 characters long: a space, "0x" and eight hex digits. "TabA1(1)
    // 0x461c4400 10001" becomes "TabA1(1) 10001", as the space before the decimal is kept. This
    // needs lines as dump prints them, each with its bits padded to eight digits.
    result += line.substr(0, bits) + line.substr(bits + 11) + '\n';
  }
  return result;
}

// The decimals dump prints name every float but a NaN's payload, so a text
// of decimals alone gives back the same bytes for every value that is not a
// NaN, and a NaN of the same sign for one that is.
TEST(Co2datWrite, AValueGivenInDecimalAloneIsTheNearestFloat) {
  for (const auto& original : {sampleFile(), specialValuesFile()}) {
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", original);
    const std::string text = decimalOnly(co2dat({"dump", "in.dat"}, inDirectory(dir.path())).out);
    // Checks the helper before relying on it: the bits are gone and the decimal is left. The first
    // value is 10001 in the sample file and a NaN in the special one.
    ASSERT_EQ(lines(text)[0], "TabA1(1) " + std::string(original == sampleFile() ? "10001" : "nan"));
    const auto written = co2dat({"write", "-", "-o", "out.dat"}, inDirectory(dir.path(), text));
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    const std::vector<std::string> before = lines(co2dat({"dump", "in.dat"}, inDirectory(dir.path())).out);
    const std::vector<std::string> after = lines(co2dat({"dump", "out.dat"}, inDirectory(dir.path())).out);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t n = 0; n < before.size(); ++n) {
      // "-nan" also ends with "nan", so this branch takes both signs and the inner test tells them
      // apart. With no payload to go by, 0x7fa00001 comes back as 0x7fc00000, while 0xffc00000
      // comes back unchanged.
      if (before[n].ends_with("nan")) {
        EXPECT_TRUE(after[n].ends_with(before[n].ends_with("-nan") ? " 0xffc00000 -nan" : " 0x7fc00000 nan"))
            << before[n] << " became " << after[n];
      } else {
        // The lines hold the bits as well as the decimal, so equality here is equality bit for
        // bit, including negative zero, both infinities and the smallest denormal.
        EXPECT_EQ(after[n], before[n]);
      }
    }
  }
  // Each decimal rounded as strtof rounds it, to the nearest float, ties to even.
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  const std::vector<std::string> good = lines(co2dat({"dump"}, inDirectory(dir.path())).out);
  // 16777217 lies halfway between 16777216 and 16777218, and goes to the first, whose last bit is
  // even; 16777219 goes up to 16777220 for the same reason. 1e39 is beyond the largest float and
  // becomes infinity, while 1e-46 is less than half the smallest denormal and becomes zero.
  const std::pair<const char*, const char*> roundings[] = {
      {"0.1", "0x3dcccccd"},  {"16777217", "0x4b800000"}, {"16777219", "0x4b800002"}, {"-0", "0x80000000"},
      {"+0", "0x00000000"},   {"inf", "0x7f800000"},      {"-inf", "0xff800000"},     {"nan", "0x7fc00000"},
      {"-nan", "0xffc00000"}, {"1.4e-45", "0x00000001"},  {"1e-46", "0x00000000"},    {"3.4028235e38", "0x7f7fffff"},
      {"1e39", "0x7f800000"}, {"1.5E3", "0x44bb8000"},
  };
  std::string text;
  for (std::size_t n = 0; n < good.size(); ++n) {
    // The dump begins with TabA1, so line n holds TabA1(n + 1) and the 14 cases replace its first
    // 14 values. The remaining lines stay as they were, because write rejects a text with a value
    // missing.
    text += n < std::size(roundings) ? "TabA1(" + std::to_string(n + 1) + ") " + roundings[n].first : good[n];
    text += '\n';
  }
  ASSERT_EQ(co2dat({"write", "-", "-o", "rounded.dat"}, inDirectory(dir.path(), text)).exitStatus, 0);
  const std::vector<std::string> rounded =
      lines(co2dat({"dump", "rounded.dat", "--table", "TabA1"}, inDirectory(dir.path())).out);
  for (std::size_t n = 0; n < std::size(roundings); ++n) {
    // Takes the ten characters after the first space, which are "0x" and eight digits, so only the
    // bits are compared.
    EXPECT_EQ(rounded[n].substr(rounded[n].find(' ') + 1, 10), roundings[n].second) << roundings[n].first;
  }
}

// The natural edit, the decimal, disagrees with the bits left as they were:
// an error that says how to settle it, or settled by --prefer.
TEST(Co2datWrite, PreferSaysWhichOfTwoValuesThatDisagreeToKeep) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  std::vector<std::string> text = lines(co2dat({"dump"}, inDirectory(dir.path())).out);
  // Near 10000 one unit is 0x400 in the bits, so half a unit more turns 0x461c4c00 into
  // 0x461c4e00. That is what --prefer decimal must store, while --prefer bits brings back 10003.
  text[2] = "TabA1(3) 0x461c4c00 10003.5";
  text[3] = "TabA1(4) 0x461c5000 10004";  // agreeing, whatever the preference
  text[4] = "TabA1(5) 10005.25";          // the decimal alone
  std::string joined;
  for (const std::string& line : text) joined += line + '\n';
  const struct {
    std::vector<std::string> prefer;
    std::string third;
  } cases[] = {{{"--prefer", "decimal"}, "TabA1(3) 0x461c4e00 10003.5"},
               {{"--prefer", "bits"}, "TabA1(3) 0x461c4c00 10003"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefer[1]);
    std::vector<std::string> args{"write", "-", "-o", "out.dat"};
    args.insert(args.end(), c.prefer.begin(), c.prefer.end());
    const auto written = co2dat(args, inDirectory(dir.path(), joined));
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    const std::vector<std::string> back = lines(co2dat({"dump", "out.dat"}, inDirectory(dir.path())).out);
    EXPECT_EQ(back[2], c.third);
    EXPECT_EQ(back[3], "TabA1(4) 0x461c5000 10004");
    // A value given in decimal alone has nothing to disagree with, so it is kept under both
    // preferences, even when bits are preferred.
    EXPECT_EQ(back[4], "TabA1(5) 0x461c5500 10005.25");
  }
  // Removes the result of the last accepted run; otherwise the check that the refused run made no
  // file would find this one.
  std::filesystem::remove(dir / "out.dat");
  const auto refused = co2dat({"write", "-", "-o", "out.dat"}, inDirectory(dir.path(), joined));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "co2dat write: <stdin>:3: value '10003.5' of TabA1(3) does not match its bits 0x461c4c00 (10003); "
            "--prefer decimal or --prefer bits says which to keep\n"
            "co2dat write: <stdin>:9900: missing value TabA1(3) by the end of the text\n"
            "co2dat write: out.dat not written\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
  // A wrong option value is a usage error with status 2, unlike the conflict in the text above,
  // which gives status 1.
  const auto unknown = co2dat({"write", "-", "-o", "out.dat", "--prefer", "hex"}, inDirectory(dir.path(), joined));
  EXPECT_EQ(unknown.exitStatus, 2);
}

// A binary file, the record file itself most often, is named for what it is
// in one line, not as a page of escaped bytes taken for lines of text.
TEST(Co2datWrite, ABinaryInputIsNamedInOneLine) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  testsupport::writeFile(dir / "big-endian.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING));
  // The length is given because the text contains NUL bytes, at which a constructor from a plain
  // literal would stop. The literal is in two pieces because E is a hex digit and would otherwise
  // be read as part of the \x7f escape.
  std::ofstream(dir / "data.bin", std::ios::binary) << std::string(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0 garbage\n",
      19);
  const std::string text = co2dat({"dump"}, inDirectory(dir.path())).out;
  std::ofstream(dir / "late.txt", std::ios::binary) << text.substr(0, 100) << std::string("\0\0\0\n", 4);
  const struct {
    std::string input;
    std::string err;
    int status;
  } cases[] = {
      {"co2.dat",
       "co2.dat is a record file, not the text that dump prints (co2dat dump co2.dat prints it); out.dat not written\n",
       1},
      {"big-endian.dat",
       "big-endian.dat is a record file, not the text that dump prints (co2dat dump big-endian.dat --framing "
       "swapped prints it); "
       "out.dat not written\n",
       1},
      {"data.bin",
       "data.bin holds binary data (a NUL byte on its first line), not the text that dump prints or a NetCDF file; "
       "out.dat not written\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = co2dat({"write", c.input, "-o", "out.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, "co2dat write: " + c.err);
  }
  // The record file arrives on standard input through a redirected file and not as a string. The
  // message then has no file name to suggest a dump command with, so it is the general one about
  // binary data.
  const auto piped = co2dat({"write", "-", "-o", "-"}, inDirectory(dir.path()), [&] {
    testsupport::ProcessStreams streams;
    streams.inputFile = dir / "co2.dat";
    return streams;
  }());
  EXPECT_EQ(piped.exitStatus, 1);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err,
            "co2dat write: <stdin> holds binary data (a NUL byte on its first line), not the text that dump prints "
            "or a NetCDF file; nothing written to standard output\n");
  // A NUL byte after lines of text stops the reading there.
  const auto late = co2dat({"write", "late.txt", "-o", "out.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(late.exitStatus, 1);
  EXPECT_NE(late.err.find("co2dat write: late.txt:4: a NUL byte: binary data, not text; reading stopped here\n"),
            std::string::npos)
      << late.err;
  // Only three lines, although nearly all of the 9900 values are missing: they must not be
  // reported one by one.
  EXPECT_EQ(std::count(late.err.begin(), late.err.end(), '\n'), 3) << late.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
}

// Covers three outputs that must not be touched: the input under its own name or through a link,
// an existing file when the text is bad, and a directory.
TEST(Co2datWrite, RefusesToOverwriteItsInputAndKeepsAnOldOutputOnError) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  const std::string text = co2dat({"dump"}, inDirectory(dir.path())).out;
  std::ofstream(dir / "tables.txt") << text;
  std::filesystem::create_symlink("tables.txt", dir / "link.txt");

  // The link has another name but leads to the same file, so a comparison of the two names alone
  // would let the input be overwritten.
  for (const char* output : {"tables.txt", "link.txt"}) {
    const auto result = co2dat({"write", "tables.txt", "-o", output}, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("refusing to overwrite"), std::string::npos);
  }
  std::ifstream kept(dir / "tables.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text);

  // A failed write leaves the file it would have replaced as it was.
  const auto bad = co2dat({"write", "-", "-o", "co2.dat"}, inDirectory(dir.path(), "TabA1(1) 0x00000000 0\n"));
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(testsupport::readFile(dir / "co2.dat"), sampleFile());

  // A directory is never replaced, and refusing it leaves no temporary file behind.
  std::filesystem::create_directory(dir / "adir");
  // The text is valid here, so the directory is the only reason left to fail.
  const auto onDirectory = co2dat({"write", "tables.txt", "-o", "adir"}, inDirectory(dir.path()));
  EXPECT_EQ(onDirectory.exitStatus, 2);
  EXPECT_NE(onDirectory.err.find("adir is a directory, not a regular file; it is never replaced"), std::string::npos)
      << onDirectory.err;
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"adir", "co2.dat", "link.txt", "tables.txt"}));
}

// TabC[1] and TabA1 hold the special values and TabB[2] does not, so the labels for NaN and the
// infinities are checked both for being there and for being absent.
TEST(Co2datPlot, SvgIsWellFormedXmlForAMatrixAndAVector) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", specialValuesFile());
  for (const char* table : {"TabC[1]", "TabA1", "TabB[2]"}) {
    SCOPED_TRACE(table);
    const auto result = co2dat({"plot", "co2.dat", "--table", table, "-o", "plot.svg"}, inDirectory(dir.path()));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // xmllint only parses the file here, and its status is not zero when the XML is not well
    // formed.
    const auto lint = testsupport::runProcess({"/usr/bin/xmllint", "--noout", (dir / "plot.svg").string()});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
    std::ifstream in(dir / "plot.svg");
    const std::string svg(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    const bool special = std::string(table) != "TabB[2]";
    EXPECT_EQ(svg.find(">NaN</text>") != std::string::npos, special);
    EXPECT_EQ(svg.find(">+inf</text>") != std::string::npos, special);
    EXPECT_EQ(svg.find(">-inf</text>") != std::string::npos, special);
  }
  // A file name in another encoding, with markup characters, still gives a well-formed title.
  const std::string oddName = "caf\xe9 <&>.dat";
  testsupport::writeFile(dir / oddName, sampleFile());
  ASSERT_EQ(co2dat({"plot", oddName, "--table", "TabA1", "-o", "odd.svg"}, inDirectory(dir.path())).exitStatus, 0);
  EXPECT_EQ(testsupport::runProcess({"/usr/bin/xmllint", "--noout", (dir / "odd.svg").string()}).exitStatus, 0);

  // TabC stands for six matrices while a plot shows one table, so it is refused. The next command
  // names its own input as the output, and the comparison after it shows that the file kept its
  // bytes.
  EXPECT_EQ(co2dat({"plot", "co2.dat", "--table", "TabC", "-o", "x.svg"}, inDirectory(dir.path())).exitStatus, 2);
  EXPECT_EQ(co2dat({"plot", "co2.dat", "--table", "TabA1", "-o", "co2.dat"}, inDirectory(dir.path())).exitStatus, 2);
  EXPECT_EQ(testsupport::readFile(dir / "co2.dat"), specialValuesFile());
}

TEST(Co2datUsage, BadUsageIsOneLineOnStandardErrorAndStatusTwo) {
  const std::vector<std::vector<std::string>> usages = {
      {},
      {"bogus"},
      {"--bogus"},
      {"records"},
      {"records", "--yaml", "co2.dat"},
      {"dump", "--format", "xml"},
      {"dump", "--table", "TabZ"},
      {"write", "tables.txt"},
      {"records", "a.dat", "b.dat"},
  };
  ScratchDir dir;
  // co2.dat exists so that commands naming it, or dump with its default input, cannot fail just
  // because the file is absent.
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  for (const auto& args : usages) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto result = co2dat(args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // Goes through the list in commands.h, so a command added there is checked too and must have a
  // help text with an example that begins with its name.
  for (const co2tool::Command& command : co2tool::COMMANDS) {
    const auto help = co2dat({std::string(command.name), "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Example:\n  co2dat " + std::string(command.name)), std::string::npos) << help.out;
  }
  EXPECT_NE(co2dat({"--help"}).out.find("Subcommands:"), std::string::npos);
}

// --help lists every command of the list co2dat registers them by, in its
// order, each with its line; and a command's own --help begins with that line.
TEST(Co2datUsage, HelpListsEveryCommandOfTheList) {
  const auto top = co2dat({"--help"});
  ASSERT_EQ(top.exitStatus, 0);
  // 13 is the length of "Subcommands:\n", so the listing starts at the first command. The loop
  // below stops at the first empty line, which keeps text after the list out of the count.
  std::istringstream listing(top.out.substr(top.out.find("Subcommands:\n") + 13));
  std::vector<std::string> lines;
  for (std::string line; std::getline(listing, line) && !line.empty();) {
    lines.push_back(line);
  }
  // Stops the test when the counts differ, because the next loop uses the same index in both
  // lists.
  ASSERT_EQ(lines.size(), co2tool::COMMANDS.size()) << top.out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const co2tool::Command& command = co2tool::COMMANDS[n];
    // rfind with position 0 can only match at the start, so this tests a prefix. The space after
    // the name keeps a longer name with the same beginning from matching.
    EXPECT_EQ(lines[n].rfind("  " + std::string(command.name) + " ", 0), 0U) << lines[n];
    EXPECT_TRUE(lines[n].ends_with(" " + std::string(command.help))) << lines[n];
    EXPECT_EQ(co2dat({std::string(command.name), "--help"}).out.rfind(std::string(command.help) + "\n", 0), 0U);
  }
}

// Pairs a command line with the start of its message. Some entries stop at an opening parenthesis
// or inside the list of commands, so that they need not repeat all of it.
TEST(Co2datUsage, AnUnknownOptionIsNamedAndACommandsErrorPointsAtItsHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> usages = {
      {{"--frob"}, "co2dat: unknown option --frob (see co2dat --help)\n"},
      {{"dump", "--frob"}, "co2dat dump: unknown option --frob (see co2dat dump --help)\n"},
      {{"records", "--frob=\x1b[2J", "co2.dat"},
       "co2dat records: unknown option --frob=\\033[2J (see co2dat records --help)\n"},
      {{"records", "a.dat", "b.dat"}, "co2dat records: unexpected argument 'b.dat' (see co2dat records --help)\n"},
      {{"write", "tables.txt"}, "co2dat write: --output is required (see co2dat write --help)\n"},
      {{"dump", "--format", "xml"},
       "co2dat dump: --format takes text, csv or json, not 'xml' (see co2dat dump --help)\n"},
      {{"bogus"}, "co2dat: unknown command 'bogus' ("},
      {{"chekc", "co2.dat"}, "co2dat: unknown command 'chekc'; did you mean check? (see co2dat --help)\n"},
      {{"help", "chekc"}, "co2dat help: unknown command 'chekc'; did you mean check? (see co2dat --help)\n"},
      {{"help", "bogus"}, "co2dat help: unknown command 'bogus' (records, check, "},
      {{"help", "check", "x"}, "co2dat help: unexpected argument 'x' (see co2dat --help)\n"},
      {{"check", "--jsno", "co2.dat"},
       "co2dat check: unknown option --jsno; did you mean --json? (see co2dat check --help)\n"},
      {{"dump", "--tabel=TabA1"},
       "co2dat dump: unknown option --tabel=TabA1; did you mean --table? (see co2dat dump --help)\n"},
      {{"--verison"}, "co2dat: unknown option --verison; did you mean --version? (see co2dat --help)\n"},
  };
  for (const auto& [args, message] : usages) {
    SCOPED_TRACE(testing::PrintToString(args));
    // None of the files named in the list is created, so the complaint has to come from reading
    // the command line.
    const auto result = co2dat(args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(message, 0), 0U) << result.err;
  }
  const auto none = co2dat({});
  // The beginning and the end are checked apart, which leaves the rest of the list of commands
  // free to change.
  EXPECT_EQ(none.err.rfind("co2dat: a command is required: records, check, dump, ", 0), 0U) << none.err;
  EXPECT_NE(none.err.find(" (see co2dat --help)\n"), std::string::npos) << none.err;
}

// CLI11's own texts never reach the user: each usage error is one line in
// the tool's words, naming the command, what it takes and the nearest names.
TEST(Co2datUsage, UsageErrorsSayWhatWasExpectedAndTheNearestValue) {
  // diff accepts two files, or the 7 or 9 arguments of a git driver, so 3 and 10 are both wrong
  // counts. Names are matched loosely for the suggestion: tabc[1] differs from TabC[1] only in
  // case, while Temperature is near to nothing and gets the list of tables.
  const std::vector<std::pair<std::vector<std::string>, std::string>> usages = {
      {{"diff", "a.dat", "b.dat", "c.dat"},
       "co2dat diff: compares two files, A and B, not 3 (as git's external diff driver it takes 7 or 9 arguments) "
       "(see co2dat diff --help)\n"},
      {{"diff", "a", "b", "1", "2", "3", "4", "5", "6", "7", "8"},
       "co2dat diff: compares two files, A and B, not 10 ("},
      {{"convert", "a.dat", "-o", "x.dat", "-o", "y.dat"},
       "co2dat convert: --output is given 2 times; give it once (see co2dat convert --help)\n"},
      {{"convert", "a.dat", "-o"},
       "co2dat convert: --output needs a value (the file to make; - for standard output) (see co2dat convert "
       "--help)\n"},
      {{"diff", "a.dat", "b.dat", "--framing", "swaped"},
       "co2dat diff: --framing takes auto, native, swapped, 8-byte, swapped-8-byte, negative, raw or ORDER,WORDS,LONG "
       "(ORDER little-endian or big-endian, WORDS 4, 8 or raw, LONG continuation, negative or none, as in "
       "big-endian,4,negative), not 'swaped'; did you mean swapped? (see co2dat diff --help)\n"},
      {{"dump", "--format", "jsn"},
       "co2dat dump: --format takes text, csv or json, not 'jsn'; did you mean json? (see co2dat dump --help)\n"},
      {{"plot", "a.dat", "--table", "TabA1", "--scale", "lin", "-o", "a.svg"},
       "co2dat plot: --scale takes linear, log or symlog, not 'lin'; did you mean linear? (see co2dat plot --help)\n"},
      {{"dump", "--format", "\x1b[2J"}, "co2dat dump: --format takes text, csv or json, not '\\033[2J' (see "},
      {{"dump", "--table", "tabc[1]"}, "co2dat dump: unknown table 'tabc[1]'; did you mean TabC[1]?\n"},
      {{"dump", "--table", "TabC[7]"}, "co2dat dump: unknown table 'TabC[7]'; did you mean TabC[1], TabC[2], "},
      {{"dump", "--table", "Temperature"}, "co2dat dump: unknown table 'Temperature' (one of TabA1, TabA2, "},
      {{"plot", "a.dat", "--table", "tabe", "-o", "a.svg"},
       "co2dat plot: 'tabe' is not one table; did you mean TabE[1], TabE[2], "},
  };
  for (const auto& [args, message] : usages) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto result = co2dat(args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(message, 0), 0U) << result.err;
    // The messages above are compared as prefixes, so counting newlines is what catches extra
    // lines after them.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST(Co2datUsage, HelpCommandIsTheCommandsHelp) {
  for (const co2tool::Command& entry : co2tool::COMMANDS) {
    const std::string command(entry.name);
    SCOPED_TRACE(command);
    const auto viaHelp = co2dat({"help", command});
    const auto viaOption = co2dat({command, "--help"});
    EXPECT_EQ(viaHelp.exitStatus, 0);
    EXPECT_EQ(viaHelp.err, "");
    EXPECT_NE(viaHelp.out.find("Example:\n  co2dat " + command), std::string::npos) << viaHelp.out;
    // Both ways of asking must give the same text, so the checks on the text itself are needed for
    // only one of them.
    EXPECT_EQ(viaHelp.out, viaOption.out);
    // Each option's line says a thing once.
    std::istringstream lines(viaHelp.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t first = line.find("- for standard output");
      // The second search starts one character after the first match, so it finds only a repeated
      // phrase. A line without the phrase passes.
      EXPECT_TRUE(first == std::string::npos || line.find("- for standard output", first + 1) == std::string::npos)
          << line;
    }
  }
  const auto top = co2dat({"help"});
  EXPECT_EQ(top.exitStatus, 0);
  EXPECT_EQ(top.out, co2dat({"--help"}).out);
  EXPECT_EQ(co2dat({"help", "--help"}).out, top.out);
  EXPECT_NE(top.out.find("co2dat help COMMAND"), std::string::npos) << top.out;
}

// The name holds an escape sequence, a bell, the two-byte UTF-8 form of the control character
// U+009B and a byte that is never valid UTF-8. Each of these bytes must be shown as a backslash
// and three octal digits: 0x1b as \033 and 0xff as \377.
TEST(Co2datMessages, FileNamesReachTheTerminalEscaped) {
  ScratchDir dir;
  const std::string name = "bad\x1b]0;owned\x07\xc2\x9b\xff.dat";
  const std::string escaped = "bad\\033]0;owned\\007\\302\\233\\377.dat";
  // Tells whether a text still has a control byte other than a newline, or one of the high bytes
  // from the name. The cast matters where char is signed: there 0x9b would be negative and never
  // equal to the constant.
  const auto raw = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && byte != '\n') || byte == 0x7f || byte == 0x9b || byte == 0xff;
    });
  };
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"records", name}, {"check", name}, {"dump", name}, {"plot", name, "--table", "TabA1", "-o", "a.svg"}}) {
    SCOPED_TRACE(args[0]);
    const auto missing = co2dat(args, inDirectory(dir.path()));
    EXPECT_EQ(missing.err, "co2dat " + args[0] + ": cannot open " + escaped + ": No such file or directory\n");
  }
  // With one record too few, dump, check and records all have something to say about the file, so
  // its name passes through their reports and not only through the message for a file that cannot
  // be opened.
  testsupport::writeFile(dir / name, sampleFile(25));
  const auto dump = co2dat({"dump", name}, inDirectory(dir.path()));
  EXPECT_EQ(dump.exitStatus, 127);
  EXPECT_NE(dump.err.find(" File name = " + escaped + "    unformatted"), std::string::npos) << dump.err;
  const auto check = co2dat({"check", name}, inDirectory(dir.path()));
  EXPECT_EQ(check.out.rfind(escaped + ": le_escreve_co2 will not load this file.\n", 0), 0U) << check.out;
  const auto records = co2dat({"records", name}, inDirectory(dir.path()));
  EXPECT_NE(records.out.find("\n" + escaped + ": 39644 bytes, 25 whole records"), std::string::npos) << records.out;
  // Here the odd name is the output. One line is not a complete text, so the command fails, and
  // the scan below covers whatever it says about that file.
  const auto write = co2dat({"write", "-", "-o", name}, inDirectory(dir.path(), "TabA1(1) 0x0 0\n"));
  EXPECT_EQ(write.exitStatus, 1);
  for (const auto* result : {&dump, &check, &records, &write}) {
    EXPECT_FALSE(raw(result->out + result->err)) << result->out << result->err;
  }

  // A long name is cut, with what was dropped counted.
  const std::filesystem::path deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/co2.dat";
  const auto cut = co2dat({"dump", deep.string()}, inDirectory(dir.path()));
  EXPECT_EQ(cut.err, "co2dat dump: cannot open " + deep.string().substr(0, 240) +
                         "... (and 9 more bytes): No such "
                         "file or directory\n");
}

// diff, its git driver and convert name files as every other command does:
// escaped, and a long name cut with what was dropped counted.
TEST(Co2datMessages, DiffAndConvertNameFilesEscaped) {
  ScratchDir dir;
  const std::string name = "x\x1b]0;T\x07\x1b[2J\xc2\x9b\xff.dat";
  const std::string escaped = "x\\033]0;T\\007\\033[2J\\302\\233\\377.dat";
  // 254 bytes, just short enough to be created as a real file on common file systems. The first
  // 240 are shown and the other 14 counted.
  const std::string longName = std::string(250, 'n') + ".dat";
  const std::string longShown = longName.substr(0, 240) + "... (and 14 more bytes)";
  testsupport::writeFile(dir / "a.dat", sampleFile());
  testsupport::writeFile(dir / name, sampleFile());
  testsupport::writeFile(dir / longName, sampleFile());
  testsupport::writeFile(dir / ("empty" + name), {});
  const std::vector<std::byte> sample = sampleFile();
  // The first record takes 164 bytes with its markers, so 100 bytes end in the middle of it and no
  // framing can read the file whole.
  testsupport::writeFile(dir / ("cut" + name), std::span(sample).first(100));
  // Seven arguments after diff are how git calls an external driver: path, old file, old hash, old
  // mode, new file, new hash, new mode. This string takes both hash positions, and the modes are
  // 100644.
  const std::string hex(40, '0');
  const struct {
    std::vector<std::string> args;
    std::string expected;  // in the output or the messages
  } cases[] = {
      {{"diff", "no" + name, "a.dat"}, "co2dat diff: cannot open no" + escaped + ": No such file or directory\n"},
      {{"diff", "a.dat", "no" + name}, "co2dat diff: cannot open no" + escaped + ": No such file or directory\n"},
      {{"diff", "a.dat", name}, "\nB: " + escaped + " (39808 bytes, 26 whole records)\n"},
      {{"diff", name, "a.dat", "--framing-a", "swapped"},
       "A: " + escaped + " (39808 bytes, 0 whole records, read as swapped)\n"},
      {{"diff", "a.dat", "cut" + name}, " File name = cut" + escaped + "    unformatted"},
      {{"diff", "p" + name, "/dev/null", hex, "100644", "cut" + name, hex, "100644"},
       "it does not load, le_escreve_co2 reports:\nFIO-F-217/unformatted read/unit=100/attempt to read past end of "
       "file.\n File name = cut" +
           escaped},
      {{"diff", "a.dat", longName}, "\nB: " + longShown + " (39808 bytes"},
      {{"diff", "p" + name, "a.dat", hex, "100644", name, hex, "100644"},
       "diff --co2dat a/p" + escaped + " b/p" + escaped + "\nA: a/p" + escaped + " (39808"},
      {{"diff", "p" + name, "/dev/null", hex, "100644", name, hex, "100644"},
       "diff --co2dat a/p" + escaped + " b/p" + escaped + "\nA: /dev/null\nB: b/p" + escaped},
      {{"convert", "no" + name, "-o", "out.dat"},
       "co2dat convert: cannot open no" + escaped + ": No such file or directory\n"},
      {{"convert", name, "-o", "o" + name}, "converted " + escaped + " (native) to o" + escaped + " (native): "},
      {{"convert", longName, "-o", "-"}, "converted " + longShown + " (native) to standard output"},
      {{"convert", "empty" + name, "-o", "out.dat"}, "co2dat convert: empty" + escaped + " is empty: "},
      {{"convert", "cut" + name, "-o", "out.dat"},
       "co2dat convert: cut" + escaped + " reads whole in none of the framings co2dat knows"},
      {{"convert", "cut" + name, "--from", "swapped", "-o", "out.dat"},
       "co2dat convert: cut" + escaped + " cannot be read as swapped: "},
      {{"convert", "a.dat", "--tables-only", "-o", "-"}, "converted a.dat (native) to standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = co2dat(c.args, inDirectory(dir.path()));
    // When convert writes to standard output, that output is the binary record file, which would
    // fail the scan for raw bytes. Only the messages are examined then; for the other commands it
    // is both streams.
    const std::string said = (c.args[0] == "convert" && c.args.back() == "-" ? "" : result.out) + result.err;
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    EXPECT_EQ(std::find_if(said.begin(), said.end(),
                           [](char ch) {
                             const auto byte = static_cast<unsigned char>(ch);
                             // Stricter than the scan in the test before: every byte from 0x7f up
                             // is refused, so the whole output must be ASCII.
                             return (byte < 0x20 && byte != '\n') || byte >= 0x7f;
                           }),
              said.end())
        << said;
  }
}

// head leaves after one line. The dump, 9900 lines of more than 20 bytes, is larger than the usual
// 64 KiB pipe buffer on Linux, so co2dat meets the closed pipe while it is still writing.
TEST(Co2datOutput, ClosedPipeEndsQuietly) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  for (const char* command : {"dump", "records --json co2.dat"}) {
    SCOPED_TRACE(command);
    // With pipefail the pipeline reports a failure of co2dat even though head succeeds, so status
    // 0 means that co2dat itself ended with 0 and was not killed by a signal. The program path is
    // quoted, while the command is not, so that the shell splits it into words.
    const auto result = testsupport::runProcess(
        {"/bin/bash", "-c",
         "set -o pipefail; '" + testsupport::builtProgram("co2dat").string() + "' " + command + " | head -n 1"},
        inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
  }
}

// Each command runs to its end on its input, which is dated in the past
// first, so that any write would show in its time as well as its bytes.
TEST(Co2datOutput, NoCommandModifiesItsInput) {
  ScratchDir dir;
  const std::filesystem::path co2 = dir / "co2.dat";
  testsupport::writeFile(co2, sampleFile());
  ::chmod(co2.c_str(), 0644);
  std::ofstream(dir / "tables.txt") << co2dat({"dump"}, inDirectory(dir.path())).out;
  const struct {
    std::vector<std::string> args;
    std::filesystem::path input;
  } runs[] = {
      {{"records", "co2.dat"}, co2},
      {{"records", "--json", "co2.dat"}, co2},
      {{"check", "co2.dat"}, co2},
      {{"dump"}, co2},
      {{"dump", "co2.dat", "--format", "json"}, co2},
      {{"plot", "co2.dat", "--table", "TabE[1]", "-o", "e.svg"}, co2},
      {{"write", "tables.txt", "-o", "new.dat"}, dir / "tables.txt"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(testing::PrintToString(run.args));
    // The date must be set before the state is recorded, since setting it changes that state. A
    // later write, even of the same bytes, would then move the time to the present.
    testsupport::backdate(run.input);
    const testsupport::FileState before = testsupport::fileState(run.input);
    // The permissions are read by a separate call and compared on their own after the run.
    struct stat modeBefore {};
    ASSERT_EQ(::stat(run.input.c_str(), &modeBefore), 0);
    const auto result = co2dat(run.args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(testsupport::fileState(run.input) == before);
    struct stat modeAfter {};
    ASSERT_EQ(::stat(run.input.c_str(), &modeAfter), 0);
    EXPECT_EQ(modeAfter.st_mode, modeBefore.st_mode);
  }
  // Compares the bytes with the sample itself after all the runs, independently of what was
  // recorded before each one.
  EXPECT_EQ(testsupport::readFile(co2), sampleFile());
}

}  // namespace
