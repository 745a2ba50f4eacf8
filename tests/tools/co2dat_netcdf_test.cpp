// co2dat export and write's NetCDF input, run as separate programs and read
// back by readers that are not ours: ncdump, nccopy and netCDF4-python.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_writer.h"
#include "co2dta/tables/layout.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::directoryEntries;
using testsupport::runProcess;
using testsupport::sampleFile;
using testsupport::ScratchDir;

// Every kind of value that must come back bit for bit: quiet and signalling
// NaNs of both signs with several payloads, signed zeros, subnormals,
// infinities, the extremes, NetCDF's default fill value and its neighbours.
constexpr std::uint32_t SPECIAL_BITS[] = {
    0x7fc0'0000U, 0xffc0'0000U, 0x7fc0'0001U, 0x7fff'ffffU, 0xffff'ffffU, 0xffd2'3456U, 0x7f80'0001U, 0xff80'0001U,
    0x7fa0'0000U, 0x7fbf'ffffU, 0xffa5'a5a5U, 0x0000'0000U, 0x8000'0000U, 0x0000'0001U, 0x807f'ffffU, 0x0040'0000U,
    0x7f80'0000U, 0xff80'0000U, 0x7f7f'ffffU, 0xff7f'ffffU, 0x7cf0'0000U, 0x7cef'ffffU, 0x7cf0'0001U, 0xfcf0'0000U,
};

// Serialises the set into memory, so that a test can compare or store the bytes without a file of
// its own. A failed write is recorded with EXPECT, not ASSERT, because a fatal assertion cannot
// leave a function that returns a value.
std::vector<std::byte> recordFile(const co2dta::Co2TableSet& set) {
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::writeRecords(set, sink));
  return sink.bytes();
}

// The sample's tables with the special values put into the first, a middle and the last table.
std::vector<std::byte> specialValuesFile() {
  // load takes a path, so the sample goes through a scratch file before its tables can be changed.
  // The directory is needed only inside this function; the result is returned as bytes.
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  const co2dta::LoadResult loaded = co2dta::load(dir / "co2.dat");
  // A private copy of the loaded tables, because the values are overwritten in place below and
  // then written out again.
  auto set = std::make_unique<co2dta::Co2TableSet>(loaded.tables());
  for (const char* name : {"TabA1", "TabC[3]", "TabE[6]"}) {
    const std::span<float> values = co2dta::tableValues(*set, *co2dta::findTable(name));
    // Spreads the 24 patterns over the table: with the 39 values of TabA1, n = 0, 1, 2, 3, 4, 5
    // lands at 0, 1, 3, 4, 6, 8. A table needs at least 24 values, or two patterns would fall on
    // one index and the later would replace the earlier. The ncdump test further down relies on
    // these positions.
    for (std::size_t n = 0; n < std::size(SPECIAL_BITS); ++n) {
      // bit_cast stores the pattern itself; an ordinary conversion would store the number, turning
      // 0x7fc00000 into about 2.1e9 instead of a NaN.
      values[n * values.size() / std::size(SPECIAL_BITS)] = std::bit_cast<float>(SPECIAL_BITS[n]);
    }
  }
  return recordFile(*set);
}

// Binary mode keeps the bytes as they are, zeros included. A file that cannot be opened gives an
// empty string, which then fails whatever comparison the caller makes.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The line of the text that begins with the prefix, without its newline; empty when there is none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  // The prefix is looked for together with the newline before it, so a match in the middle of a
  // line does not count, and neither does the very first line of the text.
  const std::size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return {};
  // For "a\nbc\n" and the prefix "b", at is 1 and the next newline is at 4, so 4 - 1 - 1 = 2
  // characters are taken: "bc". When no newline follows, the length becomes huge and substr stops
  // at the end of the text.
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Whether the text is a UTC time as ISO 8601 writes it: 2026-03-01T12:00:00Z.
bool isUtcTime(const std::string& text) {
  // A 'd' stands for one decimal digit and other characters for themselves. Only the shape is
  // compared, so a month of 99 would pass.
  const std::string pattern = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != pattern.size()) return false;
  for (std::size_t n = 0; n < text.size(); ++n) {
    // The cast matters because isdigit is undefined for a negative char, which a byte above 0x7f
    // can be.
    if (pattern[n] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[n])) : text[n] != pattern[n]) return false;
  }
  return true;
}

// Exports in.dat of the directory to tables.nc, which must succeed.
void exportTables(const ScratchDir& dir) {
  // An ASSERT that fails here returns from this helper alone; the calling test records the failure
  // and runs on. Success must also be silent, with nothing on either output stream.
  const auto result = co2dat({"export", "in.dat", "-o", "tables.nc"}, inDirectory(dir.path()));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_EQ(result.err, "");
  ASSERT_EQ(result.out, "");
}

