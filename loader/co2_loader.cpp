#include "loader/co2_loader.h"

#include <algorithm>
#include <array>
#include <span>

#include "diag/statement.h"
#include "recfile/record_reader.h"
#include "recfile/unit_table.h"
#include "tables/co2dta.h"

namespace loader {
namespace {

using co2dta::CO2_GROUPS;
using co2dta::GroupLayout;
using co2dta::NA;

constexpr const GroupLayout& A = CO2_GROUPS[co2dta::GROUP_A];
constexpr const GroupLayout& B = CO2_GROUPS[co2dta::GROUP_B];
constexpr const GroupLayout& C = CO2_GROUPS[co2dta::GROUP_C];
constexpr const GroupLayout& D = CO2_GROUPS[co2dta::GROUP_D];
constexpr const GroupLayout& E = CO2_GROUPS[co2dta::GROUP_E];

// A group as read: column k holds record k, first index varying fastest.
template <int Rows, int Columns>
struct Stage {
  std::array<float, static_cast<std::size_t>(Rows) * Columns> values;

  std::span<float, Rows> column(int k) {
    return std::span<float, Rows>(values.data() + std::size_t{Rows} * (k - 1), Rows);
  }
};

Stage<A.valuesTaken(), A.records> StageA;
Stage<B.valuesTaken(), B.records> StageB;
Stage<C.valuesTaken(), C.records> StageC;  // slice k: the matrix of record k, already reordered
Stage<D.valuesTaken(), D.records> StageD;
Stage<E.valuesTaken(), E.records> StageE;
std::array<float, C.valuesTaken()> RecBufC;

constexpr auto nameField() {
  std::array<char, NAME_FIELD_LENGTH> field{};
  std::fill(field.begin(), field.end(), ' ');
  std::copy(CO2_FILE_NAME.begin(), CO2_FILE_NAME.end(), field.begin());
  return field;
}

constexpr std::array<char, NAME_FIELD_LENGTH> CO2_NAME_FIELD = nameField();

void at(std::int32_t line) {
  diag::setStatementPosition(SOURCE_NAME.data(), static_cast<std::int32_t>(SOURCE_NAME.size()), line);
}

template <int Rows, int Columns>
void readGroup(Stage<Rows, Columns>& stage, std::int32_t line) {
  for (int k = 1; k <= Columns; ++k) {
    at(line);
    recfile::readRecord(CO2_UNIT, stage.column(k));
  }
}

// The file lists a matrix with its second index running fastest; the tables
// hold it with the first index fastest.
void readGroupC(std::int32_t line) {
  for (int k = 1; k <= C.records; ++k) {
    at(line);
    recfile::readRecord(CO2_UNIT, RecBufC);
    std::span<float, C.valuesTaken()> slice = StageC.column(k);
    std::size_t p = 0;
    for (int i = 1; i <= NA; ++i) {
      for (int j = 1; j <= NA; ++j) {
        slice[co2dta::Matrix::offset(i, j)] = RecBufC[p++];
      }
    }
  }
}

template <typename Table, int Rows, int Columns>
void publish(Table& table, Stage<Rows, Columns>& stage, int k) {
  const std::span<const float, Rows> column = stage.column(k);
  std::copy(column.begin(), column.end(), table.values.begin());
}

template <typename Table, int Rows, int Columns>
void publishGroup(co2dta::TableGroup<Table>& group, Stage<Rows, Columns>& stage) {
  for (int k = 1; k <= Columns; ++k) {
    publish(group[k], stage, k);
  }
}

// The utility's steps: every statement raises inside itself when it fails,
// so every step goes on. The tables are published before the unit is closed.
struct UtilitySteps {
  std::string_view nameField;
  co2dta::Co2TableSet& tables;

  bool open(std::int32_t line) const {
    at(line);
    recfile::openUnit(CO2_UNIT, nameField, recfile::Form::UNFORMATTED, recfile::OpenStatus::OLD);
    return true;
  }
  static bool rewind(std::int32_t line) {
    at(line);
    recfile::rewindUnit(CO2_UNIT);
    return true;
  }
  static bool read(int group, std::int32_t line) {
    switch (group) {
      case co2dta::GROUP_A:
        readGroup(StageA, line);
        break;
      case co2dta::GROUP_B:
        readGroup(StageB, line);
        break;
      case co2dta::GROUP_C:
        readGroupC(line);
        break;
      case co2dta::GROUP_D:
        readGroup(StageD, line);
        break;
      case co2dta::GROUP_E:
        readGroup(StageE, line);
        break;
      default:
        break;
    }
    return true;
  }
  bool close(std::int32_t line) const {
    publish(tables.TabA1, StageA, 1);
    publish(tables.TabA2, StageA, 2);
    publishGroup(tables.TabB, StageB);
    publishGroup(tables.TabC, StageC);
    publishGroup(tables.TabD, StageD);
    publishGroup(tables.TabE, StageE);
    at(line);
    recfile::closeUnit(CO2_UNIT);
    return true;
  }
};

}  // namespace

void Co2Loader::run() { run({CO2_NAME_FIELD.data(), CO2_NAME_FIELD.size()}); }

void Co2Loader::run(std::string_view nameField) { run(nameField, co2dta::tableSet()); }

void Co2Loader::run(std::string_view nameField, co2dta::Co2TableSet& tables) {
  UtilitySteps steps{nameField, tables};
  (void)walkLoad(steps);
}

}  // namespace loader
