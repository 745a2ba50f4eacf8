// Everything one load works on: its units, its statement under way and the
// staging its reads fill. The utility's is one object of static storage;
// every in-process load makes its own, so that loads run side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"
#include "recfile/unit_table.h"

namespace co2dta::loader {

// A group as read: column k holds record k, first index varying fastest.
template <int Rows, int Columns>
struct Stage {
  std::array<float, static_cast<std::size_t>(Rows) * Columns> values;

  std::span<float, Rows> column(int k) {
    return std::span<float, Rows>(values.data() + std::size_t{Rows} * (k - 1), Rows);
  }
};

template <int Group>
using StageOf = Stage<co2dta::CO2_GROUPS[Group].valuesTaken(), co2dta::CO2_GROUPS[Group].records>;

struct Staging {
  StageOf<co2dta::GROUP_A> a;
  StageOf<co2dta::GROUP_B> b;
  StageOf<co2dta::GROUP_C> c;  // slice k: the matrix of record k, already reordered
  StageOf<co2dta::GROUP_D> d;
  StageOf<co2dta::GROUP_E> e;
  std::array<float, co2dta::CO2_GROUPS[co2dta::GROUP_C].valuesTaken()> recordC;
};

// The staging has no initialiser of its own: a load writes every value of it
// before it publishes one, and the utility's context is made in storage that
// is zero already, without a pass that zeroes it again.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct LoadContext {
  recfile::UnitContext units;
  Staging staging;
};

// The utility's context.
LoadContext& utilityContext();

// Loads the file named by the field into the tables by the utility's own
// steps, in the context. Returns 0, or the code of the statement that failed,
// which the context's units then describe (recfile::describeFailure). Ends
// nothing: the unit may still be connected afterwards.
std::int32_t tryLoad(LoadContext& context, std::string_view nameField, co2dta::Co2TableSet& tables);

}  // namespace co2dta::loader
