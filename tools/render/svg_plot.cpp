// The values and tips of plot's two kinds of picture; their colours and
// scales are in plot_scale.cpp, the drawing in svg_heat_map.cpp,
// svg_line_plot.cpp and svg_histogram.cpp.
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

std::string render(const Picture& picture) {
  return picture.table.isMatrix() ? svg::heatMap(picture) : svg::linePlot(picture);
}

// Storage index k of the table as its element's name: TabC[2](12,7).
std::string elementAt(const co2dta::TableInfo& table, std::size_t k) {
  // Storage runs down each column in turn, so the remainder is the row and the quotient the
  // column, both made 1-based: with 10 rows, k = 23 is (4,3).
  const auto rows = static_cast<std::size_t>(table.rows);
  return elementLabel(table, static_cast<int>(k % rows) + 1, static_cast<int>(k / rows) + 1);
}

std::string differenceText(double difference, DiffUnit unit) {
  char text[48];
  // A NaN or infinite difference is no count of ULPs, so it takes the other format and carries no
  // unit.
  if (unit == DiffUnit::ULP && std::isfinite(difference)) {
    (void)std::snprintf(text, sizeof text, "%.0f %s", difference, std::fabs(difference) == 1 ? "ULP" : "ULPs");
  } else {
    (void)std::snprintf(text, sizeof text, "%.9g", difference);
  }
  std::string shown = text;
  if (shown.front() == '-') {
    shown.replace(0, 1, MINUS);
  }
  return shown;
}

}  // namespace

std::string plotSvg(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title,
                    const PlotScale& scale) {
  // The initialisers go by position and must follow the order of Picture's members.
  Picture picture{table, {}, {}, std::string(title), {}, std::string(table.name()), false, std::nullopt, scale};
  for (std::size_t k = 0; k < values.size(); ++k) {
    picture.values.push_back(values[k]);
    // The tip is made from the stored float, not from the double drawn, so it shows the table's
    // own bits.
    picture.tips.push_back(elementAt(table, k) + " = " + valueText(values[k]) + " (" + bitsText(values[k]) + ")");
  }
  return render(picture);
}

double drawnDifference(float a, float b, DiffUnit unit) {
  // Comes first because subtracting two equal infinities, or a NaN from itself, would give NaN
  // where nothing differs.
  if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) {
    return 0;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return std::nan("");
  }
  if (unit == DiffUnit::ULP && std::isfinite(a) && std::isfinite(b)) {
    return static_cast<double>(co2dta::findings::signedUlpDistance(a, b));
  }
  // Widening first keeps the difference of two finite floats from overflowing. In ULPs only pairs
  // with an infinity get here, and as equal ones have returned above, the result is an infinity,
  // never NaN.
  return static_cast<double>(a) - static_cast<double>(b);
}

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
  // Runs over a and indexes b alike, so b must have at least as many elements.
  for (std::size_t k = 0; k < input.a.size(); ++k) {
    const float a = input.a[k];
    const float b = input.b[k];
    const double difference = drawnDifference(a, b, input.unit);
    // Compares bits rather than testing the difference for zero: +0 and -0 differ in bits, though
    // subtracting them gives 0. Such a pair counts as differing but can't be the largest.
    if (std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b)) {
      ++differing;
      if (!std::isfinite(difference)) {
        ++special;
      } else if (difference != 0 &&
                 (!picture.largest || std::fabs(difference) > std::fabs(picture.values[*picture.largest]))) {
        // The strict comparison keeps the first of equals: of 2, -5 and 5 the -5 stays.
        picture.largest = k;
      }
    }
    // Pushed for each element, equal ones too, after the comparison above. That keeps values in
    // step with k, so an earlier largest can be looked up there.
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
    // Elements differ, but no difference is both finite and nonzero. With none special either,
    // each came out as 0, which by subtraction happens only for zeros of opposite sign.
    picture.notes.push_back(elements + ", none by a finite amount" +
                            (special > 0 ? "" : " (only in the sign of zero)"));
  }
  return render(picture);
}

}  // namespace co2tool
