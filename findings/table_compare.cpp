/*
 * Compares tables of floats value by value. compareTables takes each table of two sets through
 * compareTable, which skips pairs with the same bits, classes the rest by differenceKind and tests
 * them with valuesAgree. Suggested tolerances come from pairs whose bits differ, whether or not
 * they agree, while the distribution and number statistics take only pairs that disagree under the
 * rule. The loop gathers sums and lists that become averages, a median and a suggestion only after
 * it ends. capListed then trims the offsets listed in a finished comparison.
 */
#include "findings/table_compare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace co2dta::findings {
namespace {

constexpr std::uint32_t SIGN_BIT = 0x8000'0000U;

// The float's place on a line of integers that follows the order of the
// values: negative values mirrored below zero, so that -0 and +0 meet at 0
// and neighbouring floats are 1 apart, across zero too.
std::int64_t orderedKey(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  // Without the sign bit, a float's bits read as an integer grow with its magnitude: 1.0F gives
  // 1065353216 and the next float up 1065353217.
  const auto magnitude = static_cast<std::int64_t>(bits & ~SIGN_BIT);
  return (bits & SIGN_BIT) != 0 ? -magnitude : magnitude;
}

// Unlike ==, this tells -0 from +0 and finds a NaN equal to one with the same bits.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Subtracting in double keeps the difference of two finite floats from overflowing.
double absoluteDifference(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)); }

double largerMagnitude(float a, float b) {
  return std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
}

// The strict > keeps the earliest offset on a tie; first makes the opening pair count whatever
// largest holds.
void keepLargest(Largest& largest, double amount, std::size_t offset, bool first) {
  if (first || amount > largest.amount) {
    largest = {amount, offset};
  }
}

// The smallest relative tolerance under which |a - b| <= REL * max(|a|, |b|)
// holds as computed, the product rounded: the quotient, moved to the
// boundary one representable double at a time.
double smallestRelative(double difference, double larger) {
  // Needs larger above zero. compareTable calls this only for NUMBER pairs, which are finite and
  // not both zero.
  double relative = difference / larger;
  // Rounding can leave the quotient just short, so it is raised until the product reaches the
  // difference.
  while (relative * larger < difference) {
    relative = std::nextafter(relative, HUGE_VAL);
  }
  // Several neighbouring doubles can round to a product that still passes; this walks down to the
  // lowest of them.
  for (double below = std::nextafter(relative, 0.0); below * larger >= difference; below = std::nextafter(below, 0.0)) {
    relative = below;
  }
  return relative;
}

// The tolerance each pair whose bits differ needs to agree, each measure alone.
struct Needs {
  // The three lists gain one entry per NUMBER pair, so their sizes stay equal. smallestPassing
  // reorders each on its own, after which the same index no longer means the same pair.
  std::vector<double> absolute;
  std::vector<double> relative;
  std::vector<std::uint64_t> ulps;
  // Pairs no finite tolerance brings together: an infinity, a NaN against a value, or two NaNs
  // whose payloads are not ignored.
  std::int64_t withoutTolerance = 0;
};

// The smallest tolerance under which at most `beyond` of the needs exceed it.
template <typename T>
T smallestPassing(std::vector<T>& needs, std::size_t beyond) {
  // When no more pairs need a tolerance than may fail, zero is enough.
  if (needs.size() <= beyond) {
    return T{};
  }
  const auto kth = needs.begin() + static_cast<std::ptrdiff_t>(beyond);
  // Needs of 5, 1, 9 and 4 with beyond 2 put 4 at index 2 in descending order: a tolerance of 4
  // leaves only 9 and 5 above it.
  std::nth_element(needs.begin(), kth, needs.end(), std::greater<>());
  return *kth;
}

Suggestion suggest(Needs& needs, std::int64_t allowed) {
  Suggestion suggestion;
  suggestion.withoutTolerance = needs.withoutTolerance;
  suggestion.allowed = allowed;
  // Pairs beyond any tolerance use up the allowance first. Returning here also keeps the
  // subtraction below from going negative before its cast to an unsigned type.
  if (needs.withoutTolerance > allowed) {
    suggestion.passes = false;
    return suggestion;
  }
  const auto beyond = static_cast<std::size_t>(allowed - needs.withoutTolerance);
  suggestion.absolute = smallestPassing(needs.absolute, beyond);
  suggestion.relative = smallestPassing(needs.relative, beyond);
  suggestion.ulps = smallestPassing(needs.ulps, beyond);
  return suggestion;
}

