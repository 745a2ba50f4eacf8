// The 26 tables of co2dta as co2dat names them, each tied to the record of
// co2.dat it is loaded from.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/co2dta.h"

namespace co2dat {

inline constexpr int TABLE_COUNT = 26;

struct TableInfo {
  std::string name;  // TabA1, TabB[3], TabC[6], ...
  int record = 0;    // the record of co2.dat it is loaded from, 1..26
  int rows = 0;      // NA or NB
  int columns = 1;   // NA for a TabC matrix, 1 for a vector
};

// Every table, in the order of their records.
const std::vector<TableInfo>& tableCatalog();

// The table loaded from record r (1..26).
const TableInfo& tableOfRecord(int record);

// Which of the 26 tables a name selects: one table by its name, or every table
// of a group (TabB, TabC, TabD, TabE); nothing when the name is unknown.
std::optional<std::vector<const TableInfo*>> selectTables(std::string_view name);

// The storage of the table in the set, first index fastest.
std::span<float> tableValues(co2dta::Co2TableSet& set, const TableInfo& table);
// The same storage, read-only.
std::span<const float> tableValues(const co2dta::Co2TableSet& set, const TableInfo& table);

// Where element (i, j) of the table lies in its storage (j is 1 for vectors).
inline std::size_t storageOffset(const TableInfo& table, int i, int j) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(j - 1);
}

// How many values the loader takes from record r.
int valuesTakenFrom(int record);

}  // namespace co2dat
