// The content layout of co2.dat: which records fill which tables, how many
// values the loader takes from each, and where in the loader's source each
// group is read. Everything that needs to know the layout derives it from
// CO2_GROUPS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "co2dta/export.h"
#include "co2dta/tables/co2dta.h"

namespace co2dta {

// One group of records: `records` consecutive records, each filling one table.
struct CO2DTA_API GroupLayout {
  std::string_view name;      // TabA .. TabE
  int firstRecord = 0;        // of co2.dat, counted from 1
  int records = 0;            // tables in the group
  int rows = 0;               // NA or NB
  int columns = 0;            // NA for the matrices of group C, 1 for vectors
  std::int32_t readLine = 0;  // the loader's source line of the group's reads
  // Group A names its tables TabA1, TabA2; the others TabB[1] .. TabB[6].
  bool bracketedNames = true;

  // Values the loader takes from each record of the group.
  [[nodiscard]] constexpr int valuesTaken() const { return rows * columns; }
};

inline constexpr int GROUP_A = 0;
inline constexpr int GROUP_B = 1;
inline constexpr int GROUP_C = 2;
inline constexpr int GROUP_D = 3;
inline constexpr int GROUP_E = 4;

inline constexpr std::array<GroupLayout, 5> CO2_GROUPS = {{
    {"TabA", 1, 2, NA, 1, 71, false},
    {"TabB", 3, SET_SIZE, NB, 1, 77, true},
    {"TabC", 9, SET_SIZE, NA, NA, 83, true},
    {"TabD", 15, SET_SIZE, NA, 1, 99, true},
    {"TabE", 21, SET_SIZE, NA, 1, 103, true},
}};

// The records the loader reads: every record of every group.
inline constexpr int CO2_RECORDS = [] {
  int records = 0;
  for (const GroupLayout& group : CO2_GROUPS) {
    records += group.records;
  }
  return records;
}();

// Table values in a whole table set.
inline constexpr int CO2_VALUES = [] {
  int values = 0;
  for (const GroupLayout& group : CO2_GROUPS) {
    values += group.records * group.valuesTaken();
  }
  return values;
}();

// One of the tables, the one filled from `record`.
struct CO2DTA_API TableInfo {
  int group = 0;   // index into CO2_GROUPS
  int k = 0;       // the table's number in its group, from 1
  int record = 0;  // of co2.dat, counted from 1
  int rows = 0;
  int columns = 0;
  std::array<char, 8> nameText{};  // TabA1, TabB[3], ...
  std::size_t nameLength = 0;

  [[nodiscard]] constexpr std::string_view name() const { return {nameText.data(), nameLength}; }
  [[nodiscard]] constexpr const GroupLayout& layout() const { return CO2_GROUPS[static_cast<std::size_t>(group)]; }
  [[nodiscard]] constexpr int size() const { return rows * columns; }
  [[nodiscard]] constexpr bool isMatrix() const { return columns > 1; }
  // Where element (i, j) lies in the table's storage, first index fastest (j is 1 for vectors).
  [[nodiscard]] constexpr std::size_t offset(int i, int j = 1) const {
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(rows) * static_cast<std::size_t>(j - 1);
  }
  // The number, counted from 1, of element (i, j) among the record's values: a
  // matrix record lists its elements with the second index running fastest.
  [[nodiscard]] constexpr int valueNumber(int i, int j = 1) const { return (i - 1) * columns + j; }
};

namespace detail {

constexpr std::array<TableInfo, CO2_RECORDS> makeTables() {
  std::array<TableInfo, CO2_RECORDS> tables{};
  std::size_t t = 0;
  for (int g = 0; g < static_cast<int>(CO2_GROUPS.size()); ++g) {
    const GroupLayout& group = CO2_GROUPS[static_cast<std::size_t>(g)];
    for (int k = 1; k <= group.records; ++k) {
      TableInfo& table = tables[t++];
      table = {g, k, group.firstRecord + k - 1, group.rows, group.columns, {}, 0};
      std::size_t n = 0;
      for (const char c : group.name) {
        table.nameText[n++] = c;
      }
      if (group.bracketedNames) {
        table.nameText[n++] = '[';
      }
      table.nameText[n++] = static_cast<char>('0' + k);
      if (group.bracketedNames) {
        table.nameText[n++] = ']';
      }
      table.nameLength = n;
    }
  }
  return tables;
}

}  // namespace detail

// Every table, in the order of the records that fill them.
inline constexpr std::array<TableInfo, CO2_RECORDS> CO2_TABLES = detail::makeTables();

// The bytes each record of a file of exact records holds: the values the
// loader takes from it. Raw values without length words split by them.
inline constexpr std::array<std::int64_t, CO2_RECORDS> CO2_RECORD_BYTES = [] {
  std::array<std::int64_t, CO2_RECORDS> bytes{};
  for (std::size_t r = 0; r < bytes.size(); ++r) {
    bytes[r] = std::int64_t{CO2_TABLES[r].size()} * 4;
  }
  return bytes;
}();

// The table filled from the record (1..CO2_RECORDS).
constexpr const TableInfo& tableOfRecord(int record) { return CO2_TABLES[static_cast<std::size_t>(record - 1)]; }

// The table of the name (TabA1, TabC[3], ...), or nothing.
CO2DTA_API std::optional<TableInfo> findTable(std::string_view name);

// The tables a name selects: one table by its name, or every table of a group
// by the group's name (TabB .. TabE, or TabA for both A tables); empty when the name is unknown.
CO2DTA_API std::span<const TableInfo> selectTables(std::string_view name);

// The storage of the table in the set, first index fastest.
CO2DTA_API std::span<float> tableValues(Co2TableSet& set, const TableInfo& table);
CO2DTA_API std::span<const float> tableValues(const Co2TableSet& set, const TableInfo& table);

}  // namespace co2dta