// 1000 against 999 differs by 0.001 of the larger, which gives 3 digits. -0 against +0 takes the
// full count, as log10(0) is not finite, and opposite signs, with a relative difference above 1,
// clamp to 0.
double digitsMatching(float a, float b) {
  const double relative = relativeDifference(a, b);
  return relative == 0 ? FLOAT_DECIMAL_DIGITS : std::clamp(-std::log10(relative), 0.0, FLOAT_DECIMAL_DIGITS);
}

// Sorts the caller's vector in place. The values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
double median(std::vector<double>& values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Adds one value that does not agree to the distribution.
void addToDistribution(Distribution& distribution, std::vector<double>& absolute, float a, float b,
                       DifferenceKind kind) {
  // A NaN has no ULP distance and an infinity no finite difference, so these are tallied apart and
  // stay out of count, digits and median. This also guarantees that ulpDistance has a value below.
  if (kind == DifferenceKind::NAN_PAYLOAD || kind == DifferenceKind::NAN_AGAINST_VALUE ||
      kind == DifferenceKind::INFINITE) {
    ++distribution.histogram.withoutDistance;
    return;
  }
  const std::uint64_t distance = *ulpDistance(a, b);
  // Must match binRange: a distance of 5 has bit width 3 and goes to bin 3, which covers 4 to 7.
  // -0 against +0 goes to bin 0.
  const auto bin = static_cast<std::size_t>(std::bit_width(distance));
  std::vector<std::int64_t>& bins = distribution.histogram.bins;
  if (bins.size() <= bin) {
    bins.resize(bin + 1);
  }
  ++bins[bin];
  absolute.push_back(absoluteDifference(a, b));
  const double digits = digitsMatching(a, b);
  // Holds a sum until compareTable divides it by count.
  distribution.averageDigits += digits;
  distribution.worstDigits = distribution.count++ == 0 ? digits : std::min(distribution.worstDigits, digits);
}

// A sum in double with Neumaier's compensation: the rounding error of each
// addition kept and added back at the end.
class CompensatedSum {
 public:
  void add(double value) {
    const double total = sum_ + value;
    // The rounding loss is recovered from the smaller operand, hence the choice. Adding 1e16, 1
    // and -1e16 leaves sum_ at 0 and compensation_ at 1, so value() gives 1.
    compensation_ += std::fabs(sum_) >= std::fabs(value) ? (sum_ - total) + value : (value - total) + sum_;
    sum_ = total;
  }
  [[nodiscard]] double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0;
  double compensation_ = 0;
};

// The moments of the values valueAt(0 .. size-1) gives, in two passes: the
// mean first, then the squared deviations from it.
template <typename ValueAt>
Moments momentsOf(std::size_t size, ValueAt valueAt) {
  // valueAt is called twice for each index and must give the same value both times. Values that
  // are not finite are counted in the first pass and skipped in both, so count fits both
  // divisions.
  Moments moments;
  CompensatedSum sum;
  for (std::size_t n = 0; n < size; ++n) {
    const double value = valueAt(n);
    if (!std::isfinite(value)) {
      ++moments.notFinite;
      continue;
    }
    // The first finite value sets both extremes, so the starting values of the struct never take
    // part.
    moments.minimum = moments.count == 0 ? value : std::min(moments.minimum, value);
    moments.maximum = moments.count == 0 ? value : std::max(moments.maximum, value);
    ++moments.count;
    sum.add(value);
  }
  if (moments.count == 0) {
    return moments;
  }
  const auto count = static_cast<double>(moments.count);
  moments.mean = sum.value() / count;
  CompensatedSum squares;
  for (std::size_t n = 0; n < size; ++n) {
    const double value = valueAt(n);
    if (std::isfinite(value)) {
      squares.add((value - moments.mean) * (value - moments.mean));
    }
  }
  // Divides by count, not count - 1, so this is the deviation of the whole population.
  moments.standardDeviation = std::sqrt(squares.value() / count);
  return moments;
}

TableStatistics statisticsOf(std::span<const float> a, std::span<const float> b) {
  TableStatistics statistics;
  const std::size_t size = std::min(a.size(), b.size());
  statistics.a = momentsOf(size, [&](std::size_t n) { return static_cast<double>(a[n]); });
  statistics.b = momentsOf(size, [&](std::size_t n) { return static_cast<double>(b[n]); });
  statistics.difference = momentsOf(size, [&](std::size_t n) {
    const double x = a[n];
    const double y = b[n];
    // HUGE_VAL marks a pair with a side that is not finite, which momentsOf then counts in
    // notFinite instead of averaging.
    return std::isfinite(x) && std::isfinite(y) ? x - y : HUGE_VAL;
  });
  for (std::size_t n = 0; n < size; ++n) {
    const float x = a[n];
    const float y = b[n];
    // A zero on either side is no sign change.
    if ((x < 0 && y > 0) || (x > 0 && y < 0)) {
      ++statistics.signChanges;
    }
    if (x == 0 && y != 0) {
      ++statistics.zerosOnlyInA;
    } else if (x != 0 && y == 0) {
      ++statistics.zerosOnlyInB;
    }
  }
  return statistics;
}

}  // namespace

