// plot's colours and scales, and the values and tips of its two kinds of
// picture; the drawing is in svg_heat_map.cpp, svg_line_plot.cpp and
// svg_histogram.cpp.
#include "tools/render/svg_plot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>

#include "findings/table_compare.h"
#include "tools/render/svg_picture.h"
#include "tools/render/table_text.h"

namespace co2tool {
namespace {

using svg::MINUS;
using svg::Picture;

// Channels from 0 to 255, kept as doubles so that colourAt() can mix two stops before rounding.
struct Rgb {
  double r, g, b;
};

// A perceptually even scale from dark violet to yellow, for values.
constexpr Rgb SEQUENTIAL[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
// Blue through near-white to red, for differences: the middle is zero.
constexpr Rgb DIVERGING[] = {{33, 102, 172}, {103, 169, 207}, {247, 247, 247}, {239, 138, 98}, {178, 24, 43}};
// The size of both tables above is left to their initialisers, while colourAt() indexes them up to
// STOPS - 1: a stop added or removed has to be matched in COLOUR_STOPS and in the other table.
constexpr int STOPS = COLOUR_STOPS;

}  // namespace

// Mixes the two stops on either side of t linearly. With five stops, 0.625 becomes 2.5, halfway
// between the third and fourth: (33, 145, 140) and (94, 201, 98) give #40ad77. Values outside 0 to
// 1 take the end colours, but t must not be NaN, which clamp lets through to the conversion to
// int.
std::string colourAt(double t, bool diverging) {
  const Rgb* scale = diverging ? DIVERGING : SEQUENTIAL;
  t = std::clamp(t, 0.0, 1.0) * (STOPS - 1);
  // At t = 1 the scaled value is the last stop itself; holding low one below it keeps low + 1
  // inside the table, and f = 1 then gives the last colour.
  const int low = std::min(static_cast<int>(t), STOPS - 2);
  const double f = t - low;
  const Rgb& a = scale[low];
  const Rgb& b = scale[low + 1];
  char text[8];
  (void)std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(a.r + (b.r - a.r) * f)),
                      static_cast<int>(std::lround(a.g + (b.g - a.g) * f)),
                      static_cast<int>(std::lround(a.b + (b.b - a.b) * f)));
  return text;
}

ValueScale valueScale(std::span<const double> values, const PlotScale& scale, bool diverging) {
  const bool log = scale.kind == ScaleKind::LOG;
  double low = 0;
  double high = 0;
  double smallestMagnitude = 0;
  bool any = false;
  for (const double v : values) {
    if (!std::isfinite(v) || (log && v <= 0)) {
      continue;
    }
    // The first counted value sets both ends; starting from the initial zeros would pull zero into
    // the range of values that are all positive or all negative.
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    if (v != 0 && (smallestMagnitude == 0 || std::fabs(v) < smallestMagnitude)) {
      smallestMagnitude = std::fabs(v);
    }
    any = true;
  }
  // Differences from -3 to 2 get a scale from -3 to 3, which puts zero on the middle colour.
  if (diverging) {
    high = std::max(std::fabs(low), std::fabs(high));
    low = -high;
  }
  // A given range replaces the ends found above, even the symmetric ones, but smallestMagnitude
  // still comes from the values.
  if (scale.range) {
    low = scale.range->low;
    high = scale.range->high;
  } else if (!any) {
    low = log ? 1 : 0;
    high = log ? 10 : 1;
  } else if (high == low) {
    // One value: a scale around it, the value in the middle.
    if (log) {
      // Dividing and multiplying by the root of ten spans one decade: 100 alone gives about 31.6
      // to 316.
      low /= std::sqrt(10.0);
      high *= std::sqrt(10.0);
    } else {
      // A lone 50 gives 45 to 55. Zero has no tenth to pad with, so it gets -1 to 1, as do
      // differences that are all zero.
      const double pad = low != 0 && !diverging ? std::fabs(low) * 0.1 : 1;
      low -= pad;
      high += pad;
    }
  }
  return {scale.kind, low, high, smallestMagnitude > 0 ? smallestMagnitude : 1};
}

// A given range stays as it is, so the axis ends exactly where place() begins to mark values as
// BELOW or ABOVE.
ValueScale lineAxis(const ValueScale& scale, bool rangeGiven) { return rangeGiven ? scale : scale.widened(0.05); }