TEST(Co2datExport, ExportThenWriteGivesBackTheSameBytesInEveryNetcdfFormat) {
  for (const auto& original : {sampleFile(), specialValuesFile()}) {
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", original);
    exportTables(dir);
    // The eight bytes of the HDF5 signature show that export itself writes NetCDF-4; the classic
    // formats are reached through nccopy alone.
    EXPECT_EQ(readText(dir / "tables.nc").substr(0, 8), "\x89HDF\r\n\x1a\n");
    const auto back = co2dat({"write", "tables.nc", "-o", "out.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), original);

    // The classic formats, converted by NetCDF's own nccopy, read back the same.
    for (const char* kind : {"classic", "64-bit offset", "cdf5"}) {
      // Names the format in the failure message, since the same checks run once per kind.
      SCOPED_TRACE(kind);
      const auto copy = runProcess({"/usr/bin/nccopy", "-k", kind, "tables.nc", "copy.nc"}, inDirectory(dir.path()));
      ASSERT_EQ(copy.exitStatus, 0) << copy.err;
      // The classic formats share the letters CDF and differ in the byte after them, so three
      // characters are compared for the three kinds.
      EXPECT_EQ(readText(dir / "copy.nc").substr(0, 3), "CDF");
      const auto fromCopy = co2dat({"write", "copy.nc", "-o", "copy.dat"}, inDirectory(dir.path()));
      ASSERT_EQ(fromCopy.exitStatus, 0) << fromCopy.err;
      EXPECT_EQ(testsupport::readFile(dir / "copy.dat"), original);
    }
  }
}

// Compares ncdump's text line by line. The dimensions appear in C order, last one varying fastest,
// so the Fortran matrix TabC[k](i, j) becomes TabC(set, j, i) with the first index at the end.
TEST(Co2datExport, NcdumpShowsTheLayoutAndWhereTheTablesCameFrom) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", sampleFile());
  exportTables(dir);
  const auto header = runProcess({"/usr/bin/ncdump", "-h", "tables.nc"}, inDirectory(dir.path()));
  ASSERT_EQ(header.exitStatus, 0) << header.err;
  for (const char* line : {"\tna = 39 ;",
                           "\tnb = 38 ;",
                           "\ti = 39 ;",
                           "\tj = 39 ;",
                           "\tset = 6 ;",
                           "\tfloat TabA1(na) ;",
                           "\tfloat TabA2(na) ;",
                           "\tfloat TabB(set, nb) ;",
                           "\tfloat TabC(set, j, i) ;",
                           "\tfloat TabD(set, na) ;",
                           "\tfloat TabE(set, na) ;",
                           "\t\tTabA2:long_name = \"TabA2, from record 2\" ;",
                           "\t\tTabC:long_name = \"TabC[1..6], from records 9 to 14: TabC[k] from record 8+k\" ;",
                           "\t\t:Conventions = \"CF-1.10\" ;",
                           "\t\t:title = \"CO2 tables of the co2dta table module\" ;",
                           "\tint na(na) ;",
                           "\tint nb(nb) ;",
                           "\tint i(i) ;",
                           "\tint j(j) ;",
                           "\tint set(set) ;",
                           "\t\tset:axis = \"Z\" ;",
                           "\t\ti:long_name = \"i, the first index of TabC[k](i, j), counted from 1\" ;"}) {
    // Adding the newline makes the match run to the end of the line, and the leading tabs in the
    // expected text tell a dimension, a variable and an attribute apart.
    EXPECT_NE(header.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << header.out;
  }
  // The prefix is 14 characters long: two tabs, ":history", " = " and the quote. The time
  // therefore takes characters 14 to 33, and the command line starts at 34.
  const std::string history = lineStarting(header.out, "\t\t:history = \"");
  EXPECT_TRUE(isUtcTime(history.substr(14, 20))) << history;
  EXPECT_EQ(history.substr(34), " co2dat export in.dat -o tables.nc\" ;");
  // The checksum comes from a separate program, so export's own SHA-256 is checked against an
  // independent one. sha256sum prints 64 hexadecimal digits before the file name, hence the substr
  // below.
  const auto sha = runProcess({"/usr/bin/sha256sum", "in.dat"}, inDirectory(dir.path()));
  ASSERT_EQ(sha.exitStatus, 0);
  // The size can be worked out: 2 * 39 + 6 * (38 + 1521 + 39 + 39) = 9900 floats make 39600 bytes,
  // and 26 records with two 4-byte markers each add 208, which gives 39808.
  EXPECT_NE(header.out.find("\t\t:source = \"in.dat: 39808 bytes, SHA-256 " + sha.out.substr(0, 64) +
                            ", framing native\" ;\n"),
            std::string::npos)
      << header.out;
  EXPECT_NE(header.out.find("TabC[k](i, j) at TabC[k-1, j-1, i-1]"), std::string::npos);
  EXPECT_NE(header.out.find(".sel(set=k, j=j, i=i)) gives TabC[k](i, j)"), std::string::npos);
  // The header shows only that coordinate variables exist; here their values are printed too, to
  // see that they count from 1 and not from 0.
  const auto coordinates = runProcess({"/usr/bin/ncdump", "-v", "set,nb", "tables.nc"}, inDirectory(dir.path()));
  EXPECT_NE(coordinates.out.find(" set = 1, 2, 3, 4, 5, 6 ;\n"), std::string::npos) << coordinates.out;
  EXPECT_NE(coordinates.out.find(" nb = 1, 2, 3, 4, 5, 6, 7, 8,"), std::string::npos) << coordinates.out;
  // ncdump breaks long lists over several lines, so the start and the end of nb are looked for
  // separately.
  EXPECT_NE(coordinates.out.find(" 37, 38 ;\n"), std::string::npos) << coordinates.out;
  // The sample holds nothing near NetCDF's default fill value, so no table needs an explicit
  // _FillValue. The test with the special values covers the opposite case.
  EXPECT_EQ(header.out.find(":_FillValue"), std::string::npos);
  EXPECT_EQ(header.out.find("units"), std::string::npos);
  const auto special = runProcess({"/usr/bin/ncdump", "-s", "-h", "tables.nc"}, inDirectory(dir.path()));
  // With -s ncdump adds its special attributes. Six is the number of table variables, while the
  // file holds eleven variables with the five coordinates.
  EXPECT_EQ(occurrences(special.out, ":_NoFill = \"true\" ;"), 6U);
  EXPECT_NE(special.out.find(":_Format = \"netCDF-4 classic model\""), std::string::npos);

  // A name the shell would split is quoted in the history, so that it can be run again.
  std::filesystem::rename(dir / "in.dat", dir / "my co2's.dat");
  ASSERT_EQ(co2dat({"export", "my co2's.dat", "-o", "again.nc"}, inDirectory(dir.path())).exitStatus, 0);
  const auto quoted = runProcess({"/usr/bin/ncdump", "-h", "again.nc"}, inDirectory(dir.path()));
  // Two layers of quoting are undone here. For the shell the name reads 'my co2'\''s.dat', which
  // closes the quotes, adds an escaped apostrophe and opens them again; ncdump then puts a
  // backslash before each quote and each backslash of that text.
  EXPECT_NE(quoted.out.find("Z co2dat export \\'my co2\\'\\\\\\'\\'s.dat\\' -o again.nc\" ;"), std::string::npos)
      << quoted.out;
}

// The history holds the command line as well as the time, so both runs must use the same arguments
// and the same output name; the first result is renamed out of the way instead of being written
// elsewhere.
TEST(Co2datExport, TwoExportsOfOneCommandLineAreTheSameBytesUnderSourceDateEpoch) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", sampleFile());
  testsupport::ProcessOptions options = inDirectory(dir.path());
  // The variable goes into the child's environment through the options, so it lasts for the runs
  // that use them and the test process keeps its own environment.
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  ASSERT_EQ(co2dat({"export", "in.dat", "-o", "tables.nc"}, options).exitStatus, 0);
  std::filesystem::rename(dir / "tables.nc", dir / "first.nc");
  // HDF5 would keep a later second in an object's times, if it kept any.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(co2dat({"export", "in.dat", "-o", "tables.nc"}, options).exitStatus, 0);
  EXPECT_EQ(testsupport::readFile(dir / "tables.nc"), testsupport::readFile(dir / "first.nc"));
  const auto header = runProcess({"/usr/bin/ncdump", "-h", "tables.nc"}, inDirectory(dir.path()));
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, so this proves that the history
  // time is taken from the variable and not from the clock.
  EXPECT_NE(header.out.find("\t\t:history = \"2023-11-14T22:13:20Z co2dat export in.dat -o tables.nc\" ;\n"),
            std::string::npos)
      << header.out;
  // A SOURCE_DATE_EPOCH that is not a count of seconds is passed over.
  options.environment["SOURCE_DATE_EPOCH"] = "yesterday";
  ASSERT_EQ(co2dat({"export", "in.dat", "-o", "tables.nc"}, options).exitStatus, 0);
  const auto now = runProcess({"/usr/bin/ncdump", "-h", "tables.nc"}, inDirectory(dir.path()));
  // With a value that cannot be used, export must still succeed and write a well-formed time; the
  // next check shows that it is not the one left from the earlier run.
  EXPECT_TRUE(isUtcTime(lineStarting(now.out, "\t\t:history = \"").substr(14, 20))) << now.out;
  EXPECT_EQ(now.out.find("2023-11-14"), std::string::npos);
}

// A reader that works out grids and axes for itself must find the dimensions shared as intended:
// TabA1, TabA2, TabD and TabE lie on one grid of 39 points, and TabB to TabE on one axis of 6
// levels.
TEST(Co2datExport, CdoSeesEverySetAsTheSameSixLevelsOverItsTableGrid) {
  const std::filesystem::path cdo = "/usr/bin/cdo";
  // CDO is optional for a build machine, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(cdo)) GTEST_SKIP() << "CDO is not installed (apt-get install cdo)";
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", sampleFile());
  exportTables(dir);
  const auto info = runProcess({cdo.string(), "-s", "sinfo", "tables.nc"}, inDirectory(dir.path()));
  ASSERT_EQ(info.exitStatus, 0) << info.err;
  // Variable n: its levels, level axis, points and grid, in the order of the file.
  const std::vector<std::string> expected = {
      "1   1        39   1", "1   1        39   1", "6   2        38   2",
      "6   2      1521   3", "6   2        39   1", "6   2        39   1",
  };
  for (std::size_t n = 0; n < expected.size(); ++n) {
    // CDO numbers variables from 1, so n = 0 looks for "     1 : unknown". The fourth is TabC,
    // expected with 6 levels on axis 2 and 39 * 39 = 1521 points on grid 3.
    const std::string line = lineStarting(info.out, "     " + std::to_string(n + 1) + " : unknown");
    EXPECT_NE(line.find(" instant       " + expected[n] + "  F32"), std::string::npos) << line << "\n" << info.out;
  }
  for (const char* text : {"3 : generic                  : points=1521 (39x39)",
                           "2 : generic                  : levels=6", "set : 1 to 6 by 1", "nb : 1 to 38 by 1"}) {
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
  }
}

// CDO merges i into na (the two are as long), so that TabC is (set, j, na)
// and i is gone, makes na, nb and j double and writes NetCDF-4: the tables
// are all there still, and write takes them back bit for bit.
TEST(Co2datWrite, TakesTheTablesBackAfterACdoPass) {
  const std::filesystem::path cdo = "/usr/bin/cdo";
  if (!std::filesystem::exists(cdo)) GTEST_SKIP() << "CDO is not installed (apt-get install cdo)";
  // Both files are needed: the sample shows that the positions survive, the special values that a
  // pass through another program's reading and writing leaves the bits alone.
  for (const auto& original : {sampleFile(), specialValuesFile()}) {
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", original);
    exportTables(dir);
    const auto copy =
        runProcess({cdo.string(), "-s", "-f", "nc4", "copy", "tables.nc", "cdo.nc"}, inDirectory(dir.path()));
    ASSERT_EQ(copy.exitStatus, 0) << copy.err;
    const auto header = runProcess({"/usr/bin/ncdump", "-h", "cdo.nc"}, inDirectory(dir.path()));
    // This and the next check confirm that CDO really changed the layout in the two ways write has
    // to cope with. If a CDO kept i and the integer type, the round trip below would pass without
    // testing either.
    EXPECT_NE(header.out.find("float TabC(set, j, na) ;"), std::string::npos) << header.out;
    EXPECT_NE(header.out.find("double j(j) ;"), std::string::npos) << header.out;
    const auto back = co2dat({"write", "cdo.nc", "-o", "out.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), original);
  }
}

// Framing belongs to the record file and not to the tables, so export must undo it. What remains
// of it is the word in the source attribute.
TEST(Co2datExport, AFileOfAnotherFramingExportsItsTablesAndNamesItsFraming) {
  ScratchDir dir;
  testsupport::writeFile(dir / "big.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING));
  // With "auto" the program has to find the framing itself, and the attribute must then name what
  // it found, "swapped", and not the option's own word.
  for (const char* framing : {"swapped", "auto"}) {
    SCOPED_TRACE(framing);
    const auto exported =
        co2dat({"export", "big.dat", "--framing", framing, "-o", "tables.nc"}, inDirectory(dir.path()));
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    const auto header = runProcess({"/usr/bin/ncdump", "-h", "tables.nc"}, inDirectory(dir.path()));
    EXPECT_NE(lineStarting(header.out, "\t\t:source = \"").find(", framing swapped\""), std::string::npos)
        << header.out;
    ASSERT_EQ(co2dat({"write", "tables.nc", "-o", "back.dat"}, inDirectory(dir.path())).exitStatus, 0);
    // write is given no framing and makes a native file, so the result equals the native sample
    // and not big.dat, from which the tables came.
    EXPECT_EQ(testsupport::readFile(dir / "back.dat"), sampleFile());
  }
  // Without --framing the swapped file is not recognised, unlike with "auto" above: the run ends
  // with status 127, and the output must not appear even as an empty file.
  const auto unreadable = co2dat({"export", "big.dat", "-o", "native.nc"}, inDirectory(dir.path()));
  EXPECT_EQ(unreadable.exitStatus, 127);
  EXPECT_FALSE(std::filesystem::exists(dir / "native.nc"));
}

// ncdump prints "_" for a value it takes for the fill value. As the special values include the
// default fill value and its neighbours, a plain file would hide them; the test makes sure each
// number is printed as itself.
TEST(Co2datExport, NcdumpShowsEveryValueItselfEvenNetcdfsDefaultFillValue) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", specialValuesFile());
  exportTables(dir);
  // Nine significant digits are enough to tell any two different 32-bit floats apart, so
  // neighbours of the fill value do not print alike by rounding.
  const auto dump = runProcess({"/usr/bin/ncdump", "-p", "9", "tables.nc"}, inDirectory(dir.path()));
  ASSERT_EQ(dump.exitStatus, 0) << dump.err;
  // The header is cut off first, because attribute names such as _FillValue contain underscores
  // that have nothing to do with missing values.
  const std::string data = dump.out.substr(dump.out.find("\ndata:\n"));
  std::istringstream words(data);
  // A hidden value can stand in three places: before a comma, which the words show, before the
  // closing semicolon, or at the end of a line. The two checks below cover the last two.
  for (std::string word; words >> word;) EXPECT_NE(word, "_,");
  EXPECT_EQ(occurrences(data, " _ ;"), 0U);
  EXPECT_EQ(occurrences(data, " _\n"), 0U);
  // The patterns went to indices 0, 1, 3, 4, 6 and 8 of TabA1, so the sample's own 10003, 10006
  // and 10008 are left at 2, 5 and 7. The first six patterns are NaNs.
  EXPECT_NE(data.find(" TabA1 = NaNf, NaNf, 10003, NaNf, NaNf, 10006, NaNf, 10008,"), std::string::npos)
      << data.substr(0, 400);
  // The default fill value, bit pattern 0x7cf00000, printed with nine digits.
  EXPECT_NE(data.find("9.96920997e+36"), std::string::npos);
  EXPECT_NE(data.find("-Infinityf"), std::string::npos);
  // Only the variables holding the fill value say so, with a _FillValue none of their values is near.
  for (const char* name : {"TabA1", "TabC", "TabE"}) {
    const std::string fill = lineStarting(dump.out, std::string("\t\t") + name + ":_FillValue = ");
    // The replacement must differ from the special values themselves. The closest is the lowest
    // finite float, -3.40282347e+38, from which -3.40281698e+38 is well apart at this precision.
    EXPECT_EQ(fill.substr(fill.find('=')), "= -3.40281698e+38f ;") << name;
    EXPECT_NE(dump.out.find(std::string("\t\t") + name + ":comment = \"A value of this table is at or next to NetCDF"),
              std::string::npos);
  }
  // These three received no special values, so a _FillValue on them would mean that export decides
  // for the whole file instead of table by table.
  for (const char* name : {"TabA2", "TabB", "TabD"}) {
    EXPECT_EQ(dump.out.find(std::string("\t\t") + name + ":_FillValue"), std::string::npos) << name;
  }
}

// netCDF4-python masks values equal to the fill value unless told otherwise, and indexes from 0 in
// C order. The script compares what it reads with the text of co2dat dump, so the two ways out of
// the record file check each other.
TEST(Co2datExport, NetcdfPythonFindsEveryValueAtItsTransposedIndexUnmasked) {
  for (const bool sample : {true, false}) {
    SCOPED_TRACE(sample ? "sample" : "special values");
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", sample ? sampleFile() : specialValuesFile());
    exportTables(dir);
    const auto dump = co2dat({"dump", "in.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(dump.exitStatus, 0);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before Python starts.
    std::ofstream(dir / "dump.txt") << dump.out;
    std::vector<std::string> argv{"/usr/bin/python3", READ_EXPORT_SCRIPT, "tables.nc", "dump.txt"};
    if (sample) argv.emplace_back("--sample");
    const auto python = runProcess(argv, inDirectory(dir.path()));
    ASSERT_EQ(python.exitStatus, 0) << python.out << python.err;
    // 9900 is the complete count: 2 * 39 values of TabA1 and TabA2, and six sets of 38 + 1521 + 39
    // + 39. A script that skipped a table would report fewer.
    EXPECT_EQ(python.out,
              "checked 9900 values; coordinates i j na nb set count from 1; "
              "TabA1(39,) TabA2(39,) TabB(6, 38) TabC(6, 39, 39) TabD(6, 39) TabE(6, 39)\n");
  }
}

TEST(Co2datExport, FailuresNameTheCauseAndLeaveNoFile) {
  ScratchDir dir;
  // sampleFile(25) gives a file that ends too early, on which reading fails at the end of the
  // file. It is stored as co2.dat because the utility run below is given no file name.
  testsupport::writeFile(dir / "co2.dat", sampleFile(25));
  testsupport::writeFile(dir / "good.dat", sampleFile());
  std::filesystem::create_directory(dir / "adir");
  // An output that exists already, with contents that are easy to recognise: a failed export must
  // leave it untouched, not truncated or removed.
  std::ofstream(dir / "old.nc") << "kept";

  const auto failed = co2dat({"export", "co2.dat", "-o", "old.nc"}, inDirectory(dir.path()));
  const auto utility = runProcess({testsupport::builtProgram("le_escreve_co2").string()}, inDirectory(dir.path()));
  EXPECT_EQ(failed.exitStatus, 127);
  // For unreadable tables, export's error text must be exactly that of the older utility on the
  // same file, so the expected text is taken from a run and not written down here.
  EXPECT_EQ(failed.err, utility.err);
  EXPECT_EQ(readText(dir / "old.nc"), "kept");

  // One refused command line. The message is the beginning of standard error, not the whole of it,
  // so wording that follows the cause may vary.
  struct Failure {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Failure failures[] = {
      {{"export", "good.dat", "-o", "good.dat"}, 2, "co2dat export: good.dat is the file being exported; refusing"},
      {{"export", "absent.dat", "-o", "x.nc"}, 2, "co2dat export: cannot open absent.dat: No such file or directory"},
      {{"export", "good.dat", "-o", "adir"}, 2, "co2dat export: adir is a directory, not a regular file"},
      {{"export", "good.dat", "-o", "nodir/x.nc"}, 2, "co2dat export: cannot create a temporary file in nodir"},
      {{"export", "good.dat"}, 2, "co2dat export: --output is required"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(testing::PrintToString(failure.args));
    const auto result = co2dat(failure.args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, failure.status);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    EXPECT_EQ(result.err.rfind(failure.message, 0), 0U) << result.err;
  }
  // The exact list also catches a temporary file left behind, which a check for x.nc by itself
  // would miss. The directory adir is looked into separately, since its contents are not in this
  // list.
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"adir", "co2.dat", "good.dat", "old.nc"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "adir"));

  const auto help = co2dat({"export", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("Example:\n  co2dat export examples/co2.dat -o tables.nc"), std::string::npos) << help.out;
  EXPECT_NE(co2dat({"--help"}).out.find("export"), std::string::npos);
  EXPECT_NE(co2dat({"write", "--help"}).out.find("co2dat write tables.nc -o new.dat"), std::string::npos);
}

// A variable of a NetCDF file made by another program, with its dimensions in C order.
struct VariableSpec {
  // The specs are plain data that a test edits before makeNetcdf turns them into a file; a fault
  // is made by changing one field.
  std::string name;
  nc_type type = NC_FLOAT;
  std::vector<std::pair<std::string, std::size_t>> dimensions;
  // With first = 1 and step = 1 a variable of length 6 holds 1 .. 6; with step 0 it holds 1
  // throughout. For several dimensions the count runs over the flattened array.
  double first = 1.0;  // its values: first, then each one more (a coordinate), or all alike
  double step = 0.0;
};

// The coordinate variables export writes, counting from 1.
std::vector<VariableSpec> coordinateVariables() {
  // The order is part of the contract: callers change entries by index, with 0 for na, 1 for nb, 2
  // for i, 3 for j and 4 for set.
  std::vector<VariableSpec> coordinates;
  for (const auto& [name, length] :
       std::vector<std::pair<std::string, std::size_t>>{{"na", 39}, {"nb", 38}, {"i", 39}, {"j", 39}, {"set", 6}}) {
    // A coordinate variable is by NetCDF convention a one-dimensional variable with the name of
    // its dimension, so the name is used twice.
    coordinates.push_back({name, NC_INT, {{name, length}}, 1.0, 1.0});
  }
  return coordinates;
}

// Indices 0 to 5 are TabA1, TabA2, TabB, TabC, TabD and TabE, and the callers depend on that order
// too. The values stay at the default, so each table is filled with ones.
std::vector<VariableSpec> tableVariables() {
  return {{"TabA1", NC_FLOAT, {{"na", 39}}},
          {"TabA2", NC_FLOAT, {{"na", 39}}},
          {"TabB", NC_FLOAT, {{"set", 6}, {"nb", 38}}},
          {"TabC", NC_FLOAT, {{"set", 6}, {"j", 39}, {"i", 39}}},
          {"TabD", NC_FLOAT, {{"set", 6}, {"na", 39}}},
          {"TabE", NC_FLOAT, {{"set", 6}, {"na", 39}}}};
}

// Makes the file with libnetcdf, every variable filled with its values.
void makeNetcdf(const std::filesystem::path& path, const std::vector<VariableSpec>& variables) {
  // Works in the two phases the classic model asks for: first the dimensions and variables are
  // defined, then, after nc_enddef, the values are written. Since the fatal assertions need a void
  // function, the path is the caller's to know and nothing is returned.
  int ncid = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &ncid), NC_NOERR);
  // Dimension ids by name, so that variables naming the same dimension share it. The first use
  // fixes the length, and later uses must give the same one, because size is computed from the
  // spec and the library reads as many values as the defined dimensions say.
  std::map<std::string, int> dimensions;
  std::vector<std::pair<int, std::size_t>> varids;
  for (const VariableSpec& variable : variables) {
    std::vector<int> ids;
    std::size_t size = 1;
    for (const auto& [name, length] : variable.dimensions) {
      if (!dimensions.contains(name)) {
        ASSERT_EQ(nc_def_dim(ncid, name.c_str(), length, &dimensions[name]), NC_NOERR);
      }
      ids.push_back(dimensions[name]);
      size *= length;
    }
    int varid = 0;
    ASSERT_EQ(nc_def_var(ncid, variable.name.c_str(), variable.type, static_cast<int>(ids.size()), ids.data(), &varid),
              NC_NOERR);
    // Kept in step with variables, so that index v below means the same variable in both lists.
    varids.emplace_back(varid, size);
  }
  ASSERT_EQ(nc_enddef(ncid), NC_NOERR);
  for (std::size_t v = 0; v < variables.size(); ++v) {
    std::vector<double> values(varids[v].second);
    for (std::size_t n = 0; n < values.size(); ++n) {
      values[n] = variables[v].first + variables[v].step * static_cast<double>(n);
    }
    // The library converts the doubles to the variable's own type, so one loop serves floats,
    // shorts, ints and doubles.
    ASSERT_EQ(nc_put_var_double(ncid, varids[v].first, values.data()), NC_NOERR);
  }
  // Closing is what completes the file on disk, so it is checked like the other calls.
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
}

// write must judge a file by its variables and dimensions, not by who made it: coordinates may be
// absent, of another numeric type, or replaced by an equivalent axis.
TEST(Co2datWrite, TakesTablesFromANetcdfFileThatAnotherProgramMadeWithOrWithoutCoordinates) {
  std::vector<VariableSpec> withCoordinates = coordinateVariables();
  withCoordinates[4].type = NC_SHORT;   // any integer type counts
  withCoordinates[3].type = NC_DOUBLE;  // and whole numbers of any other
  // TabC's last axis merged into na, which is as long, as CDO merges it.
  std::vector<VariableSpec> merged = coordinateVariables();
  // Removes i. After that j is entry 2 and set entry 3, and four entries are left, a count the
  // loop below uses to recognise this case.
  merged.erase(merged.begin() + 2);
  // na as floats: 1 .. 39 are exactly representable, so it still holds whole numbers and can show
  // that TabC's last axis is i.
  merged[0].type = NC_FLOAT;
  for (const auto& extra : {std::vector<VariableSpec>{}, withCoordinates, merged}) {
    SCOPED_TRACE(extra.empty() ? "without coordinates" : extra.size() == 5 ? "with coordinates" : "i merged into na");
    ScratchDir dir;
    std::vector<VariableSpec> variables = tableVariables();
    // Entry 3 is TabC and its dimension 2 the last axis. Without this change TabC would still name
    // i, and the file would not be the merged one.
    if (extra.size() == 4) variables[3].dimensions[2].first = "na";
    variables.insert(variables.end(), extra.begin(), extra.end());
    makeNetcdf(dir / "ones.nc", variables);
    const auto result = co2dat({"write", "ones.nc", "-o", "ones.dat"}, inDirectory(dir.path()));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const co2dta::LoadResult loaded = co2dta::load(dir / "ones.dat");
    // Fatal, because tables() is used right after it and there is nothing to look at when loading
    // has failed.
    ASSERT_TRUE(loaded);
    // Looks at the far end of the last matrix and of the first TabB row. As the tables hold
    // nothing but ones, this shows that the values arrive; their positions are checked by the
    // round trips.
    EXPECT_EQ(loaded.tables().TabC[6](39, 1), 1.0F);
    EXPECT_EQ(loaded.tables().TabB[1](38), 1.0F);
  }
}

// One kind of bad input. make must leave bad.nc as the sole entry of the directory, since the loop
// compares the listing afterwards, and messages holds one entry per line of complaint expected
// before the final "not written" line.
struct NetcdfFault {
  const char* name;
  std::function<void(const ScratchDir&)> make;  // makes bad.nc
  std::vector<std::string> messages;
};

// A 64-bit-data file whose coordinate dimension claims nearly 2^64 values:
// refused for its shape, its values never read.
TEST(Co2datWrite, ACoordinateOfAnImpossibleLengthIsRefusedForItsShape) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", sampleFile());
  ASSERT_EQ(co2dat({"export", "in.dat", "-o", "whole.nc"}, inDirectory(dir.path())).exitStatus, 0);
  ASSERT_EQ(runProcess({"/usr/bin/nccopy", "-k", "cdf5", "whole.nc", "bad.nc"}, inDirectory(dir.path())).exitStatus, 0);
  std::string bytes = readText(dir / "bad.nc");
  // How a CDF-5 header stores the dimension: the name's length as 8 big-endian bytes, then "na"
  // padded with zeros to 4 bytes, and after these 12 bytes the dimension's length. The explicit
  // size is needed because the literal contains zero bytes.
  const std::string naDimension("\0\0\0\0\0\0\0\x02na\0\0", 12);
  // The dimension list comes before the variables in the header, so the first match is the
  // dimension na and not the coordinate variable of the same name.
  const std::size_t at = bytes.find(naDimension);
  ASSERT_NE(at, std::string::npos);
  // Overwrites the 8-byte length in place, so the size of the file and the offsets of the data
  // stay as they were and the claimed length is the one thing wrong.
  bytes.replace(at + naDimension.size(), 8, "\xff\xff\xff\xff\xff\xff\x25\x27", 8);
  std::ofstream(dir / "bad.nc", std::ios::binary | std::ios::trunc) << bytes;
  const auto result = co2dat({"write", "bad.nc", "-o", "out.dat"}, inDirectory(dir.path()));
  // Status 1 means that the input was judged and refused; had the program tried to allocate or
  // read that many values, it would have ended otherwise.
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("co2dat write: out.dat not written\n"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
}

TEST(Co2datWrite, BadNetcdfInputIsNamedAndWritesNothing) {
  // Builds a maker from a change to the table variables. The change is captured by value, because
  // the maker runs in the loop below, long after this call has returned.
  const auto withVariables = [](std::function<void(std::vector<VariableSpec>&)> spoil) {
    return [spoil](const ScratchDir& dir) {
      std::vector<VariableSpec> variables = tableVariables();
      spoil(variables);
      makeNetcdf(dir / "bad.nc", variables);
    };
  };
  // The tables and their coordinate variables, one of which is spoilt: coordinates[0] is na, ..., [4] set.
  const auto withCoordinates = [](std::function<void(std::vector<VariableSpec>&)> spoil) {
    return [spoil](const ScratchDir& dir) {
      std::vector<VariableSpec> coordinates = coordinateVariables();
      spoil(coordinates);
      // The tables go first, so they define the dimensions. A spoilt coordinate can therefore use
      // the wrong dimension without removing the right one: nb still exists through TabB.
      std::vector<VariableSpec> variables = tableVariables();
      variables.insert(variables.end(), coordinates.begin(), coordinates.end());
      makeNetcdf(dir / "bad.nc", variables);
    };
  };
  // An export of the sample, converted by nccopy when a kind is given, without its last `drop` bytes.
  const auto cutExport = [](const char* kind, std::size_t drop) {
    return [kind, drop](const ScratchDir& dir) {
      testsupport::writeFile(dir / "in.dat", sampleFile());
      ASSERT_EQ(co2dat({"export", "in.dat", "-o", "whole.nc"}, inDirectory(dir.path())).exitStatus, 0);
      if (kind != nullptr) {
        ASSERT_EQ(
            runProcess({"/usr/bin/nccopy", "-k", kind, "whole.nc", "kind.nc"}, inDirectory(dir.path())).exitStatus, 0);
        std::filesystem::rename(dir / "kind.nc", dir / "whole.nc");
      }
      // The bytes are read, shortened and written under the new name; drop must be smaller than
      // the file, or the size would wrap round.
      std::vector<std::byte> bytes = testsupport::readFile(dir / "whole.nc");
      bytes.resize(bytes.size() - drop);
      testsupport::writeFile(dir / "bad.nc", bytes);
      // The intermediate files are removed because the loop expects bad.nc and nothing else.
      std::filesystem::remove(dir / "whole.nc");
      std::filesystem::remove(dir / "in.dat");
    };
  };
  // Writes the given bytes unchanged. The strings in the table are built with explicit lengths
  // where they contain zeros, as a plain literal would end at the first one.
  const auto raw = [](std::string bytes) {
    return [bytes](const ScratchDir& dir) { std::ofstream(dir / "bad.nc", std::ios::binary) << bytes; };
  };
  // Each entry has a title for the trace, a maker and the messages. The messages are compared as
  // beginnings of a line's text, so some stop before the detail that follows.
  const NetcdfFault faults[] = {
      {"variable missing",
       withVariables([](auto& v) { v.erase(v.begin() + 4); }),
       {"no variable TabD; it must be float TabD(set = 6, na = 39)"}},
      {"other type",
       withVariables([](auto& v) { v[2].type = NC_DOUBLE; }),
       {"TabB is double; it must be float TabB(set = 6, nb = 38) (32-bit floats)"}},
      {"other shape",
       withVariables([](auto& v) {
         // No coordinates are present here, so TabC alone defines i, with 38. The file is
         // consistent in itself and wrong only in its shape.
         v[3].dimensions[2] = {"i", 38};
       }),
       {"TabC has the dimensions (set = 6, j = 39, i = 38); it must be float TabC(set = 6, j = 39, i = 39)"}},
      {"dimensions in the other order",
       withVariables([](auto& v) { std::swap(v[3].dimensions[1], v[3].dimensions[2]); }),
       {"TabC has the dimensions (set = 6, i = 39, j = 39), the transpose of its matrices as export writes them; "
        "it must be float TabC(set = 6, j = 39, i = 39), with TabC[k](i, j) at TabC[k-1, j-1, i-1]"}},
      // The last axis of TabC under another name must show by its coordinate that it is i.
      {"TabC's last axis under another name without a coordinate",
       withVariables([](auto& v) { v[3].dimensions[2].first = "x"; }),
       {"TabC has the dimensions (set = 6, j = 39, x = 39); there is no coordinate variable x to show that it is i; "
        "its last dimension must be i, or one whose coordinate variable holds 1 .. 39"}},
      {"TabC's last axis under another name counting from 0",
       withVariables([](auto& v) {
         // Renaming the axis is allowed if a coordinate proves that it is i, so the fault lies in
         // the values alone: x runs 0 .. 38 where 1 .. 39 is wanted, and position 1 is the first
         // to differ.
         v[3].dimensions[2].first = "x";
         v.push_back({"x", NC_DOUBLE, {{"x", 39}}, 0.0, 1.0});
       }),
       {"TabC has the dimensions (set = 6, j = 39, x = 39); its coordinate variable x holds 0 at position 1; "
        "its last dimension must be i"}},
      {"TabC's last axis its second again",
       withVariables([](auto& v) { v[3].dimensions[2].first = "j"; }),
       {"TabC has the dimensions (set = 6, j = 39, j = 39); it must be float TabC(set = 6, j = 39, i = 39)"}},
      {"a matrix set flattened",
       withVariables([](auto& v) {
         // 39 * 39 = 1521, so the number of values is right and just the split into dimensions is
         // lost.
         v[3].dimensions = {{"set", 6}, {"ij", 1521}};
       }),
       {"TabC has the dimensions (set = 6, ij = 1521); it must be float TabC(set = 6, j = 39, i = 39)"}},
      {"several faults at once",
       withVariables([](auto& v) {
         // The type is changed before the erase, which moves TabE from index 5 to 4. Both faults
         // must be reported in one run, each on its own line.
         v[5].type = NC_INT;
         v.erase(v.begin());
       }),
       {"no variable TabA1; it must be float TabA1(na = 39)", "TabE is int; it must be float TabE(set = 6, na = 39)"}},
      {"a coordinate counting from 0",
       withCoordinates([](auto& c) { c[4].first = 0.0; }),
       {"the coordinate variable set holds 0 at position 1; it must be int set(set = 6) holding 1 .. 6"}},
      {"a coordinate counting down",
       withCoordinates([](auto& c) {
         // Gives 39, 38, .. 1: the right set of numbers in the wrong order, which a test of the
         // smallest and largest value would let through.
         c[2].first = 39.0;
         c[2].step = -1.0;
       }),
       {"the coordinate variable i holds 39 at position 1; it must be int i(i = 39) holding 1 .. 39"}},
      {"a coordinate of floats between the whole numbers",
       withCoordinates([](auto& c) {
         // The type has to change along with the value: stored as an int, 1.5 would be cut to 1,
         // and the sequence would turn into a correct 1 .. 39.
         c[3].type = NC_FLOAT;
         c[3].first = 1.5;
       }),
       {"the coordinate variable j holds 1.5 at position 1; it must be int j(j = 39) holding 1 .. 39"}},
      {"a coordinate over another dimension",
       withCoordinates([](auto& c) {
         // na has 39 values and nb needs 38, so the variable has the right name and the wrong
         // dimension.
         c[1].dimensions = {{"na", 39}};
       }),
       {"the coordinate variable nb has the dimensions (na = 39); it must be int nb(nb = 38) holding 1 .. 38"}},
      {"classic magic, then no NetCDF",
       raw(std::string("CDF\x01", 4) + "TabA1(1) 0x461c4400 10001\n"),
       {"not a NetCDF file that can be read, or cut short"}},
      // Headers whose lengths claim more than the file holds, which the NetCDF
      // library would copy out of bounds.
      {"classic dimension whose name claims 4 GiB",
       raw(std::string("CDF\x01", 4) + std::string(4, '\0') + std::string("\0\0\0\x0a\0\0\0\x01", 8) +
           "\xff\xff\xff\xff" + "na\0\0"),
       {"not a NetCDF file that can be read, or cut short (its header claims more bytes than the file holds"}},
      {"CDF-5 attribute of 2^63 characters",
       raw(std::string("CDF\x05", 4) + std::string(8 + 12, '\0') + std::string("\0\0\0\x0c", 4) +
           std::string("\0\0\0\0\0\0\0\x01", 8) + std::string("\0\0\0\0\0\0\0\x01", 8) + std::string("x\0\0\0", 4) +
           std::string("\0\0\0\x02", 4) + "\x7f\xff\xff\xff\xff\xff\xff\xff" + std::string(16, 'x')),
       {"not a NetCDF file that can be read, or cut short (its header claims more bytes than the file holds"}},
      {"HDF5 signature, then no HDF5",
       raw(std::string("\x89HDF\r\n\x1a\n") + std::string(600, '\0')),
       {"not a NetCDF file that can be read, or cut short"}},
      {"NetCDF-4 cut short", cutExport(nullptr, 27000), {"not a NetCDF file that can be read, or cut short"}},
      // The coordinate variables lie after the tables in the file.
      {"classic cut inside the coordinates",
       cutExport("classic", 100),
       {"the values of the coordinate variable nb cannot be read, the file is cut short or damaged"}},
  };
  for (const NetcdfFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScratchDir dir;
    fault.make(dir);
    const auto result = co2dat({"write", "bad.nc", "-o", "out.dat"}, inDirectory(dir.path()));
    // Bad input is status 1, unlike the 2 that a failure inside the NetCDF library gives in the
    // test further down.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    for (const std::string& message : fault.messages) {
      EXPECT_NE(result.err.find("co2dat write: bad.nc: " + message), std::string::npos) << result.err;
    }
    // One line per expected message plus the closing "not written" line, so extra complaints fail
    // the test as surely as absent ones.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), std::ssize(fault.messages) + 1) << result.err;
    EXPECT_NE(result.err.find("co2dat write: out.dat not written\n"), std::string::npos);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"bad.nc"});
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro.
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces it through __has_feature, which is asked in a nested #if, because a preprocessor
// that does not know the name could not parse the call on the same line as the defined() test.
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = true;
#else
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = false;
#endif

// The export of the sample, as co2.dat in the directory, under SOURCE_DATE_EPOCH
// 0: the same bytes on every run, so that one changed byte does the same each time.
std::string fixedExport(const ScratchDir& dir) {
  // The names are fixed as well as the time, because history and source both contain them: a
  // longer file name would change the bytes and move the offsets the tests below depend on.
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  testsupport::ProcessOptions options = inDirectory(dir.path());
  options.environment["SOURCE_DATE_EPOCH"] = "0";
  const auto made = co2dat({"export", "co2.dat", "-o", "tables.nc"}, options);
  // Throws because an ASSERT cannot be used in a function returning a value; GoogleTest reports
  // the exception as a failure of the calling test.
  if (made.exitStatus != 0) throw std::runtime_error("export failed: " + made.err);
  return readText(dir / "tables.nc");
}

// Two files found by changing one byte of that export: on the first, the HDF5
// library under nc_inq_var makes an overlapping copy in its global heap
// reader and faults; on the second it never returns. Each is read in a child
// of the helper, and what became of the child is one line and status 2, with
// nothing written, on disk or on standard output.
TEST(Co2datWrite, AFaultOrAHangInsideTheNetcdfLibraryIsOneLineAndLeavesNothing) {
  // at is the offset of the changed byte, was the value it must have before, becomes the value put
  // there, and says the end of the line expected on standard error.
  struct Case {
    const char* name;
    std::size_t at;
    char was;
    char becomes;
    std::string says;
  };
  // Under AddressSanitizer the overlapping copy is caught before it faults:
  // the child ends with the sanitizer's report and its status 1 instead.
  const std::string fault = BUILT_WITH_ADDRESS_SANITIZER ? "it ended with status 1" : "it ended with SIGSEGV";
  const Case cases[] = {
      {"a fault", 7852, '\x00', '\xed', fault},
      {"a hang", 8067, '\x08', '\xc0', "it did not finish within 0.5 s"},
  };
  for (const Case& c : cases) {
    // "-" sends the result to standard output, where bytes once written cannot be taken back, so
    // it needs checking apart from a named file.
    for (const char* output : {"out.dat", "-"}) {
      SCOPED_TRACE(std::string(c.name) + " -o " + output);
      const ScratchDir dir;
      std::string bytes = fixedExport(dir);
      // Both guards tie the offsets to the file they were found in. Another library version may
      // lay out the export differently; the test then stops here with a reason instead of changing
      // an unrelated byte.
      ASSERT_EQ(bytes.size(), 54487U) << "the export is not the one the bytes were found in";
      ASSERT_EQ(bytes[c.at], c.was);
      bytes[c.at] = c.becomes;
      std::ofstream(dir / "bad.nc", std::ios::binary) << bytes;
      testsupport::ProcessOptions options = inDirectory(dir.path());
      // Shortens the wait for the hanging case: 500 ms appears in the message as 0.5 s.
      options.environment["CO2DAT_TEST_NETCDF_LIMIT_MS"] = "500";
      const auto result = co2dat({"write", "bad.nc", "-o", output}, options);
      EXPECT_EQ(result.exitStatus, 2);
      // The helper itself must exit normally, even when its child was killed by a signal.
      EXPECT_EQ(result.signal, 0);
      const std::string line = "co2dat write: the NetCDF library failed reading bad.nc: " + c.says + "\n";
      // The sanitizer prints its report to the same standard error before the helper adds its
      // line, so only the end can be compared exactly. The hang has no such report and keeps the
      // exact comparison.
      if (BUILT_WITH_ADDRESS_SANITIZER && c.says == fault) {
        EXPECT_TRUE(result.err.ends_with("\n" + line)) << result.err;
        EXPECT_NE(result.err.find("AddressSanitizer: memcpy-param-overlap"), std::string::npos) << result.err;
      } else {
        EXPECT_EQ(result.err, line);
      }
      EXPECT_EQ(result.out, "");
      // co2.dat and tables.nc come from fixedExport and bad.nc from this loop; out.dat or a
      // temporary file would show up as an extra entry.
      EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"bad.nc", "co2.dat", "tables.nc"}));
    }
  }
}