std::optional<std::uint64_t> ulpDistance(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::nullopt;
  }
  const std::int64_t distance = signedUlpDistance(a, b);
  return static_cast<std::uint64_t>(distance < 0 ? -distance : distance);
}

// Positive when a lies above b. It does not test for NaN, whose key has no meaning as a distance;
// ulpDistance does so before calling.
std::int64_t signedUlpDistance(float a, float b) { return orderedKey(a) - orderedKey(b); }

double relativeDifference(float a, float b) {
  const double larger = largerMagnitude(a, b);
  // Two zeros would otherwise divide 0 by 0.
  return larger == 0 ? 0 : absoluteDifference(a, b) / larger;
}

// Identical bits agree even for NaN and infinity. Finite pairs pass either by the absolute and
// relative bounds added together or by the ULP count. With a tolerance given but all zeros, -0 and
// +0 still agree, since their difference is 0.
bool valuesAgree(float a, float b, const Tolerance& tolerance) {
  if (sameBits(a, b)) {
    return true;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && tolerance.ignoreNanPayload;
  }
  if (std::isinf(a) || std::isinf(b) || !tolerance.given) {
    return false;
  }
  if (absoluteDifference(a, b) <= tolerance.absolute + tolerance.relative * largerMagnitude(a, b)) {
    return true;
  }
  return *ulpDistance(a, b) <= tolerance.ulps;
}

std::int64_t Allowance::valuesAllowed(std::int64_t size) const {
  if (!percent) {
    return count;
  }
  // The division can round across a whole number, so the loops settle on the largest count whose
  // hundredfold is at most share. 2.5 percent of 1000 gives a share of 2500 and 25 values.
  const double share = *percent * static_cast<double>(size);
  auto values = static_cast<std::int64_t>(share / 100);
  while (static_cast<double>(values + 1) * 100 <= share) {
    ++values;
  }
  while (values > 0 && static_cast<double>(values) * 100 > share) {
    --values;
  }
  return values;
}

std::pair<std::uint64_t, std::uint64_t> UlpHistogram::binRange(std::size_t k) {
  if (k == 0) {
    return {0, 0};
  }
  // Bin 3 starts at 1 << 2 = 4 and ends at 7; each bin is twice as wide as the one before, from
  // bin 2 on.
  const std::uint64_t low = std::uint64_t{1} << (k - 1);
  return {low, 2 * low - 1};
}

Suggestion Suggestion::combined(const Suggestion& other) const {
  // The larger tolerance serves both sides, while the counts add up.
  return {passes && other.passes,     std::max(absolute, other.absolute),        std::max(relative, other.relative),
          std::max(ulps, other.ulps), withoutTolerance + other.withoutTolerance, allowed + other.allowed};
}

// NaN is tested first, so a NaN against an infinity is NAN_AGAINST_VALUE. SIGNED_ZERO relies on
// the caller having dropped pairs with equal bits.
DifferenceKind differenceKind(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) {
    return DifferenceKind::NAN_PAYLOAD;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return DifferenceKind::NAN_AGAINST_VALUE;
  }
  if (std::isinf(a) || std::isinf(b)) {
    return DifferenceKind::INFINITE;
  }
  if (a == 0 && b == 0) {
    return DifferenceKind::SIGNED_ZERO;
  }
  return DifferenceKind::NUMBER;
}

TableComparison compareTable(const co2dta::TableInfo& table, std::span<const float> a, std::span<const float> b,
                             const Tolerance& tolerance, bool listOffsets) {
  return compareTable(table, a, b, TableRule{tolerance, {}}, listOffsets);
}

