// Whether a value looks like something a table holds. Structure alone cannot
// tell two byte orders of a file without length words apart: both read whole,
// with different values. The values can: a table holds ordinary numbers, and
// the same bytes read in the other order are mostly subnormal, tiny or huge.
//
// A value is implausible when it is NaN, infinite, subnormal, or nonzero with a
// magnitude below 1e-30 or above 1e30. Zero is plausible. The rule is the same
// for 64-bit values, so that it also tells whether a record's bytes read as
// ordinary doubles.
#pragma once

#include <cstdint>
#include <span>

#include "co2dta/export.h"

namespace co2dta::recfile {

inline constexpr double IMPLAUSIBLY_SMALL = 1e-30;
inline constexpr double IMPLAUSIBLY_LARGE = 1e30;

[[nodiscard]] CO2DTA_API bool isPlausible(float value) noexcept;
[[nodiscard]] CO2DTA_API bool isPlausible(double value) noexcept;

// How many of a run of values were looked at, and how many were implausible.
struct ValueTally {
  std::uint64_t values = 0;
  std::uint64_t implausible = 0;

  void add(std::span<const float> run) noexcept;
  void add(std::span<const double> run) noexcept;
};

}  // namespace co2dta::recfile