// A signal to the helper while its child is stuck inside the library ends
// both: the helper by the signal, the child with it.
TEST(Co2datWrite, TheChildReadingTheFileDiesWithTheHelper) {
  const ScratchDir dir;
  std::string bytes = fixedExport(dir);
  ASSERT_EQ(bytes.size(), 54487U);
  // The byte that makes the library hang in the test above. The short time limit is not set here,
  // as it could end the child before the test has found it.
  bytes[8067] = '\xc0';
  std::ofstream(dir / "bad.nc", std::ios::binary) << bytes;
  // The arguments are prepared before the fork, so that the child has just a few system calls to
  // make between fork and exec. pointers refers into argv's strings, which must not change from
  // here on.
  std::vector<std::string> argv{testsupport::builtProgram("co2dat").string(), "write", "bad.nc", "-o", "out.dat"};
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t helper = ::fork();
  // SIGINT is set back to its default first, because an ignored signal stays ignored across exec,
  // and the helper would then survive the signal sent below.
  if (helper == 0) {
    (void)::signal(SIGINT, SIG_DFL);
    // _exit leaves without running the test program's exit handlers or flushing its copied buffers
    // a second time. 126 would show as a normal exit, so the check for a signal fails.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(126);
  }
  // The helper's child: the process whose parent it is, as /proc/PID/stat says.
  const auto childOf = [](pid_t parent) {
    // Looks through the numeric entries of /proc and returns the first process with the given
    // parent, as text, or an empty string when there is none.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat;
      // A process may end between the listing and this read; the line is then empty and the entry
      // is skipped below.
      std::getline(std::ifstream(entry.path() / "stat"), stat);
      // The command name stands in parentheses and may itself hold spaces or parentheses, so the
      // fields are counted from the last ')'. In "4242 (co2dat) S 4200 ..." what follows it is "S
      // 4200 ...", the state and the parent.
      const std::size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 2));
      char state = 0;
      pid_t ppid = 0;
      if (fields >> state >> ppid && ppid == parent) return name;
    }
    return std::string();
  };
  std::string child;
  // A bound, not a measure.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The child appears some time after the fork, so the test polls every 5 ms until it is there or
  // the bound has passed.
  while (child.empty() && std::chrono::steady_clock::now() < giveUp) {
    child = childOf(helper);
    if (child.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(child.empty()) << "the helper started no child";
  ::kill(helper, SIGINT);
  // The signal went to the one process, not to a process group, so the child can end only as a
  // consequence of the helper's end. waitpid collects the helper and its status.
  int status = 0;
  ::waitpid(helper, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // Gone, or a zombie where nothing reaps the orphans it becomes.
  const auto childState = [&] {
    // Reads the state letter afresh on each call. 'X' stands for a process that has no entry any
    // more, which counts as ended just like 'Z'.
    std::string stat;
    std::getline(std::ifstream("/proc/" + child + "/stat"), stat);
    const std::size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? 'X' : stat[name + 2];
  };
  // The child's end is not simultaneous with the helper's, and this process is not its parent and
  // cannot wait for it, so its state is polled.
  const auto childGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (childState() != 'X' && childState() != 'Z' && std::chrono::steady_clock::now() < childGiveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(childState() == 'X' || childState() == 'Z') << childState();
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"bad.nc", "co2.dat", "tables.nc"}));
}

