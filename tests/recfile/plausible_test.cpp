/*
 * Pins down which numbers count as plausible and how a tally counts them. Zero of either sign
 * passes, as do magnitudes from about 1e-30 to 1e30; subnormals, infinities and NaN fail, for
 * floats and doubles alike. The tally takes spans of both types and adds them into one pair of
 * totals.
 */
#include "co2dta/recfile/plausible.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace {

using co2dta::recfile::isPlausible;
using co2dta::recfile::ValueTally;

TEST(Plausible, FloatsAtAndAcrossTheBounds) {
  struct Case {
    float value;
    bool plausible;
  };
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::array cases{
      Case{0.0F, true},
      Case{-0.0F, true},
      Case{10001.0F, true},
      Case{-3.5e-7F, true},
      Case{1.5e-30F, true},
      Case{9e29F, true},
      Case{9e-31F, false},
      Case{-2e30F, false},
      Case{std::numeric_limits<float>::denorm_min(), false},
      Case{std::numeric_limits<float>::max(), false},
      Case{inf, false},
      Case{-inf, false},
      Case{std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPlausible(c.value), c.plausible) << c.value;
  }
}

TEST(Plausible, DoublesByTheSameRule) {
  EXPECT_TRUE(isPlausible(10001.0));
  EXPECT_TRUE(isPlausible(0.0));
  EXPECT_FALSE(isPlausible(1e-200));
  EXPECT_FALSE(isPlausible(1e200));
  EXPECT_FALSE(isPlausible(std::numeric_limits<double>::denorm_min()));
}

// The sample's first value, 10001, read in the other byte order is tiny.
TEST(Plausible, AValueByteSwappedIsNot) {
  const float value = 10001.0F;
  // 10001.0F is 0x461C4400; reversed it becomes 0x00441C46, whose exponent bits are all zero, so
  // it is subnormal.
  const float swapped = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
  EXPECT_FALSE(isPlausible(swapped));
}

TEST(Plausible, TallyCountsWhatItSaw) {
  ValueTally tally;
  const std::array<float, 4> floats{1.0F, 0.0F, std::numeric_limits<float>::infinity(), 1e-35F};
  const std::array<double, 2> doubles{2.0, 1e300};
  tally.add(floats);
  tally.add(doubles);
  EXPECT_EQ(tally.values, 6U);
  // Infinity, 1e-35F and 1e300 count; the zero adds to the values alone.
  EXPECT_EQ(tally.implausible, 3U);
}

}  // namespace
