/*
 * Builds the fixed list of tables in record order and turns an entry into the storage it stands
 * for in a table set. The list is made once, on the first call of tableCatalog, and the lookups by
 * record and by name hand out references or pointers into it. The push order in makeCatalog and
 * the record limits in valuesOf describe the same layout, so a change to one needs the same change
 * to the other.
 */
#include "tools/tables_catalog.h"

#include <type_traits>

namespace co2dat {
namespace {

using co2dta::NA;
using co2dta::NB;
using co2dta::SET_SIZE;

std::vector<TableInfo> makeCatalog() {
  std::vector<TableInfo> tables;
  int record = 0;
  tables.push_back({"TabA1", ++record, NA, 1});
  tables.push_back({"TabA2", ++record, NA, 1});
  const struct {
    const char* group;
    int rows;
    int columns;
  } groups[] = {{"TabB", NB, 1}, {"TabC", NA, NA}, {"TabD", NA, 1}, {"TabE", NA, 1}};
  for (const auto& group : groups) {
    for (int k = 1; k <= SET_SIZE; ++k) {
      tables.push_back({std::string(group.group) + "[" + std::to_string(k) + "]", ++record, group.rows, group.columns});
    }
  }
  return tables;
}

// Set is deduced as const or non-const, and Value follows it, so one body serves both overloads of
// tableValues.
template <typename Set, typename Value = std::conditional_t<std::is_const_v<Set>, const float, float>>
std::span<Value> valuesOf(Set& set, const TableInfo& table) {
  // Index within a group, from 1 as in the name: record 14 gives (14 - 3) % 6 + 1 = 6, which is
  // TabC[6]. Records 1 and 2 belong to no group and don't use k.
  const int k = table.record <= 2 ? 0 : (table.record - 3) % SET_SIZE + 1;
  if (table.record == 1) {
    return std::span(set.TabA1.values);
  }
  if (table.record == 2) {
    return std::span(set.TabA2.values);
  }
  if (table.record <= 8) {
    return std::span(set.TabB[k].values);
  }
  if (table.record <= 14) {
    return std::span(set.TabC[k].values);
  }
  if (table.record <= 20) {
    return std::span(set.TabD[k].values);
  }
  return std::span(set.TabE[k].values);
}

}  // namespace

const std::vector<TableInfo>& tableCatalog() {
  static const std::vector<TableInfo> catalog = makeCatalog();
  return catalog;
}

// A record outside 1..26 makes at() throw std::out_of_range; 0 wraps to a huge index and is caught
// too.
const TableInfo& tableOfRecord(int record) { return tableCatalog().at(static_cast<std::size_t>(record - 1)); }

std::optional<std::vector<const TableInfo*>> selectTables(std::string_view name) {
  std::vector<const TableInfo*> selected;
  for (const TableInfo& table : tableCatalog()) {
    const std::string_view tableName = table.name;
    // A four-character name selects a group only if a bracket follows it, so "TabB" gives six
    // tables while "TabA" gives none, since TabA1 has a digit there.
    if (tableName == name ||
        (name.size() == 4 && tableName.size() > 4 && tableName.substr(0, 4) == name && tableName[4] == '[')) {
      selected.push_back(&table);
    }
  }
  if (selected.empty()) {
    return std::nullopt;
  }
  return selected;
}

std::span<float> tableValues(co2dta::Co2TableSet& set, const TableInfo& table) { return valuesOf(set, table); }

std::span<const float> tableValues(const co2dta::Co2TableSet& set, const TableInfo& table) {
  return valuesOf(set, table);
}

int valuesTakenFrom(int record) {
  const TableInfo& table = tableOfRecord(record);
  return table.rows * table.columns;
}

}  // namespace co2dat
