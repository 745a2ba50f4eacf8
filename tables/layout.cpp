/*
 * Looks tables up by exact name and gives their values as spans, which view the set's storage
 * instead of copying it. A name selects one table or, in selectTables, a whole group.
 */
#include "co2dta/tables/layout.h"

#include <type_traits>

namespace co2dta {
namespace {

// A const set yields const floats, so both overloads of tableValues share this one switch.
template <typename Set, typename Value = std::conditional_t<std::is_const_v<Set>, const float, float>>
std::span<Value> valuesOf(Set& set, const TableInfo& table) {
  switch (table.group) {
    case GROUP_A:
      return table.k == 1 ? std::span<Value>(set.TabA1.values) : std::span<Value>(set.TabA2.values);
    case GROUP_B:
      return set.TabB[table.k].values;
    case GROUP_C:
      return set.TabC[table.k].values;
    case GROUP_D:
      return set.TabD[table.k].values;
    default:
      return set.TabE[table.k].values;
  }
}

}  // namespace

std::optional<TableInfo> findTable(std::string_view name) {
  for (const TableInfo& table : CO2_TABLES) {
    if (table.name() == name) {
      return table;
    }
  }
  return std::nullopt;
}

std::span<const TableInfo> selectTables(std::string_view name) {
  for (std::size_t t = 0; t < CO2_TABLES.size(); ++t) {
    if (CO2_TABLES[t].name() == name) {
      return std::span(CO2_TABLES).subspan(t, 1);
    }
  }
  // Counts the tables of the groups passed over, so CO2_TABLES must list its tables group by group
  // in the order of CO2_GROUPS. For TabC, first is 2 + 6 = 8.
  std::size_t first = 0;
  for (const GroupLayout& group : CO2_GROUPS) {
    if (group.name == name) {
      return std::span(CO2_TABLES).subspan(first, static_cast<std::size_t>(group.records));
    }
    first += static_cast<std::size_t>(group.records);
  }
  return {};
}

std::span<float> tableValues(Co2TableSet& set, const TableInfo& table) { return valuesOf(set, table); }

std::span<const float> tableValues(const Co2TableSet& set, const TableInfo& table) { return valuesOf(set, table); }

}  // namespace co2dta
