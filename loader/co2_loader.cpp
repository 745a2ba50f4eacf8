#include "loader/co2_loader.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

#include "co2dta/tables/co2dta.h"
#include "loader/load_context.h"
#include "recfile/record_reader.h"
#include "recfile/unit_table.h"

namespace co2dta::loader {
namespace {

using co2dta::CO2_GROUPS;
using co2dta::GroupLayout;
using co2dta::NA;

constexpr const GroupLayout& C = CO2_GROUPS[co2dta::GROUP_C];

// The utility's context is made in static storage and never destroyed: the
// process ends through endNormally or raiseIoError, which settle the units
// themselves, and a static object's destructor would be registered at every
// start. Its staging is left as the storage holds it; a load writes every
// value before it publishes one.
alignas(LoadContext) unsigned char utilityStorage[sizeof(LoadContext)];
LoadContext& utility = *::new (static_cast<void*>(utilityStorage)) LoadContext;

constexpr auto nameField() {
  std::array<char, NAME_FIELD_LENGTH> field{};
  std::fill(field.begin(), field.end(), ' ');
  std::copy(CO2_FILE_NAME.begin(), CO2_FILE_NAME.end(), field.begin());
  return field;
}

constexpr std::array<char, NAME_FIELD_LENGTH> CO2_NAME_FIELD = nameField();

// The file lists a matrix with its second index running fastest; the tables
// hold it with the first index fastest. The record and the matrix never
// overlap; said so, the copy needs no test for it on every row. Kept out of
// line: inlined into the loop over the records, the compiler shares one
// position between both loops and pays two instructions more on every row.
[[gnu::noinline]] void reorderMatrix(const float* __restrict record, float* __restrict matrix) {
  for (int i = 1; i <= NA; ++i) {
    for (int j = 1; j <= NA; ++j) {
      matrix[co2dta::Matrix::offset(i, j)] = *record++;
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

// The utility's steps in the context. The utility's own statements raise
// inside themselves when they fail (Raises), so every step goes on; the
// others keep the failing code and stop the walk. The tables are published
// before the unit is closed.
template <bool Raises>
class Co2Steps {
 public:
  Co2Steps(LoadContext& context, std::string_view nameField, co2dta::Co2TableSet& tables)
      : context_(context), nameField_(nameField), tables_(tables) {}

  [[nodiscard]] std::int32_t failure() const { return failure_; }

  bool open(std::int32_t line) {
    at(line);
    if constexpr (Raises) {
      recfile::openUnit(context_.units, CO2_UNIT, nameField_, recfile::Form::UNFORMATTED, recfile::OpenStatus::OLD);
      return true;
    } else {
      return succeeds(recfile::tryOpenUnit(context_.units, CO2_UNIT, nameField_, recfile::Form::UNFORMATTED,
                                           recfile::OpenStatus::OLD));
    }
  }
  bool rewind(std::int32_t line) {
    at(line);
    if constexpr (Raises) {
      recfile::rewindUnit(context_.units, CO2_UNIT);
      return true;
    } else {
      return succeeds(recfile::tryRewindUnit(context_.units, CO2_UNIT));
    }
  }
  bool read(int group, std::int32_t line) {
    Staging& staging = context_.staging;
    switch (group) {
      case co2dta::GROUP_A:
        return readGroup(staging.a, line);
      case co2dta::GROUP_B:
        return readGroup(staging.b, line);
      case co2dta::GROUP_C:
        return readGroupC(line);
      case co2dta::GROUP_D:
        return readGroup(staging.d, line);
      case co2dta::GROUP_E:
        return readGroup(staging.e, line);
      default:
        return true;
    }
  }
  bool close(std::int32_t line) {
    Staging& staging = context_.staging;
    publish(tables_.TabA1, staging.a, 1);
    publish(tables_.TabA2, staging.a, 2);
    publishGroup(tables_.TabB, staging.b);
    publishGroup(tables_.TabC, staging.c);
    publishGroup(tables_.TabD, staging.d);
    publishGroup(tables_.TabE, staging.e);
    at(line);
    if constexpr (Raises) {
      recfile::closeUnit(context_.units, CO2_UNIT);
      return true;
    } else {
      return succeeds(recfile::tryCloseUnit(context_.units, CO2_UNIT));
    }
  }

 private:
  void at(std::int32_t line) { context_.units.statement.at(SOURCE_NAME, line); }

  bool succeeds(std::int32_t code) {
    failure_ = code;
    return code == 0;
  }

  template <std::size_t Rows>
  bool readRecord(std::span<float, Rows> destination) {
    if constexpr (Raises) {
      recfile::readRecord(context_.units, CO2_UNIT, destination);
      return true;
    } else {
      return succeeds(recfile::tryReadRecord(context_.units, CO2_UNIT, destination));
    }
  }

  template <int Rows, int Columns>
  bool readGroup(Stage<Rows, Columns>& stage, std::int32_t line) {
    for (int k = 1; k <= Columns; ++k) {
      at(line);
      if (!readRecord(stage.column(k))) {
        return false;
      }
    }
    return true;
  }

  bool readGroupC(std::int32_t line) {
    Staging& staging = context_.staging;
    for (int k = 1; k <= C.records; ++k) {
      at(line);
      if (!readRecord(std::span<float, C.valuesTaken()>(staging.recordC))) {
        return false;
      }
      reorderMatrix(staging.recordC.data(), staging.c.column(k).data());
    }
    return true;
  }

  LoadContext& context_;
  std::string_view nameField_;
  co2dta::Co2TableSet& tables_;
  std::int32_t failure_ = 0;
};

}  // namespace

LoadContext& utilityContext() { return utility; }

std::int32_t tryLoad(LoadContext& context, std::string_view nameField, co2dta::Co2TableSet& tables) {
  Co2Steps<false> steps(context, nameField, tables);
  (void)walkLoad(steps);
  return steps.failure();
}

void Co2Loader::run() { run({CO2_NAME_FIELD.data(), CO2_NAME_FIELD.size()}); }

void Co2Loader::run(std::string_view nameField) { run(nameField, co2dta::tableSet()); }

void Co2Loader::run(std::string_view nameField, co2dta::Co2TableSet& tables) {
  Co2Steps<true> steps(utility, nameField, tables);
  (void)walkLoad(steps);
}

void Co2Loader::endNormally(int status) { recfile::endNormally(utility.units, status); }

}  // namespace co2dta::loader
