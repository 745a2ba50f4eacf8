// The standalone SVG pictures of co2dat plot: one table's values, or the
// differences between the same table of two files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "co2dta/tables/layout.h"
#include "tools/render/plot_scale.h"

namespace co2tool {

// The picture of the table's values (storage order): a heat map with a colour
// bar for a matrix, a line plot for a vector. NaNs and infinities are drawn
// in marks of their own, outside the scale, and so are values not above zero
// on a logarithmic scale without a range. The caller makes sure a LOG scale
// has a value above zero to show or a range above zero.
std::string plotSvg(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title,
                    const PlotScale& scale);

enum class DiffUnit { VALUE, ULP };

// The same table of two files, A and B, and the names the picture calls them by.
struct DiffInput {
  std::span<const float> a;
  std::span<const float> b;
  std::string aName;
  std::string bName;
  DiffUnit unit = DiffUnit::VALUE;
};

// What plot --diff draws for one element: 0 for equal bits, NaN when either
// is a NaN, else A − B, in floats apart for two finite values and ULP.
double drawnDifference(float a, float b, DiffUnit unit);

// The picture of A − B (in value or in ULPs) on a diverging scale centred on
// zero, the largest difference boxed or ringed and named in a note; "no
// differences" when every element has the same bits. A NaN on either side,
// or an infinity on one, is a difference of its own mark. kind must not be LOG.
std::string diffSvg(const co2dta::TableInfo& table, const DiffInput& input, const PlotScale& scale);

// The bar chart of the distances in ULPs of the elements whose bits differ,
// in the bins of diff's histogram, with those that have no distance (a NaN,
// an infinity) in a bar of their own, and the digits matching in a note.
std::string histogramSvg(const co2dta::TableInfo& table, const DiffInput& input);

}  // namespace co2tool
