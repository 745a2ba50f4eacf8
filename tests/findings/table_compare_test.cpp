// The value comparison of co2dat diff: the distance in ULPs, the tolerance
// rule at its boundaries, the policy for NaNs, infinities and signed zeros,
// and the statistics of a table.
#include "findings/table_compare.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "co2dta/tables/layout.h"

namespace {

using co2dta::findings::DifferenceKind;
using co2dta::findings::Tolerance;

// Builds a float from its exact bit pattern, which is how the tests choose the sign and payload of
// a NaN.
float bits(std::uint32_t word) { return std::bit_cast<float>(word); }

constexpr float MAX = std::numeric_limits<float>::max();
// The smallest positive subnormal, which is the first float above zero.
constexpr float TINY = std::numeric_limits<float>::denorm_min();
constexpr float INF = std::numeric_limits<float>::infinity();
// Both are quiet NaNs and differ only in the lowest payload bit, so they are unequal in bits while
// neither has a numeric value.
const float QUIET_NAN = bits(0x7fc0'0000U);
const float OTHER_NAN = bits(0x7fc0'0001U);

// Moves the value the given number of floats towards infinity, so the result is exactly that many
// ULPs away. From 1.0F each step adds 2^-23, and five steps give 1 + 5 * 2^-23.
float up(float value, int steps) {
  for (int s = 0; s < steps; ++s) value = std::nextafter(value, INF);
  return value;
}

TEST(UlpDistance, CountsTheFloatsBetweenAcrossZeroAndUpToTheInfinities) {
  struct Case {
    float a;
    float b;
    std::uint64_t ulps;
  };
  // The expected counts follow from the bit patterns. 1.0F has the pattern 0x3f800000 and so lies
  // that many floats above zero; from -1 to 1 it is twice that, with both zeros counted as one
  // point. Between 2 and 4 floats are 2^-22 apart, so 3 and 4 are 2^22 steps from each other.
  const Case cases[] = {
      {1.0F, up(1.0F, 1), 1},
      {1.0F, up(1.0F, 5), 5},
      {-0.0F, 0.0F, 0},
      {0.0F, TINY, 1},
      {-TINY, TINY, 2},
      {-1.0F, 1.0F, 2 * std::uint64_t{0x3f80'0000U}},
      {MAX, INF, 1},
      {-INF, INF, 2 * std::uint64_t{0x7f80'0000U}},
      {3.0F, 4.0F, std::uint64_t{1} << 22U},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(co2dta::findings::ulpDistance(c.a, c.b), c.ulps);
    // The distance has to be the same in both directions, which the unsigned result makes easy to
    // get wrong for a < b.
    EXPECT_EQ(co2dta::findings::ulpDistance(c.b, c.a), c.ulps);
  }
  EXPECT_EQ(co2dta::findings::ulpDistance(QUIET_NAN, 1.0F), std::nullopt);
  // A NaN has no place among the numbers, so even equal bits yield no distance rather than 0.
  EXPECT_EQ(co2dta::findings::ulpDistance(QUIET_NAN, QUIET_NAN), std::nullopt);
}

// The difference is taken relative to the larger magnitude: 3 against 4 gives 1 / 4 = 0.25. Two
// zeros would divide 0 by 0 and are defined as 0. MAX against -MAX has a difference too large for
// a float, yet the result must be 2, so the arithmetic needs a wider type.
TEST(RelativeDifference, IsZeroBetweenZerosAndDoesNotOverflow) {
  EXPECT_EQ(co2dta::findings::relativeDifference(0.0F, -0.0F), 0.0);
  EXPECT_EQ(co2dta::findings::relativeDifference(3.0F, 4.0F), 0.25);
  EXPECT_EQ(co2dta::findings::relativeDifference(0.0F, TINY), 1.0);
  EXPECT_EQ(co2dta::findings::relativeDifference(MAX, -MAX), 2.0);
}

// The first member says that a tolerance was given at all, which matters when the amount is 0:
// absolute(0) lets -0 and +0 agree, while a default Tolerance does not. The last member is the
// permission to ignore NaN payloads.
Tolerance absolute(double amount) { return {true, amount, 0, 0, false}; }
Tolerance relative(double amount) { return {true, 0, amount, 0, false}; }
Tolerance ulps(std::uint64_t amount) { return {true, 0, 0, amount, false}; }

TEST(ValuesAgree, EachToleranceHoldsAtItsBoundaryAndNotBeyond) {
  struct Case {
    const char* name;
    float a;
    float b;
    Tolerance tolerance;
    bool agree;
  };
  const Tolerance none;
  // The NaN permission works on its own, without any numeric tolerance being given.
  const Tolerance ignoreNans{false, 0, 0, 0, true};
  // Wide enough that an infinity against MAX, one ULP apart, would pass if only the ULP distance
  // were asked. The cases with it show that infinities and NaNs are decided before any amount is
  // looked at.
  const Tolerance wide{true, 1e30, 1e30, 1U << 31U, false};
  const Tolerance wideIgnoringNans{true, 1e30, 1e30, 1U << 31U, true};
  // Absolute and relative amounts form one sum, with the relative part scaled by the larger
  // magnitude. For 3 against 4, 0.5 + 0.125 * 4 = 1.0 just covers the difference of 1, while 0.5 +
  // 0.12 * 4 = 0.98 does not. The boundary itself agrees, and nextafter gives the closest amount
  // below it.
  const Case cases[] = {
      {"no tolerance: one ULP differs", 1.0F, up(1.0F, 1), none, false},
      {"no tolerance: -0 and +0 differ", -0.0F, 0.0F, none, false},
      {"no tolerance: the same NaN agrees", QUIET_NAN, QUIET_NAN, none, true},
      {"an absolute tolerance of 0 makes -0 and +0 agree", -0.0F, 0.0F, absolute(0), true},
      {"a ULP tolerance of 0 makes -0 and +0 agree", 0.0F, -0.0F, ulps(0), true},
      {"abs at the boundary", 3.0F, 4.0F, absolute(1.0), true},
      {"abs below it", 3.0F, 4.0F, absolute(std::nextafter(1.0, 0.0)), false},
      {"rel at the boundary, of the larger magnitude", 3.0F, 4.0F, relative(0.25), true},
      {"rel below it", 4.0F, 3.0F, relative(std::nextafter(0.25, 0.0)), false},
      {"abs and rel add up", 3.0F, 4.0F, {true, 0.5, 0.125, 0, false}, true},
      {"abs and rel add up short", 3.0F, 4.0F, {true, 0.5, 0.12, 0, false}, false},
      {"ulp at the boundary", 3.0F, 4.0F, ulps(std::uint64_t{1} << 22U), true},
      {"ulp below it", 3.0F, 4.0F, ulps((std::uint64_t{1} << 22U) - 1), false},
      {"ulp across zero", -TINY, TINY, ulps(2), true},
      {"ulp across zero, one short", -TINY, TINY, ulps(1), false},
      {"the difference of extremes computed without overflow", MAX, -MAX, relative(2.0), true},
      {"the difference of extremes, just short", MAX, -MAX, relative(std::nextafter(2.0, 0.0)), false},
      {"NaN payloads differ without being told to ignore them", QUIET_NAN, OTHER_NAN, wide, false},
      {"NaN payloads ignored", QUIET_NAN, OTHER_NAN, ignoreNans, true},
      {"NaNs of both signs ignored", QUIET_NAN, bits(0xffc0'0000U), ignoreNans, true},
      {"a NaN never agrees with a number", QUIET_NAN, 1.0F, wideIgnoringNans, false},
      {"an infinity agrees with itself", INF, INF, none, true},
      {"an infinity never with the largest float, one ULP away", INF, MAX, wide, false},
      {"nor with the other infinity", INF, -INF, wide, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(co2dta::findings::valuesAgree(c.a, c.b, c.tolerance), c.agree) << c.name;
  }
}

// The order of the decisions shows in the mixed pairs: an infinity against a NaN counts as a NaN
// against a value, not as infinite. A signed zero needs zeros on both sides, so 0 against TINY is
// an ordinary number.
TEST(DifferenceKind, SortsDifferencesThatHaveNoNumericSize) {
  EXPECT_EQ(co2dta::findings::differenceKind(1.0F, 2.0F), DifferenceKind::NUMBER);
  EXPECT_EQ(co2dta::findings::differenceKind(0.0F, TINY), DifferenceKind::NUMBER);
  EXPECT_EQ(co2dta::findings::differenceKind(-0.0F, 0.0F), DifferenceKind::SIGNED_ZERO);
  EXPECT_EQ(co2dta::findings::differenceKind(QUIET_NAN, OTHER_NAN), DifferenceKind::NAN_PAYLOAD);
  EXPECT_EQ(co2dta::findings::differenceKind(1.0F, QUIET_NAN), DifferenceKind::NAN_AGAINST_VALUE);
  EXPECT_EQ(co2dta::findings::differenceKind(INF, QUIET_NAN), DifferenceKind::NAN_AGAINST_VALUE);
  EXPECT_EQ(co2dta::findings::differenceKind(MAX, INF), DifferenceKind::INFINITE);
  EXPECT_EQ(co2dta::findings::differenceKind(-INF, INF), DifferenceKind::INFINITE);
}

TEST(CompareTable, CountsEachKindAndFindsTheLargestFirstInStorageOrder) {
  const co2dta::TableInfo& table = co2dta::CO2_TABLES[0];  // TabA1, 39 values
  // All pairs start equal, so the eight positions changed below are the only ones that can differ.
  std::vector<float> a(39, 100.0F);
  std::vector<float> b = a;
  b[4] = 103.0F;   // 3 apart
  b[9] = 96.0F;    // 4 apart, the largest absolute difference
  b[20] = 104.0F;  // 4 apart as well, later
  a[30] = 1.0F;    // the largest relative difference: 1 against 2
  b[30] = 2.0F;
  a[31] = 0.0F;  // -0 against +0: no numeric size
  b[31] = -0.0F;
  b[33] = QUIET_NAN;  // a NaN against a number
  a[35] = QUIET_NAN;  // NaNs of different bits
  b[35] = OTHER_NAN;
  b[37] = INF;

  // Without a tolerance any difference in bits counts, so bitsDiffering and differing are the same
  // here. The last argument asks for the list of differing offsets.
  const co2dta::findings::TableComparison result = co2dta::findings::compareTable(table, a, b, Tolerance{}, true);
  EXPECT_EQ(result.bitsDiffering, 8);
  EXPECT_EQ(result.differing, 8);
  EXPECT_EQ(result.differingOffsets, (std::vector<std::size_t>{4, 9, 20, 30, 31, 33, 35, 37}));
  const co2dta::findings::NumberStatistics& numbers = result.numbers;
  // Only offsets 4, 9, 20 and 30 have numbers on both sides that differ in value. The zeros, NaNs
  // and the infinity are counted by kind and kept out of the amounts.
  EXPECT_EQ(numbers.count, 4);
  EXPECT_EQ(numbers.absolute.amount, 4.0);
  // Offsets 9 and 20 are both 4 apart; on a tie the first in storage order is kept.
  EXPECT_EQ(numbers.absolute.offset, 9U);
  EXPECT_EQ(numbers.relative.amount, 0.5);
  EXPECT_EQ(numbers.relative.offset, 30U);
  // 96 and 100 are 4 * 2^17 floats apart, 1 and 2 a whole binade: 2^23.
  EXPECT_EQ(numbers.ulps.amount, double{1U << 23U});
  EXPECT_EQ(numbers.ulps.offset, 30U);
  // The squares of 3, 4, 4 and 1 add up to 42, which is divided by the 4 numbers counted and not
  // by the 39 values of the table.
  EXPECT_DOUBLE_EQ(numbers.rootMeanSquare, std::sqrt((9.0 + 16.0 + 16.0 + 1.0) / 4.0));
  EXPECT_EQ(result.kind(DifferenceKind::NUMBER).count, 4);
  EXPECT_EQ(result.kind(DifferenceKind::NUMBER).first, 4U);
  for (const auto& [kind, offset] :
       {std::pair{DifferenceKind::SIGNED_ZERO, 31U}, std::pair{DifferenceKind::NAN_AGAINST_VALUE, 33U},
        std::pair{DifferenceKind::NAN_PAYLOAD, 35U}, std::pair{DifferenceKind::INFINITE, 37U}}) {
    EXPECT_EQ(result.kind(kind).count, 1);
    EXPECT_EQ(result.kind(kind).first, offset);
  }

  // Under a tolerance the values within it agree but still differ in bits,
  // and the statistics cover only the values that do not agree.
  const Tolerance tolerance{true, 3.0, 0, 0, true};
  const co2dta::findings::TableComparison within = co2dta::findings::compareTable(table, a, b, tolerance, false);
  EXPECT_EQ(within.bitsDiffering, 8);
  EXPECT_EQ(within.differing, 4);  // 96, 104, the NaN against 100 and the infinity
  // With false as the last argument the values are counted but their offsets are not collected.
  EXPECT_TRUE(within.differingOffsets.empty());
  EXPECT_EQ(within.numbers.count, 2);
  // Offsets 9 and 20 are left. Relative to the larger magnitude they are 4 / 100 = 0.04 and 4 /
  // 104, about 0.038, so 9 leads. Offset 30, the largest before, is only 1 apart and now agrees.
  EXPECT_EQ(within.numbers.relative.offset, 9U);
  EXPECT_EQ(within.kind(DifferenceKind::SIGNED_ZERO).count, 0);
  EXPECT_EQ(within.kind(DifferenceKind::NAN_PAYLOAD).count, 0);
}

TEST(CompareTables, ATransposedMatrixDiffersOffItsDiagonalWithTheLargestAtTheCorner) {
  co2dta::Co2TableSet a{};
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    std::span<float> values = co2dta::tableValues(a, table);
    // The value names its own place: the record number times 10000 plus the offset, which runs to
    // 1520 in a 39 by 39 matrix. A value read from a wrong element or a wrong table therefore
    // shows as a difference.
    for (std::size_t p = 0; p < values.size(); ++p) values[p] = static_cast<float>(10000 * table.record + p);
  }
  co2dta::Co2TableSet b = a;
  for (int i = 1; i <= co2dta::NA; ++i) {
    // The source is a and not b, since transposing b in place would read elements already
    // overwritten.
    for (int j = 1; j <= co2dta::NA; ++j) b.TabC[3](i, j) = a.TabC[3](j, i);
  }
  const co2dta::findings::SetComparison result = co2dta::findings::compareTables(a, b, Tolerance{}, false);
  // The count has to hold before tables[10] is read.
  ASSERT_EQ(result.tables.size(), 26U);
  EXPECT_EQ(result.identicalTables(), 25);
  EXPECT_EQ(result.differingTables(), 1);
  EXPECT_FALSE(result.identical());
  const co2dta::findings::TableComparison& tabC3 = result.tables[10];
  EXPECT_EQ(tabC3.table.name(), "TabC[3]");
  // The transposition leaves the 39 diagonal elements where they are, so 39 * 39 - 39 = 39 * 38
  // elements change.
  EXPECT_EQ(tabC3.differing, 39 * 38);
  // Element (i,j) holds its offset, so b - a is 38 (j - i): largest at (39,1)
  // and at (1,39), and (39,1) comes first.
  EXPECT_EQ(tabC3.numbers.absolute.amount, 38.0 * 38.0);
  EXPECT_EQ(co2dta::findings::elementIndices(tabC3.table, tabC3.numbers.absolute.offset), (std::pair{39, 1}));
  // Indices are 1-based and the first one runs fastest. Offsets 0 to 38 are the first column, so
  // offset 39 is the top of the second.
  EXPECT_EQ(co2dta::findings::elementIndices(tabC3.table, 39), (std::pair{1, 2}));
  EXPECT_TRUE(co2dta::findings::compareTables(a, a, Tolerance{}, false).identical());
}

using co2dta::findings::Allowance;
using co2dta::findings::TableRule;

const co2dta::TableInfo& TABLE = co2dta::CO2_TABLES[0];  // TabA1, 39 values

// Both sides have as many values as TABLE and agree throughout; a test overwrites only the
// positions it is about.
struct Pairs {
  std::vector<float> a = std::vector<float>(39, 1.0F);
  std::vector<float> b = std::vector<float>(39, 1.0F);
};

co2dta::findings::TableComparison compare(const Pairs& pairs, const TableRule& rule) {
  return co2dta::findings::compareTable(TABLE, pairs.a, pairs.b, rule, false);
}

TableRule ruleOf(Tolerance tolerance, std::int64_t allowed = 0) {
  // Marks the tolerance as given even when every amount is 0, so ruleOf({}) already lets -0 and +0
  // agree, unlike a default TableRule.
  tolerance.given = true;
  return {tolerance, Allowance{allowed, std::nullopt}};
}

// Pairs of mixed magnitudes and signs, with what no tolerance passes.
Pairs mixedPairs(bool withNan) {
  Pairs pairs;
  const float values[] = {1e-30F, 3.0F, 1e6F, -2.5e-3F, 123.456F, -7e20F, 0.1F};
  for (std::size_t v = 0; v < std::size(values); ++v) {
    pairs.a[v] = values[v];
    // The relative difference grows from 1e-5 to 7e-5 along the list, so the last pair is the
    // worst by relative size. The worst by absolute size is -7e20 with about 7e20 * 6e-5 = 4.2e16.
    // The three tolerances thus cannot all be read off one pair.
    pairs.b[v] = values[v] * (1.0F + 1e-5F * static_cast<float>(v + 1));
  }
  pairs.a[10] = 0.0F;
  pairs.b[10] = -0.0F;
  pairs.b[11] = up(pairs.a[11], 1);
  if (withNan) {
    pairs.b[20] = QUIET_NAN;
  }
  return pairs;
}

TEST(Suggestion, EachToleranceAloneIsExactAtItsBoundaryWithAndWithoutAnAllowance) {
  const Pairs pairs = mixedPairs(false);
  // An allowance lets that many of the worst values through, so the suggestion has to drop to the
  // next one. With 1 allowed, the absolute amount falls from about 4.2e16 to about 30, the
  // difference of the pair at 1e6.
  for (const std::int64_t allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    const co2dta::findings::Suggestion suggestion = compare(pairs, ruleOf({}, allowed)).suggestion;
    ASSERT_TRUE(suggestion.passes);
    // Some number beyond the allowance has to differ, or there would be no smaller tolerance to
    // try; ulps - 1 below would also wrap around at 0.
    ASSERT_GT(suggestion.absolute, 0);
    // Each tolerance sets a single amount and leaves the others at 0, so it has to pass by itself.
    // The ones named below are the next smaller representable amount and have to fail.
    const Tolerance atAbs{.absolute = suggestion.absolute};
    const Tolerance belowAbs{.absolute = std::nextafter(suggestion.absolute, 0.0)};
    const Tolerance atRel{.relative = suggestion.relative};
    const Tolerance belowRel{.relative = std::nextafter(suggestion.relative, 0.0)};
    const Tolerance atUlp{.ulps = suggestion.ulps};
    const Tolerance belowUlp{.ulps = suggestion.ulps - 1};
    for (const Tolerance& passing : {atAbs, atRel, atUlp}) {
      EXPECT_FALSE(compare(pairs, ruleOf(passing, allowed)).differs());
    }
    for (const Tolerance& failing : {belowAbs, belowRel, belowUlp}) {
      EXPECT_TRUE(compare(pairs, ruleOf(failing, allowed)).differs());
    }
  }
}

TEST(Suggestion, NoToleranceMakesANanAgainstANumberAgreeUnlessItIsAllowed) {
  const Pairs pairs = mixedPairs(true);
  const co2dta::findings::Suggestion none = compare(pairs, ruleOf({})).suggestion;
  EXPECT_FALSE(none.passes);
  // The one value that no amount can bring into agreement, the NaN at offset 20.
  EXPECT_EQ(none.withoutTolerance, 1);
  const co2dta::findings::Suggestion allowed = compare(pairs, ruleOf({}, 1)).suggestion;
  EXPECT_TRUE(allowed.passes);
  // The allowance of 1 is used up by the NaN, so the numbers get none of it and need the same
  // absolute amount as without the NaN and without an allowance.
  EXPECT_EQ(allowed.absolute, compare(mixedPairs(false), ruleOf({})).suggestion.absolute);

  Pairs zeros;
  zeros.a[4] = 0.0F;
  zeros.b[4] = -0.0F;
  const co2dta::findings::Suggestion any = compare(zeros, ruleOf({})).suggestion;
  // A given tolerance of 0 is enough for signed zeros, so the suggestion is 0 and still passes.
  EXPECT_TRUE(any.passes);
  EXPECT_EQ(any.absolute, 0.0);
  EXPECT_EQ(any.ulps, 0U);
  EXPECT_FALSE(compare(zeros, ruleOf({})).differs());
}

TEST(UlpHistogram, BinsByPowersOfTwoAndCountsEveryDifferingValueOnce) {
  Pairs pairs;
  // The values sit on both edges of the bins: 2 and 3 fill one bin, 4 and 7 the next, and 8 opens
  // another.
  const int distances[] = {1, 2, 3, 4, 7, 8, 1000};
  for (std::size_t d = 0; d < std::size(distances); ++d) pairs.b[d] = up(1.0F, distances[d]);
  pairs.a[10] = 0.0F;
  pairs.b[10] = -0.0F;
  pairs.b[11] = QUIET_NAN;
  pairs.b[12] = INF;
  // The empty rule gives no tolerance, so the signed zero differs and lands in bin 0 with distance
  // 0.
  const co2dta::findings::TableComparison table = compare(pairs, {});
  const co2dta::findings::UlpHistogram& histogram = table.distribution.histogram;
  // Bin 0 is for distance 0, and bin k covers 2^(k-1) to 2^k - 1. Distance 1000 falls into bin 10,
  // from 512 to 1023, and the empty bins before it are kept as zeros.
  EXPECT_EQ(histogram.bins, (std::vector<std::int64_t>{1, 1, 2, 2, 1, 0, 0, 0, 0, 0, 1}));
  // The NaN and the infinity. An infinity does have a ULP distance in ulpDistance, but the
  // histogram counts it as having none.
  EXPECT_EQ(histogram.withoutDistance, 2);
  std::int64_t sum = histogram.withoutDistance;
  for (const std::int64_t count : histogram.bins) sum += count;
  EXPECT_EQ(sum, table.differing);
  EXPECT_EQ(co2dta::findings::UlpHistogram::binRange(0), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(co2dta::findings::UlpHistogram::binRange(10), (std::pair<std::uint64_t, std::uint64_t>{512, 1023}));
  // The median of the 8 values with a distance: between the 4th and 5th smallest differences.
  const double ulp = std::nextafter(1.0F, 2.0F) - 1.0F;
  // In order the distances are 0, 1, 2, 3, 4, 7, 8 and 1000, with the signed zero as 0, so the
  // median lies halfway between 3 and 4.
  EXPECT_EQ(table.distribution.medianAbsolute, 3.5 * ulp);
  // Digits of agreement are the negative decimal logarithm of the relative difference. 1000 ULPs
  // at 1 are about 1.19e-4, which gives about 3.92 digits.
  EXPECT_EQ(table.distribution.worstDigits, -std::log10(1000 * ulp / (1 + 1000 * ulp)));
  // -0 against +0 agrees to a float's precision.
  EXPECT_GT(table.distribution.averageDigits, 5.0);
}

TEST(Allowance, APercentageAllowsTheLargestCountItCovers) {
  struct Case {
    double percent;
    std::int64_t size;
    std::int64_t allowed;
  };
  // The share is rounded down: 7.7 % of 39 is 3.003 and allows 3, while 7.6 % is 2.964 and allows
  // 2. Shares that come out whole, such as 10 % of 30, must not lose one to floating-point
  // rounding.
  const Case cases[] = {{0, 39, 0},  {100, 39, 39}, {7.7, 39, 3}, {7.6, 39, 2},
                        {10, 30, 3}, {2.5, 40, 1},  {1, 1521, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ((Allowance{0, c.percent}.valuesAllowed(c.size)), c.allowed);
  }
  // Without a percentage the count holds as given, whatever the size of the table.
  EXPECT_EQ((Allowance{4, std::nullopt}.valuesAllowed(39)), 4);
}

TEST(CompareTable, StatisticsLeaveOutWhatIsNotFiniteAndCountSignsAndZerosOfEveryPair) {
  const co2dta::TableInfo& table = co2dta::CO2_TABLES[0];  // TabA1, 39 values
  std::vector<float> a(39, 1.0e7F);
  std::vector<float> b = a;
  // 1e7 is below 2^24, so a float holds 1e7 + 4 exactly and the expected sums need no rounding
  // allowance for it.
  a[0] = 1.0e7F + 4;  // A: 38 values of 1e7 and one of 1e7 + 4 besides a NaN
  a[1] = QUIET_NAN;
  b[2] = -1.0e7F;  // opposite signs
  b[3] = -INF;     // opposite signs too, and A - B not finite
  a[4] = 0.0F;     // zero in A only
  b[5] = -0.0F;    // zero in B only
  a[6] = -0.0F;    // zero on both sides: no count
  b[6] = 0.0F;
  b[7] = QUIET_NAN;  // a NaN against 1e7 neither changes sign nor is zero
  a[8] = 0.0F;       // a zero against a NaN is a zero on one side
  b[8] = QUIET_NAN;

  const co2dta::findings::TableStatistics statistics =
      co2dta::findings::compareTable(table, a, b, Tolerance{}, false).statistics;
  EXPECT_EQ(statistics.a.count, 38);
  EXPECT_EQ(statistics.a.notFinite, 1);
  EXPECT_EQ(statistics.a.minimum, 0.0);
  EXPECT_EQ(statistics.a.maximum, 1.0e7 + 4);
  // The two NaNs and the infinity are left out, which is also why the minimum is -1e7 and not
  // -INF.
  EXPECT_EQ(statistics.b.count, 36);
  EXPECT_EQ(statistics.b.notFinite, 3);
  EXPECT_EQ(statistics.b.minimum, -1.0e7);
  EXPECT_EQ(statistics.difference.count, 35);  // less the NaNs of either side and the infinity
  EXPECT_EQ(statistics.difference.notFinite, 4);
  // The differences: 4, 2e7, -1e7 (index 4), 1e7 (index 5), 0 elsewhere.
  EXPECT_DOUBLE_EQ(statistics.difference.mean, (4 + 2e7) / 35);
  const double mean = (4 + 2e7) / 35;
  // The four differences other than 0 are written out, and the remaining 31 of the 35 each add the
  // square of the mean. The sum is divided by 35 and not by 34, so this is the deviation of the
  // whole set, not a sample estimate.
  const double squares = (4 - mean) * (4 - mean) + (2e7 - mean) * (2e7 - mean) + (-1e7 - mean) * (-1e7 - mean) +
                         (1e7 - mean) * (1e7 - mean) + 31 * mean * mean;
  EXPECT_DOUBLE_EQ(statistics.difference.standardDeviation, std::sqrt(squares / 35));
  // Indices 2 and 3. The infinity counts here although the moments leave it out.
  EXPECT_EQ(statistics.signChanges, 2);
  EXPECT_EQ(statistics.zerosOnlyInA, 2);
  EXPECT_EQ(statistics.zerosOnlyInB, 1);

  // Nothing finite: every moment 0.
  const std::vector<float> nans(39, QUIET_NAN);
  const co2dta::findings::Moments none =
      co2dta::findings::compareTable(table, nans, b, Tolerance{}, false).statistics.a;
  // With no finite value the count is 0, and the moments have to be set to 0 instead of being
  // divided by it.
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.notFinite, 39);
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.standardDeviation, 0.0);
}

TEST(CapListed, KeepsTheFirstOfEachTableAndOfAllAndCountsTheRest) {
  co2dta::Co2TableSet a{};
  co2dta::Co2TableSet b{};
  b.TabA1(1) = 1;  // TabA1: 3 differing values
  b.TabA1(2) = 1;
  b.TabA1(3) = 1;
  b.TabA2(6) = 1;    // TabA2: 1
  b.TabE[6](1) = 1;  // TabE[6]: 2
  b.TabE[6](2) = 1;
  struct Case {
    std::size_t perTable;
    std::size_t inAll;
    std::vector<std::size_t> listed;  // of TabA1, TabA2, TabE[6]
    std::vector<std::int64_t> unlisted;
  };
  // The limit over all is spent in table order. With 2 per table and 3 in all, TabA1 takes 2 and
  // TabA2 takes 1, so TabE[6] lists none and reports both of its values as unlisted.
  const Case cases[] = {
      {2, 100, {2, 1, 2}, {1, 0, 0}},
      {2, 3, {2, 1, 0}, {1, 0, 2}},
      {0, 100, {0, 0, 0}, {3, 1, 2}},
      {100, 100, {3, 1, 2}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // capListed shortens the lists in place, so each case needs a fresh comparison, made with true
    // so that there are offsets to cut.
    co2dta::findings::SetComparison comparison = co2dta::findings::compareTables(a, b, Tolerance{}, true);
    co2dta::findings::capListed(comparison, c.perTable, c.inAll);
    const co2dta::findings::TableComparison* tables[] = {&comparison.tables[0], &comparison.tables[1],
                                                         &comparison.tables[25]};
    for (std::size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(tables[t]->differingOffsets.size(), c.listed[t]) << c.perTable << ' ' << c.inAll << ' ' << t;
      EXPECT_EQ(tables[t]->unlisted, c.unlisted[t]) << c.perTable << ' ' << c.inAll << ' ' << t;
    }
  }
  co2dta::findings::SetComparison comparison = co2dta::findings::compareTables(a, b, Tolerance{}, true);
  co2dta::findings::capListed(comparison, 1, 100);
  // The offset kept is the first in storage order.
  EXPECT_EQ(comparison.tables[0].differingOffsets, std::vector<std::size_t>{0});
}

}  // namespace
