// The C interface of the loader, from C++: the tables it hands out, the
// failures of the loader and of the interface itself, and its answers to
// NULL and to names of no table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "co2dta/co2dta_c.h"
#include "co2dta/load.h"
#include "co2dta/tables/layout.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"

namespace {

using testsupport::ScratchDir;

// Compares each value of each table with the one its place in the file calls for. The file holds a
// table row by row, while the interface hands it out column by column, so the two index formulas
// below differ on purpose.
TEST(CInterface, EveryTableLiesWhereTheHeaderSays) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  co2dta_tables* tables = nullptr;
  co2dta_failure* failure = nullptr;
  ASSERT_EQ(co2dta_load((dir / "co2.dat").c_str(), &tables, &failure), 0);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(failure, nullptr);
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    const std::string name(table.name());
    const float* values = co2dta_table(tables, name.c_str());
    ASSERT_NE(values, nullptr) << name;
    // Mismatches are counted and checked once per table, so a wrong layout gives one message with
    // the table's name instead of one for each value.
    int wrong = 0;
    for (int i = 1; i <= table.rows; ++i) {
      for (int j = 1; j <= table.columns; ++j) {
        // The value's number within its record, counted from 1 along the rows. With 39 columns,
        // element (2, 1) is number 1 * 39 + 1 = 40.
        const float expected = testsupport::sampleValue(table.record, (i - 1) * table.columns + j);
        // The row index runs fastest in memory: element (2, 1) is at 1 + rows * 0 = 1, right after
        // (1, 1).
        wrong += values[(i - 1) + table.rows * (j - 1)] != expected ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << name;
  }
  EXPECT_EQ(co2dta_table(tables, "TabC[2]")[1], 100040.0F);  // TabC[2](2, 1): record 10, value 40
  co2dta_tables_free(tables);
}

// A group's name gives its tables one after another, as Python's tables["TabC"] orders them.
TEST(CInterface, AGroupsNameGivesItsTablesInOrder) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  co2dta_tables* tables = nullptr;
  ASSERT_EQ(co2dta_load((dir / "co2.dat").c_str(), &tables, nullptr), 0);
  // The number of floats each group must span: its count of tables times the size of one table.
  const std::vector<std::pair<std::string, std::size_t>> groups = {{"TabA", 2 * co2dta::NA},
                                                                   {"TabB", 6 * co2dta::NB},
                                                                   {"TabC", 6 * co2dta::NASQ},
                                                                   {"TabD", 6 * co2dta::NA},
                                                                   {"TabE", 6 * co2dta::NA}};
  for (const auto& [group, size] : groups) {
    const float* values = co2dta_table(tables, group.c_str());
    ASSERT_NE(values, nullptr) << group;
    int wrong = 0;
    // Runs on from table to table without a reset, so a gap or a swap between neighbouring tables
    // shows up as wrong values. At the end it must equal the group's size.
    std::size_t at = 0;
    for (const co2dta::TableInfo& table : co2dta::selectTables(group)) {
      for (int j = 1; j <= table.columns; ++j) {
        for (int i = 1; i <= table.rows; ++i) {
          wrong += values[at++] != testsupport::sampleValue(table.record, table.valueNumber(i, j)) ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << group;
    EXPECT_EQ(at, size) << group;
  }
  const float* c = co2dta_table(tables, "TabC");
  EXPECT_EQ(c[CO2DTA_NASQ * 1 + 1], 100040.0F);                  // TabC[2](2, 1): record 10, value 40
  // Five whole tables are skipped to reach TabC[6], then two columns of CO2DTA_NA rows, then one
  // row. In the file the value is number 1 * 39 + 3 = 42 of its record.
  EXPECT_EQ(c[CO2DTA_NASQ * 5 + 1 + CO2DTA_NA * 2], 140042.0F);  // TabC[6](2, 3): record 14, value 42
  co2dta_tables_free(tables);
}

// Names are matched exactly: case counts, blanks are not trimmed, trailing characters are not
// ignored, and the index in brackets runs from 1 to 6. A NULL name or NULL tables also gives NULL
// instead of a crash.
TEST(CInterface, NamesOfNoTableGiveNull) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  co2dta_tables* tables = nullptr;
  ASSERT_EQ(co2dta_load((dir / "co2.dat").c_str(), &tables, nullptr), 0);
  for (const char* name :
       {"TabF", "Tab", "tabc", "TabC ", "TabC[0]", "TabC[7]", "TabA3", "taba1", "TabA1 ", "TabB[2]x", ""}) {
    EXPECT_EQ(co2dta_table(tables, name), nullptr) << name;
  }
  EXPECT_EQ(co2dta_table(tables, nullptr), nullptr);
  EXPECT_EQ(co2dta_table(nullptr, "TabA1"), nullptr);
  co2dta_tables_free(tables);
}

// What the failure says, and its report exactly as le_escreve_co2 writes it.
TEST(CInterface, FailuresCarryTheUtilitysReport) {
  const ScratchDir dir;
  // With 25 of the 26 records present, the read of record 26 is the first to fail.
  testsupport::writeFile(dir / "short.dat", testsupport::sampleFile(25));
  testsupport::writeFile(dir / "empty.dat", {});
  // A directory exists and can be opened for reading, so the open succeeds on its second try, with
  // mode "r". The failure, EISDIR, comes only from the first read.
  std::filesystem::create_directory(dir / "directory.dat");
  const std::string missing = (dir / "missing.dat").string();
  // Builds the file line for a unit that is connected when the statement fails. The missing file
  // never gets that far, so its case uses the name field given to the OPEN instead and expects
  // record 0.
  const auto connected = [&](const std::string& name, std::int64_t record) {
    return testsupport::connectedFileLine((dir / name).string(), record);
  };
  // The line belongs to the statement that fails: 58 for the open, 71 for the read of record 1 and
  // 103 for the read of record 26.
  const struct {
    std::string name;
    int code;
    std::string statement;
    long long record;
    int line;
    std::string headline;
    std::string rest;
  } cases[] = {
      {"short.dat", 217, "unformatted read", 26, 103,
       testsupport::layerHeadline(217, testsupport::READ, testsupport::TEXT_217),
       connected("short.dat", 26) + testsupport::positionLine("le_escreve_co2", 103)},
      {"empty.dat", 217, "unformatted read", 1, 71,
       testsupport::layerHeadline(217, testsupport::READ, testsupport::TEXT_217),
       connected("empty.dat", 1) + testsupport::positionLine("le_escreve_co2", 71)},
      {"missing.dat", 209, "OPEN", 0, 58, testsupport::layerHeadline(209, "OPEN", testsupport::TEXT_209),
       testsupport::openTextFileLine(co2dta::loaderField(missing).value()) +
           testsupport::positionLine("le_escreve_co2", 58)},
      {"directory.dat", EISDIR, "unformatted read", 1, 71, testsupport::hostHeadline(EISDIR, testsupport::READ),
       connected("directory.dat", 1) + testsupport::positionLine("le_escreve_co2", 71)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    co2dta_tables* tables = nullptr;
    co2dta_failure* failure = nullptr;
    // The return value and the code stored in the failure must agree. ASSERT stops the test here,
    // since the checks below need a failure to read.
    ASSERT_EQ(co2dta_load((dir / c.name).c_str(), &tables, &failure), c.code);
    EXPECT_EQ(tables, nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(co2dta_failure_code(failure), c.code);
    EXPECT_STREQ(co2dta_failure_statement(failure), c.statement.c_str());
    EXPECT_EQ(co2dta_failure_record(failure), c.record);
    EXPECT_EQ(co2dta_failure_line(failure), c.line);
    EXPECT_EQ(co2dta_failure_report(failure), c.headline + c.rest);
    // The headline is the report's last line before the file line.
    const std::size_t lastLine = c.headline.rfind('\n', c.headline.size() - 2);
    // The expected headline ends in a newline, so the search for the one before it starts at
    // size() - 2. For "a\nb\n" it starts at 2, finds the newline at 1 and leaves "b\n"; with a
    // single line nothing is found and the whole text is kept.
    const std::string expected = c.headline.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    // The accessor returns the headline without its newline, which is added here for the
    // comparison.
    EXPECT_EQ(co2dta_failure_headline(failure) + std::string("\n"), expected);
    co2dta_failure_free(failure);
  }
}

// Failures of the interface itself: a report of one line, an empty
// statement, no record and no line.
TEST(CInterface, ArgumentsTheLoaderCannotTakeFailWithEinval) {
  const ScratchDir dir;
  const std::string blank = (dir / "co2.dat ").string();
  // The file really exists under the name with the blank, so the refusal comes from the name and
  // not from a missing file.
  testsupport::writeFile(blank, testsupport::sampleFile());
  co2dta_tables* tables = nullptr;
  // The last case has two faults, a NULL tables argument and a path ending in a blank. Its message
  // shows that the tables argument is reported ahead of the blank.
  const struct {
    const char* path;
    co2dta_tables** tables;
    std::string message;
  } cases[] = {
      {blank.c_str(), &tables,
       "co2dta_load: cannot load '" + blank +
           "': the loader trims the blank that ends the name and would open another file"},
      {nullptr, &tables, "co2dta_load: the path is NULL"},
      {blank.c_str(), nullptr, "co2dta_load: the tables argument is NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    co2dta_failure* failure = nullptr;
    ASSERT_EQ(co2dta_load(c.path, c.tables, &failure), EINVAL);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(co2dta_failure_code(failure), EINVAL);
    EXPECT_STREQ(co2dta_failure_headline(failure), c.message.c_str());
    // With a report of one line, headline and report differ only by the closing newline.
    EXPECT_EQ(co2dta_failure_report(failure), c.message + "\n");
    EXPECT_STREQ(co2dta_failure_statement(failure), "");
    EXPECT_EQ(co2dta_failure_record(failure), 0);
    EXPECT_EQ(co2dta_failure_line(failure), 0);
    co2dta_failure_free(failure);
    // Without a place for the failure the code alone comes back, and nothing is left to free.
    EXPECT_EQ(co2dta_load(c.path, c.tables, nullptr), EINVAL);
  }
}

// The text accessors answer a NULL failure with an empty string, never NULL, so a caller can print
// or compare the result without a check of its own.
TEST(CInterface, NullFailureReadsAsNoFailureAndFreeingNullDoesNothing) {
  EXPECT_EQ(co2dta_failure_code(nullptr), 0);
  EXPECT_STREQ(co2dta_failure_statement(nullptr), "");
  EXPECT_EQ(co2dta_failure_record(nullptr), 0);
  EXPECT_EQ(co2dta_failure_line(nullptr), 0);
  EXPECT_STREQ(co2dta_failure_report(nullptr), "");
  EXPECT_STREQ(co2dta_failure_headline(nullptr), "");
  co2dta_failure_free(nullptr);
  co2dta_tables_free(nullptr);
}

// Holds two loads at once and frees the first before reading the second. Storage shared between
// loads would show as values of the wrong sign or as memory already freed.
TEST(CInterface, TablesOfEachLoadAreTheirOwn) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "sample.dat", testsupport::sampleFile());
  testsupport::RecordFileBuilder other;
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    std::vector<float> values = testsupport::sampleRecord(r, testsupport::valuesTaken(r));
    // Negating the sample makes the two files differ in sign at the value checked below.
    for (float& value : values) value = -value;
    other.values(values);
  }
  testsupport::writeFile(dir / "negated.dat", other.build());
  co2dta_tables* sample = nullptr;
  co2dta_tables* negated = nullptr;
  ASSERT_EQ(co2dta_load((dir / "sample.dat").c_str(), &sample, nullptr), 0);
  ASSERT_EQ(co2dta_load((dir / "negated.dat").c_str(), &negated, nullptr), 0);
  co2dta_tables_free(sample);
  // The last value of the last record: record 26, value 39, is 260039 in the sample and negative
  // here.
  EXPECT_EQ(co2dta_table(negated, "TabE[6]")[co2dta::NA - 1], -260039.0F);
  co2dta_tables_free(negated);
}

// A file that is no record file is named for what it is, as the cause of
// the utility's failure, and no framing or fix is proposed for it.
TEST(CInterface, CheckNamesAFileThatIsSomethingElse) {
  const ScratchDir dir;
  // Writes the signature followed by 64 zero bytes, since resize value-initializes what it adds.
  // The file thus goes on after its head but holds no valid content of its format.
  const auto bytesOf = [](std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    bytes.resize(bytes.size() + 64);
    return bytes;
  };
  const struct {
    std::string name;
    // A view, because the NetCDF head contains NUL bytes. Its length of 8 is given explicitly, as
    // a view made from the bare literal would stop at the first NUL, after 4 bytes.
    std::string_view head;
    std::string cause;
  } cases[] = {
      {"tables.nc", std::string_view("CDF\x02\0\0\0\0", 8),
       " is a NetCDF file (classic format), not a record file; run co2dat write "},
      {"tables.h5", "\x89HDF\r\n\x1a\n", " is a NetCDF-4 (HDF5) file, not a record file; run co2dat write "},
      {"co2.dat.gz", "\x1f\x8b\x08", " is compressed with gzip, not a record file; run gzip -dc "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    testsupport::writeFile(path, bytesOf(c.head));
    co2dta_check_result* result = nullptr;
    ASSERT_EQ(co2dta_check(path.c_str(), &result), 1);
    EXPECT_STREQ(co2dta_check_verdict(result), "le_escreve_co2 will not load this file");
    // Position 0 means the cause begins with the path and the expected phrase. The rest of the
    // proposed command is left unchecked, and the cause found is printed on a mismatch.
    EXPECT_EQ(std::string(co2dta_check_cause(result)).find(path + c.cause), 0U) << co2dta_check_cause(result);
    EXPECT_STREQ(co2dta_check_framing(result), "");
    EXPECT_STREQ(co2dta_check_fix(result), "");
    co2dta_check_free(result);
  }
}

}  // namespace
