// The CO2 tables of the suite: six kinds of table filled once by the loader
// from co2.dat and read by the model for the life of the process.
#pragma once

#include <array>
#include <cstddef>

#include "co2dta/export.h"

namespace co2dta {

inline constexpr int NA = 39;         // vectors of groups A, D, E; order of the C matrices
inline constexpr int NB = NA - 1;     // vectors of group B
inline constexpr int NASQ = NA * NA;  // values of one C matrix

// How many tables each of the groups B to E holds.
inline constexpr int SET_SIZE = 6;

// A vector of N table values, indexed from 1.
template <int N>
struct CO2DTA_API Vector {
  std::array<float, N> values;

  float& operator()(int j) { return values[static_cast<std::size_t>(j - 1)]; }
  float operator()(int j) const { return values[static_cast<std::size_t>(j - 1)]; }
};

// An NA x NA matrix, indexed from 1, stored with the first index varying fastest.
struct CO2DTA_API Matrix {
  std::array<float, NASQ> values;

  static constexpr std::size_t offset(int i, int j) {
    return static_cast<std::size_t>(i - 1) + std::size_t{NA} * static_cast<std::size_t>(j - 1);
  }
  float& operator()(int i, int j) { return values[offset(i, j)]; }
  float operator()(int i, int j) const { return values[offset(i, j)]; }
};

// SET_SIZE tables of one kind, indexed from 1 like the tables themselves.
template <typename Table>
struct CO2DTA_API TableGroup {
  std::array<Table, SET_SIZE> tables;

  Table& operator[](int k) { return tables[static_cast<std::size_t>(k - 1)]; }
  const Table& operator[](int k) const { return tables[static_cast<std::size_t>(k - 1)]; }
};

struct CO2DTA_API Co2TableSet {
  Vector<NA> TabA1;
  Vector<NA> TabA2;
  TableGroup<Vector<NB>> TabB;
  TableGroup<Matrix> TabC;
  TableGroup<Vector<NA>> TabD;
  TableGroup<Vector<NA>> TabE;
};

// The module's tables: zero until the loader fills them, then as loaded.
CO2DTA_API Co2TableSet& tableSet();

}  // namespace co2dta