// refs writes no values but a JSON index in the Zarr style that says where in the record file they
// lie. The offsets are therefore worked out here from the record sizes.
TEST(Co2datRefs, EachRecordsValuesAreOneByteRangeOfTheFileInItsByteOrder) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", sampleFile());
  testsupport::writeFile(dir / "raw.dat", testsupport::sampleFileIn(co2dta::recfile::RAW_FRAMING));
  struct Case {
    const char* file;
    const char* framing;
    std::string dtype;
    // In the marked file a record is its values plus two 4-byte markers: 164, 160 and 6092 bytes.
    // Ten records precede, 328 + 960 + 12184 bytes, and the leading marker adds 4: 13476. The raw
    // file has no markers, so 3348 floats give 13392.
    std::int64_t tabc3Offset;  // of TabC[3]'s values: record 11
  };
  for (const Case& c : {Case{"in.dat", "auto", "<f4", 2 * 164 + 6 * 160 + 2 * 6092 + 4},
                        Case{"raw.dat", "raw", "<f4", (2 * 39 + 6 * 38 + 2 * 1521) * 4}}) {
    SCOPED_TRACE(c.file);
    const auto made = co2dat({"refs", c.file, "--framing", c.framing, "-o", "-"}, inDirectory(dir.path()));
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const nlohmann::json refs = nlohmann::json::parse(made.out);
    EXPECT_EQ(refs["version"], 1);
    // The metadata is stored as JSON text inside a JSON string, so it has to be parsed a second
    // time.
    const nlohmann::json tabc = nlohmann::json::parse(refs["refs"]["TabC/.zarray"].get<std::string>());
    EXPECT_EQ(tabc["dtype"], c.dtype);
    EXPECT_EQ(tabc["chunks"], nlohmann::json::parse("[1, 39, 39]"));
    // One chunk is one matrix, and chunks count from 0, so 2.0.0 is TabC[3]. The reference is the
    // file's full path, the offset and the length, 39 * 39 * 4 = 6084 bytes.
    EXPECT_EQ(refs["refs"]["TabC/2.0.0"],
              nlohmann::json::array({(dir.path() / c.file).lexically_normal().string(), c.tabc3Offset, 6084}));
    // Element 2 of a reference is the length: the 38 floats of TabB[6] take 152 bytes.
    EXPECT_EQ(refs["refs"]["TabB/5.0"][2], 152);
    EXPECT_EQ(nlohmann::json::parse(refs["refs"]["TabC/.zattrs"].get<std::string>())["_ARRAY_DIMENSIONS"],
              nlohmann::json::parse(R"(["set", "j", "i"])"));
  }
  // At a limit of 4000 the short records stay whole, while a matrix of 6084 bytes needs two parts.
  // Record 9 is the first matrix, so it is the one named, and the message offers the command that
  // makes a usable copy.
  testsupport::writeFile(dir / "split.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 4000));
  const auto split = co2dat({"refs", "split.dat", "-o", "refs.json"}, inDirectory(dir.path()));
  EXPECT_EQ(split.exitStatus, 2);
  EXPECT_EQ(split.err,
            "co2dat refs: split.dat: record 9 (TabC[1]) is split into 2 sub-records, so its values do not lie in one "
            "byte range that a reference can name. A copy whose records are whole can be referenced:\n"
            "  co2dat convert split.dat -o split.dat.whole --from swapped --to native --tables-only\n");
  testsupport::writeFile(dir / "short.dat", sampleFile(25));
  const auto failed = co2dat({"refs", "short.dat", "-o", "refs.json"}, inDirectory(dir.path()));
  EXPECT_EQ(failed.exitStatus, 127);
  EXPECT_NE(failed.err.find("FIO-F-217/unformatted read/unit=100/attempt to read past end of file."), std::string::npos)
      << failed.err;
  // The output is the input here; it has to be refused before anything is opened for writing.
  const auto refused = co2dat({"refs", "in.dat", "-o", "in.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err.rfind("co2dat refs: in.dat is the file being referenced; refusing", 0), 0U) << refused.err;
  // Neither the refused nor the failed runs may leave refs.json or a temporary file.
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"in.dat", "raw.dat", "short.dat", "split.dat"}));
}

}  // namespace
