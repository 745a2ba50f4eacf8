// The comparison of two table sets value by value, for co2dat diff.
//
// Two values agree when their bits are equal. Under a tolerance they also
// agree when |a - b| <= absolute + relative * max(|a|, |b|), or when they are
// at most `ulps` representable floats apart. Whatever the tolerance, a NaN
// agrees only with a NaN of the same bits (or with any NaN when payloads are
// ignored), never with a number, and an infinity only with the same infinity.
// +0 and -0 differ in bits, so they agree only under a tolerance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"

namespace co2dta::findings {

struct Tolerance {
  // Whether any tolerance was given; without one, only equal bits agree.
  bool given = false;
  double absolute = 0;
  double relative = 0;
  std::uint64_t ulps = 0;
  // Whether two NaNs agree whatever their bits (payload and sign).
  bool ignoreNanPayload = false;
};

// The number of representable floats from a to b: the bits mapped onto one
// monotonic line of integers on which -0 and +0 are the same point. Nothing
// when either is a NaN.
std::optional<std::uint64_t> ulpDistance(float a, float b);

// The signed number of representable floats from b up to a on the same line,
// the infinities one step beyond the largest finite floats. Neither may be a NaN.
std::int64_t signedUlpDistance(float a, float b);

// |a - b| / max(|a|, |b|), computed in double; 0 when both are zero.
double relativeDifference(float a, float b);

// Whether the two values agree under the tolerance.
bool valuesAgree(float a, float b, const Tolerance& tolerance);

// How many values of a table may disagree before the table differs: a
// count, or a share of the table's size, the largest count whose share
// does not exceed it.
struct Allowance {
  std::int64_t count = 0;
  std::optional<double> percent;  // 0 to 100, in place of the count

  [[nodiscard]] std::int64_t valuesAllowed(std::int64_t size) const;
};

// What decides one table: the tolerance each value is held to, and the values allowed beyond it.
struct TableRule {
  Tolerance tolerance;
  Allowance allowance;
};

// What sort of difference two values of different bits are.
enum class DifferenceKind {
  NUMBER,             // two finite numbers other than a -0 and a +0
  SIGNED_ZERO,        // -0 against +0
  NAN_PAYLOAD,        // two NaNs of different bits
  NAN_AGAINST_VALUE,  // a NaN against a number or an infinity
  INFINITE,           // an infinity against a finite number or the other infinity
};
inline constexpr std::size_t DIFFERENCE_KINDS = 5;

// The kind of difference between two values whose bits differ.
DifferenceKind differenceKind(float a, float b);

// The largest of some measure over the differing values, and where: the
// first in storage order when several share it.
struct Largest {
  double amount = 0;
  std::size_t offset = 0;
};

// How the differing finite numbers of one table differ.
struct NumberStatistics {
  std::int64_t count = 0;
  Largest absolute;
  Largest relative;
  Largest ulps;
  double rootMeanSquare = 0;  // of a - b over the differing numbers
};

// The distances in ULPs of the differing values: bin 0 holds the pairs of
// different bits and the same value (-0 against +0), bin k >= 1 the
// distances 2^(k-1) to 2^k - 1; the bins run up to the last that is not
// empty. A NaN on either side or an infinity has no distance.
struct UlpHistogram {
  std::vector<std::int64_t> bins;
  std::int64_t withoutDistance = 0;

  // The smallest and largest distance of bin k.
  [[nodiscard]] static std::pair<std::uint64_t, std::uint64_t> binRange(std::size_t k);
};

// The decimal digits in which two values agree, -log10 of their relative
// difference, at most this many: a float's 24 bits of precision.
inline constexpr double FLOAT_DECIMAL_DIGITS = 7.2247198959355483;  // 24 log10(2)

// How the differing values of one table spread: the histogram over all of
// them, the rest over those with a distance.
struct Distribution {
  UlpHistogram histogram;
  std::int64_t count = 0;  // values with a distance
  double medianAbsolute = 0;
  double averageDigits = 0;
  double worstDigits = 0;
};

// The smallest tolerances that would each alone, with the table's NaN rule
// and allowance, make a table pass; 0 means any tolerance does. When more
// values than the allowance agree under no tolerance (a NaN against a
// number, an infinity, NaNs of different bits whose payloads are reported),
// none does.
struct Suggestion {
  bool passes = true;
  double absolute = 0;
  double relative = 0;
  std::uint64_t ulps = 0;
  std::int64_t withoutTolerance = 0;  // values that no tolerance makes agree
  std::int64_t allowed = 0;           // the values allowed beyond the tolerance

