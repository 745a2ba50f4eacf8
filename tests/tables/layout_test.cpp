// The content layout of co2.dat: the records and values it counts, the names
// of its tables in record order, where each value of a record goes, how names
// select tables; and the loader filling every table as the layout says.
#include "co2dta/tables/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "co2dta/load.h"
#include "tests/support/co2_files.h"

namespace {

using co2dta::CO2_TABLES;
using co2dta::TableInfo;

std::vector<std::string> namesOf(std::span<const TableInfo> tables) {
  std::vector<std::string> names;
  for (const TableInfo& table : tables) names.emplace_back(table.name());
  return names;
}

TEST(Layout, CountsTheRecordsAndValuesOfTheFile) {
  EXPECT_EQ(co2dta::CO2_RECORDS, 26);
  // The total is 2 x 39 + 6 x 38 + 6 x 1521 + 12 x 39 = 78 + 228 + 9126 + 468 = 9900.
  EXPECT_EQ(co2dta::CO2_VALUES, 9900);
  int values = 0;
  for (int record = 1; record <= co2dta::CO2_RECORDS; ++record) {
    SCOPED_TRACE("record " + std::to_string(record));
    const TableInfo& table = co2dta::tableOfRecord(record);
    EXPECT_EQ(table.record, record);
    // Sets the layout's size against the count the sample files are built with; if the two
    // disagreed, the loader test below would use records of the wrong length.
    EXPECT_EQ(table.size(), testsupport::valuesTaken(record));
    values += table.size();
  }
  EXPECT_EQ(values, 9900);
}

TEST(Layout, NamesTheTablesInRecordOrder) {
  EXPECT_EQ(namesOf(CO2_TABLES),
            (std::vector<std::string>{"TabA1",   "TabA2",   "TabB[1]", "TabB[2]", "TabB[3]", "TabB[4]", "TabB[5]",
                                      "TabB[6]", "TabC[1]", "TabC[2]", "TabC[3]", "TabC[4]", "TabC[5]", "TabC[6]",
                                      "TabD[1]", "TabD[2]", "TabD[3]", "TabD[4]", "TabD[5]", "TabD[6]", "TabE[1]",
                                      "TabE[2]", "TabE[3]", "TabE[4]", "TabE[5]", "TabE[6]"}));
  // Records 8 and 9 lie on either side of the change from vectors to matrices, where a group
  // starting one record too early or late would show.
  EXPECT_EQ(co2dta::tableOfRecord(9).name(), "TabC[1]");
  EXPECT_TRUE(co2dta::tableOfRecord(9).isMatrix());
  EXPECT_FALSE(co2dta::tableOfRecord(8).isMatrix());
  EXPECT_EQ(co2dta::tableOfRecord(8).rows, 38);
}

// A matrix record lists its elements with the second index running fastest;
// the table stores them with the first index fastest.
TEST(Layout, PlacesEachValueOfAMatrixRecord) {
  // For a 39 by 39 matrix the value number is (i - 1) x 39 + j, counted from 1, and the offset is
  // (i - 1) + 39 x (j - 1), counted from 0. The pairs (1,2) and (2,1) tell the two orders apart;
  // the corners alone would also pass with the indices swapped.
  const TableInfo& c = co2dta::tableOfRecord(9);
  EXPECT_EQ(c.valueNumber(1, 1), 1);
  EXPECT_EQ(c.valueNumber(1, 2), 2);
  EXPECT_EQ(c.valueNumber(1, 39), 39);
  EXPECT_EQ(c.valueNumber(2, 1), 40);
  EXPECT_EQ(c.valueNumber(39, 39), 1521);
  EXPECT_EQ(c.offset(1, 1), 0U);
  EXPECT_EQ(c.offset(2, 1), 1U);
  EXPECT_EQ(c.offset(1, 2), 39U);
  EXPECT_EQ(c.offset(39, 39), 1520U);
  const TableInfo& vector = co2dta::tableOfRecord(3);
  // A vector needs one index, and its offset is just one less than its value number.
  EXPECT_EQ(vector.valueNumber(38), 38);
  EXPECT_EQ(vector.offset(38), 37U);
}

TEST(Layout, NamesSelectOneTableOrAWholeGroup) {
  EXPECT_EQ(namesOf(co2dta::selectTables("TabC[3]")), std::vector<std::string>{"TabC[3]"});
  EXPECT_EQ(namesOf(co2dta::selectTables("TabA2")), std::vector<std::string>{"TabA2"});
  EXPECT_EQ(namesOf(co2dta::selectTables("TabA")), (std::vector<std::string>{"TabA1", "TabA2"}));
  EXPECT_EQ(namesOf(co2dta::selectTables("TabD")),
            (std::vector<std::string>{"TabD[1]", "TabD[2]", "TabD[3]", "TabD[4]", "TabD[5]", "TabD[6]"}));
  // Matching is exact: an index outside 1..6, lower case, a trailing blank or missing brackets
  // selects nothing, and the empty name does not stand for all tables.
  for (const char* unknown : {"", "TabF", "TabC[7]", "TabC[0]", "tabc[1]", "TabA3", "TabC[1] ", "TabB1"}) {
    SCOPED_TRACE(unknown);
    EXPECT_TRUE(co2dta::selectTables(unknown).empty());
    EXPECT_FALSE(co2dta::findTable(unknown));
  }
  const std::optional<TableInfo> found = co2dta::findTable("TabE[6]");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->record, 26);
  // findTable takes the name of a single table only, so a group name finds nothing.
  EXPECT_FALSE(co2dta::findTable("TabE"));
}

// Comparing addresses shows that the span views the set's own storage; a copy with equal contents
// would fail. One table from each group is checked.
TEST(Layout, TableValuesAreTheStorageOfTheTableInTheSet) {
  co2dta::Co2TableSet set{};
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(2)).data(), set.TabA2.values.data());
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(8)).data(), set.TabB[6].values.data());
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(11)).data(), set.TabC[3].values.data());
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(15)).data(), set.TabD[1].values.data());
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(26)).data(), set.TabE[6].values.data());
  EXPECT_EQ(co2dta::tableValues(set, co2dta::tableOfRecord(11)).size(), 1521U);
}

// The loader and the layout agree: in the sample every value tells its
// record and value number, which the layout must give back for every element.
TEST(Layout, DescribesWhereTheLoaderPutsEveryValue) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  const co2dta::LoadResult result = co2dta::load(dir / "co2.dat");
  // Stops the test here on a failed load, since the loop below reads the result's tables.
  ASSERT_TRUE(result);
  int checked = 0;
  std::string wrong;
  for (const TableInfo& table : CO2_TABLES) {
    const std::span<const float> values = co2dta::tableValues(result.tables(), table);
    for (int i = 1; i <= table.rows; ++i) {
      for (int j = 1; j <= table.columns; ++j) {
        // Element (2,1) of TabC[1] is value 40 of record 9, so 90040 is expected at offset 1. A
        // transposed matrix would hold 90002 there.
        const float wanted = testsupport::sampleValue(table.record, table.valueNumber(i, j));
        // The length limit keeps a wholly wrong layout from flooding the output. It cannot hide a
        // failure, because the text is already non-empty when it applies.
        if (values[table.offset(i, j)] != wanted && wrong.size() < 300) {
          wrong += std::string(table.name()) + "(" + std::to_string(i) + "," + std::to_string(j) + ") ";
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(wrong, "");
  // Guards against loops that skip elements: without this count, a table with too few rows or
  // columns could pass unnoticed.
  EXPECT_EQ(checked, 9900);
}

}  // namespace
