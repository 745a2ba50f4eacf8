/*
 * Judges whether floating-point values have a believable magnitude and tallies those that do not.
 * Both widths go through one template, and tallies add up over successive runs.
 */
#include "co2dta/recfile/plausible.h"

#include <cmath>

namespace co2dta::recfile {

namespace {

template <typename Real>
bool plausible(Real value) {
  // Zero must pass first, because isnormal rejects it along with subnormals, infinities and NaN.
  if (value == Real{0}) {
    return true;
  }
  if (!std::isnormal(value)) {
    return false;
  }
  // Floats are widened so both types meet the same bounds, which are inclusive.
  const double magnitude = std::fabs(static_cast<double>(value));
  return magnitude >= IMPLAUSIBLY_SMALL && magnitude <= IMPLAUSIBLY_LARGE;
}

template <typename Real>
void tally(ValueTally& into, std::span<const Real> run) {
  into.values += run.size();
  for (const Real value : run) {
    into.implausible += plausible(value) ? 0U : 1U;
  }
}

}  // namespace

bool isPlausible(float value) noexcept { return plausible(value); }
bool isPlausible(double value) noexcept { return plausible(value); }

void ValueTally::add(std::span<const float> run) noexcept { tally(*this, run); }
void ValueTally::add(std::span<const double> run) noexcept { tally(*this, run); }

}  // namespace co2dta::recfile