  // The tolerances that make every one of the suggestions pass, or none.
  [[nodiscard]] Suggestion combined(const Suggestion& other) const;
};

// How many values of one kind differ, and the first of them in storage order.
struct KindCount {
  std::int64_t count = 0;
  std::size_t first = 0;
};

// The count, extremes, mean and standard deviation of some values, over the
// finite ones: NaNs and infinities are counted apart and left out. The mean
// and the population standard deviation (divided by the count) in two passes
// of compensated sums in double, so a large offset costs no digits. All 0
// without a finite value.
struct Moments {
  std::int64_t count = 0;
  std::int64_t notFinite = 0;
  double minimum = 0;
  double maximum = 0;
  double mean = 0;
  double standardDeviation = 0;
};

// What NetCDF comparers print of one variable, over every value of the table
// whatever the tolerance: A's values, B's, and A - B in double over the pairs
// where both are finite (a pair with a NaN or an infinity is not finite);
// the pairs of opposite signs (a NaN has none, a zero neither, an infinity
// its own), and those where one side is zero (-0 or +0) and the other is not
// (a NaN is not zero).
struct TableStatistics {
  Moments a;
  Moments b;
  Moments difference;
  std::int64_t signChanges = 0;
  std::int64_t zerosOnlyInA = 0;
  std::int64_t zerosOnlyInB = 0;
};

// One table of A against the same table of B.
struct TableComparison {
  co2dta::TableInfo table;
  std::int64_t bitsDiffering = 0;                   // values whose bits differ
  std::int64_t differing = 0;                       // values that do not agree under the tolerance
  std::int64_t allowed = 0;                         // of those, how many the allowance lets pass
  std::array<KindCount, DIFFERENCE_KINDS> kinds{};  // the differing values by DifferenceKind
  NumberStatistics numbers;                         // over the differing values of kind NUMBER
  std::vector<std::size_t> differingOffsets;        // in storage order, when asked for
  std::int64_t unlisted = 0;                        // differing values left out of that list by a cap
  TableStatistics statistics;
  Distribution distribution;  // of the values that do not agree
  Suggestion suggestion;      // over the values whose bits differ

  [[nodiscard]] const KindCount& kind(DifferenceKind kind) const { return kinds[static_cast<std::size_t>(kind)]; }
  [[nodiscard]] bool identical() const { return bitsDiffering == 0; }
  [[nodiscard]] bool differs() const { return differing > allowed; }
};

// Compares the values of one table, each span in storage order; keeps the
// offsets of the differing values when listOffsets is set.
TableComparison compareTable(const co2dta::TableInfo& table, std::span<const float> a, std::span<const float> b,
                             const Tolerance& tolerance, bool listOffsets);
TableComparison compareTable(const co2dta::TableInfo& table, std::span<const float> a, std::span<const float> b,
                             const TableRule& rule, bool listOffsets);

// All 26 tables of A against those of B.
struct SetComparison {
  std::vector<TableComparison> tables;  // in the order of the records

  [[nodiscard]] int identicalTables() const;
  [[nodiscard]] int differingTables() const;
  // Whether every value of every table has the same bits in A and B.
  [[nodiscard]] bool identical() const;
  // The tolerances that would make every table pass.
  [[nodiscard]] Suggestion suggestion() const;
};

// Compares every table of the two sets.
SetComparison compareTables(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b, const Tolerance& tolerance,
                            bool listOffsets);
// Compares every table under its rule, one for each of CO2_TABLES in order.
SetComparison compareTables(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b,
                            std::span<const TableRule> rules, bool listOffsets);

// Keeps at most perTable of each table's listed offsets, and at most inAll
// over all tables in the order of the records; those left out are counted
// in each table's unlisted.
void capListed(SetComparison& comparison, std::size_t perTable, std::size_t inAll);

// The element indices (i, j) of a table's storage offset; j is 1 for vectors.
std::pair<int, int> elementIndices(const co2dta::TableInfo& table, std::size_t offset);

}  // namespace co2dta::findings
