// The dataset's variables against the tables they hold: each variable's index
// axes, which the Python package transposes a Dataset's arrays by to write the
// tables back, name the element that gather puts at every position.
#include "findings/table_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"

namespace {

using co2dta::TableInfo;
using co2dta::findings::TableVariable;

TEST(TableDataset, IndexAxesAreTheTableModulesIndexOrder) {
  const std::map<std::string, std::vector<std::size_t>> expected = {
      {"TabA1", {0}}, {"TabA2", {0}}, {"TabB", {0, 1}}, {"TabC", {0, 2, 1}}, {"TabD", {0, 1}}, {"TabE", {0, 1}},
  };
  std::map<std::string, std::vector<std::size_t>> found;
  for (const TableVariable& variable : co2dta::findings::tableVariables()) {
    found[variable.name] = variable.indexAxes();
  }
  EXPECT_EQ(found, expected);
}

TEST(TableDataset, IndexAxesNameTheElementGatherPutsAtEveryPosition) {
  co2dta::Co2TableSet set{};
  float next = 1;
  for (const TableInfo& table : co2dta::CO2_TABLES) {
    for (float& value : co2dta::tableValues(set, table)) {
      value = next++;
    }
  }
  for (const TableVariable& variable : co2dta::findings::tableVariables()) {
    SCOPED_TRACE(variable.name);
    const std::vector<float> values = co2dta::findings::gather(set, variable);
    const std::vector<std::size_t> shape = variable.shape();
    const std::vector<std::size_t> axes = variable.indexAxes();
    std::vector<std::size_t> sorted = axes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> every(shape.size());
    std::iota(every.begin(), every.end(), 0);
    ASSERT_EQ(sorted, every);
    const bool matrix = variable.tables.front().isMatrix();
    const bool grouped = axes.size() > (matrix ? 2U : 1U);
    // The position in C order, the last dimension fastest.
    std::vector<std::size_t> at(shape.size(), 0);
    for (const float value : values) {
      std::vector<int> index;  // from 1: the table of a group, then i, then j
      index.reserve(axes.size());
      for (const std::size_t axis : axes) {
        index.push_back(static_cast<int>(at[axis]) + 1);
      }
      const TableInfo& table = variable.tables[grouped ? static_cast<std::size_t>(index[0] - 1) : 0];
      const int i = index[grouped ? 1 : 0];
      const int j = matrix ? index.back() : 1;
      ASSERT_EQ(value, co2dta::tableValues(set, table)[table.offset(i, j)])
          << table.name() << "(" << i << ", " << j << ")";
      for (std::size_t d = shape.size(); d-- > 0;) {
        if (++at[d] < shape[d]) {
          break;
        }
        at[d] = 0;
      }
    }
  }
}

}  // namespace
