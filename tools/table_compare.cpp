/*
 * Compares two sets of tables float by float and counts, locates and measures the differences.
 * compareTables goes through the catalogue and compareTable through one table: equal bits are
 * passed over, valuesAgree applies the tolerance, and differenceKind sorts what is left. Only
 * differences between finite numbers that are not both zero enter the statistics.
 */
#include "tools/table_compare.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace co2dat {
namespace {

constexpr std::uint32_t SIGN_BIT = 0x8000'0000U;

// The float's place on a line of integers that follows the order of the
// values: negative values mirrored below zero, so that -0 and +0 meet at 0
// and neighbouring floats are 1 apart, across zero too.
std::int64_t orderedKey(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const auto magnitude = static_cast<std::int64_t>(bits & ~SIGN_BIT);
  return (bits & SIGN_BIT) != 0 ? -magnitude : magnitude;
}

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Taken in double, where two huge floats of opposite sign do not overflow.
double absoluteDifference(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)); }

double largerMagnitude(float a, float b) {
  return std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
}

// Only a strictly larger amount replaces the kept one, so a tie keeps the earliest offset.
void keepLargest(Largest& largest, double amount, std::size_t offset, bool first) {
  if (first || amount > largest.amount) {
    largest = {amount, offset};
  }
}

}  // namespace

std::optional<std::uint64_t> ulpDistance(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::nullopt;
  }
  const std::int64_t distance = signedUlpDistance(a, b);
  return static_cast<std::uint64_t>(distance < 0 ? -distance : distance);
}

std::int64_t signedUlpDistance(float a, float b) { return orderedKey(a) - orderedKey(b); }

// Divides by the larger magnitude, so the order of a and b does not matter: 2 and 3 give 1/3, 1
// and -1 give 2. Two zeros give 0 rather than 0/0.
double relativeDifference(float a, float b) {
  const double larger = largerMagnitude(a, b);
  return larger == 0 ? 0 : absoluteDifference(a, b) / larger;
}

bool valuesAgree(float a, float b, const Tolerance& tolerance) {
  if (sameBits(a, b)) {
    return true;
  }
  // Comes before the test of given, so ignoreNanPayload counts without a tolerance too.
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && tolerance.ignoreNanPayload;
  }
  // Equal infinities have returned above. The others must stop here, as orderedKey puts the
  // largest finite float only 1 ulp from infinity.
  if (std::isinf(a) || std::isinf(b) || !tolerance.given) {
    return false;
  }
  // Passing this test or the one in ulps is enough: 100 and 100.5 agree with relative 0.01, as 0.5
  // is below 1.005.
  if (absoluteDifference(a, b) <= tolerance.absolute + tolerance.relative * largerMagnitude(a, b)) {
    return true;
  }
  return *ulpDistance(a, b) <= tolerance.ulps;
}

// The order of the tests decides: a NaN against an infinity is NAN_AGAINST_VALUE, not INFINITE.
// The pair is expected to differ in its bits, which is not checked here.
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
  TableComparison comparison;
  comparison.table = table;
  double sumOfSquares = 0;
  NumberStatistics& numbers = comparison.numbers;
  const std::size_t size = std::min(a.size(), b.size());
  for (std::size_t offset = 0; offset < size; ++offset) {
    const float x = a[offset];
    const float y = b[offset];
    if (sameBits(x, y)) {
      continue;
    }
    // Counted before the tolerance, so bitsDiffering includes pairs that agree within it.
    ++comparison.bitsDiffering;
    if (valuesAgree(x, y, tolerance)) {
      continue;
    }
    ++comparison.differing;
    if (listOffsets) {
      comparison.differingOffsets.push_back(offset);
    }
    const DifferenceKind kind = differenceKind(x, y);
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
  // The mean is over the differing numbers, not the whole table: differences of 3 and 4 give
  // sqrt(25 / 2), about 3.54.
  if (numbers.count > 0) {
    numbers.rootMeanSquare = std::sqrt(sumOfSquares / static_cast<double>(numbers.count));
  }
  return comparison;
}

int SetComparison::identicalTables() const {
  return static_cast<int>(std::count_if(tables.begin(), tables.end(), [](const auto& t) { return t.identical(); }));
}

int SetComparison::differingTables() const {
  return static_cast<int>(std::count_if(tables.begin(), tables.end(), [](const auto& t) { return t.differs(); }));
}

bool SetComparison::identical() const { return identicalTables() == static_cast<int>(tables.size()); }

SetComparison compareTables(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b, const Tolerance& tolerance,
                            bool listOffsets) {
  SetComparison comparison;
  comparison.tables.reserve(co2dta::CO2_TABLES.size());
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    comparison.tables.push_back(
        compareTable(table, co2dta::tableValues(a, table), co2dta::tableValues(b, table), tolerance, listOffsets));
  }
  return comparison;
}

// Undoes a storage order in which the first index runs fastest: with 10 rows, offset 37 gives i =
// 7 + 1 = 8 and j = 3 + 1 = 4.
std::pair<int, int> elementIndices(const co2dta::TableInfo& table, std::size_t offset) {
  const auto rows = static_cast<std::size_t>(table.rows);
  return {static_cast<int>(offset % rows) + 1, static_cast<int>(offset / rows) + 1};
}

}  // namespace co2dat