TableComparison compareTable(const co2dta::TableInfo& table, std::span<const float> a, std::span<const float> b,
                             const TableRule& rule, bool listOffsets) {
  const Tolerance& tolerance = rule.tolerance;
  // Under which pairs agree whatever the size of the tolerance.
  const Tolerance anyTolerance{true, 0, 0, 0, tolerance.ignoreNanPayload};
  TableComparison comparison;
  comparison.table = table;
  comparison.allowed = rule.allowance.valuesAllowed(table.size());
  Needs needs;
  std::vector<double> absoluteDifferences;
  double sumOfSquares = 0;
  NumberStatistics& numbers = comparison.numbers;
  const std::size_t size = std::min(a.size(), b.size());
  for (std::size_t offset = 0; offset < size; ++offset) {
    const float x = a[offset];
    const float y = b[offset];
    if (sameBits(x, y)) {
      continue;
    }
    ++comparison.bitsDiffering;
    const DifferenceKind kind = differenceKind(x, y);
    // Gathered before the rule's own test, so that the suggestion does not depend on how large the
    // given tolerance is.
    if (kind == DifferenceKind::NUMBER) {
      const double difference = absoluteDifference(x, y);
      needs.absolute.push_back(difference);
      needs.relative.push_back(smallestRelative(difference, largerMagnitude(x, y)));
      needs.ulps.push_back(*ulpDistance(x, y));
    } else if (!valuesAgree(x, y, anyTolerance)) {
      ++needs.withoutTolerance;
    }
    if (valuesAgree(x, y, tolerance)) {
      continue;
    }
    ++comparison.differing;
    if (listOffsets) {
      comparison.differingOffsets.push_back(offset);
    }
    addToDistribution(comparison.distribution, absoluteDifferences, x, y, kind);
    KindCount& count = comparison.kinds[static_cast<std::size_t>(kind)];
    if (count.count++ == 0) {
      count.first = offset;
    }
    if (kind != DifferenceKind::NUMBER) {
      continue;
    }
    const bool first = numbers.count++ == 0;
    const double difference = absoluteDifference(x, y);
    keepLargest(numbers.absolute, difference, offset, first);
    keepLargest(numbers.relative, relativeDifference(x, y), offset, first);
    keepLargest(numbers.ulps, static_cast<double>(*ulpDistance(x, y)), offset, first);
    sumOfSquares += difference * difference;
  }
  if (numbers.count > 0) {
    numbers.rootMeanSquare = std::sqrt(sumOfSquares / static_cast<double>(numbers.count));
  }
  Distribution& distribution = comparison.distribution;
  if (distribution.count > 0) {
    distribution.averageDigits /= static_cast<double>(distribution.count);
  }
  distribution.medianAbsolute = median(absoluteDifferences);
  comparison.suggestion = suggest(needs, comparison.allowed);
  comparison.statistics = statisticsOf(a, b);
  return comparison;
}

int SetComparison::identicalTables() const {
  return static_cast<int>(std::count_if(tables.begin(), tables.end(), [](const auto& t) { return t.identical(); }));
}

int SetComparison::differingTables() const {
  return static_cast<int>(std::count_if(tables.begin(), tables.end(), [](const auto& t) { return t.differs(); }));
}

bool SetComparison::identical() const { return identicalTables() == static_cast<int>(tables.size()); }

Suggestion SetComparison::suggestion() const {
  Suggestion all;
  for (const TableComparison& table : tables) {
    all = all.combined(table.suggestion);
  }
  return all;
}

SetComparison compareTables(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b, const Tolerance& tolerance,
                            bool listOffsets) {
  const std::vector<TableRule> rules(co2dta::CO2_TABLES.size(), TableRule{tolerance, {}});
  return compareTables(a, b, rules, listOffsets);
}

SetComparison compareTables(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b,
                            std::span<const TableRule> rules, bool listOffsets) {
  SetComparison comparison;
  comparison.tables.reserve(co2dta::CO2_TABLES.size());
  for (std::size_t t = 0; t < co2dta::CO2_TABLES.size(); ++t) {
    const co2dta::TableInfo& table = co2dta::CO2_TABLES[t];
    // rules is read by table index, so it needs an entry for each of CO2_TABLES, in the same
    // order.
    comparison.tables.push_back(
        compareTable(table, co2dta::tableValues(a, table), co2dta::tableValues(b, table), rules[t], listOffsets));
  }
  return comparison;
}

void capListed(SetComparison& comparison, std::size_t perTable, std::size_t inAll) {
  std::size_t room = inAll;
  for (TableComparison& table : comparison.tables) {
    std::vector<std::size_t>& offsets = table.differingOffsets;
    // Earlier tables use up the room first. With 10 per table and 15 in all, tables of 12 and 9
    // offsets keep 10 and 5, leaving 2 and 4 unlisted.
    const std::size_t kept = std::min({offsets.size(), perTable, room});
    table.unlisted += static_cast<std::int64_t>(offsets.size() - kept);
    offsets.resize(kept);
    room -= kept;
  }
}

std::pair<int, int> elementIndices(const co2dta::TableInfo& table, std::size_t offset) {
  // The first index varies fastest and both count from 1: with 3 rows, offset 7 is element (2, 3).
  const auto rows = static_cast<std::size_t>(table.rows);
  return {static_cast<int>(offset % rows) + 1, static_cast<int>(offset / rows) + 1};
}

}  // namespace co2dta::findings