namespace {

std::string render(const Picture& picture) {
  return picture.table.isMatrix() ? svg::heatMap(picture) : svg::linePlot(picture);
}

// Storage index k of the table as its element's name: TabC[2](12,7).
std::string elementAt(const co2dta::TableInfo& table, std::size_t k) {
  // Storage runs down the columns, so the remainder is the row and the quotient the column, both
  // then counted from 1: with 20 rows, k = 131 is row 12, column 7.
  const auto rows = static_cast<std::size_t>(table.rows);
  return elementLabel(table, static_cast<int>(k % rows) + 1, static_cast<int>(k / rows) + 1);
}

std::string differenceText(double difference, DiffUnit unit) {
  char text[48];
  // NaN and infinities are no count of ULPs and go to the other branch, without a unit.
  if (unit == DiffUnit::ULP && std::isfinite(difference)) {
    (void)std::snprintf(text, sizeof text, "%.0f %s", difference, std::fabs(difference) == 1 ? "ULP" : "ULPs");
  } else {
    (void)std::snprintf(text, sizeof text, "%.9g", difference);
  }
  std::string shown = text;
  // Only a leading sign is replaced; the hyphen in an exponent such as e-07 stays.
  if (shown.front() == '-') {
    shown.replace(0, 1, MINUS);
  }
  return shown;
}

}  // namespace

std::string plotSvg(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title,
                    const PlotScale& scale) {
  // The initialisers go by position, so they must follow the order of Picture's fields, here and
  // in diffSvg().
  Picture picture{table, {}, {}, std::string(title), {}, std::string(table.name()), false, std::nullopt, scale};
  for (std::size_t k = 0; k < values.size(); ++k) {
    picture.values.push_back(values[k]);
    picture.tips.push_back(elementAt(table, k) + " = " + valueText(values[k]) + " (" + bitsText(values[k]) + ")");
  }
  return render(picture);
}

double drawnDifference(float a, float b, DiffUnit unit) {
  // Comparing bits first makes equal infinities and identical NaNs differ by 0, where subtraction
  // would give NaN.
  if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) {
    return 0;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return std::nan("");
  }
  if (unit == DiffUnit::ULP && std::isfinite(a) && std::isfinite(b)) {
    return static_cast<double>(co2dta::findings::signedUlpDistance(a, b));
  }
  // Also reached in ULP mode when a value is infinite. Subtracting as doubles keeps the difference
  // of two huge finite floats from overflowing to infinity.
  return static_cast<double>(a) - static_cast<double>(b);
}

// Both inputs are read with the same index, so b needs at least as many elements as a.
std::string diffSvg(const co2dta::TableInfo& table, const DiffInput& input, const PlotScale& scale) {
  const bool ulp = input.unit == DiffUnit::ULP;
  Picture picture{
      table, {},
      {},    std::string(table.name()) + ": " + input.aName + " " + MINUS + " " + input.bName + (ulp ? " in ULPs" : ""),
      {},    ulp ? "difference (ULPs)" : "difference",
      true,  std::nullopt,
      scale};
  int differing = 0;
  int special = 0;
  for (std::size_t k = 0; k < input.a.size(); ++k) {
    const float a = input.a[k];
    const float b = input.b[k];
    const double difference = drawnDifference(a, b, input.unit);
    if (std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b)) {
      ++differing;
      if (!std::isfinite(difference)) {
        ++special;
      } else if (difference != 0 &&
                 (!picture.largest || std::fabs(difference) > std::fabs(picture.values[*picture.largest]))) {
        // The strict comparison keeps the first of equally large differences. The index held here
        // is always below k, so its value is already in picture.values.
        picture.largest = k;
      }
    }
    picture.values.push_back(difference);
    picture.tips.push_back(elementAt(table, k) + ": " + valueText(a) + " in " + input.aName + ", " + valueText(b) +
                           " in " + input.bName + ", difference " + differenceText(difference, input.unit));
  }
  const std::string elements = std::to_string(differing) + " of " + std::to_string(input.a.size()) + " elements differ";
  if (differing == 0) {
    picture.notes.emplace_back("no differences: every element has the same bits in both files");
  } else if (picture.largest) {
    const std::size_t k = *picture.largest;
    picture.notes.push_back("largest difference " + differenceText(picture.values[k], input.unit) + " at " +
                            elementAt(table, k) + ": " + valueText(input.a[k]) + " in " + input.aName + ", " +
                            valueText(input.b[k]) + " in " + input.bName);
    picture.notes.push_back(elements + (special > 0 ? ", " + std::to_string(special) + " by NaN or inf" : ""));
  } else {
    // Here each differing element has a difference that is either zero or not finite.
    picture.notes.push_back(elements + ", none by a finite amount" +
                            (special > 0 ? "" : " (only in the sign of zero)"));
  }
  return render(picture);
}

}  // namespace co2tool
