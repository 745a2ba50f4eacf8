// The standalone SVG pictures of co2dat plot: one table's values, or the
// differences between the same table of two files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "co2dta/tables/layout.h"
#include "tools/render/ticks.h"

namespace co2tool {

// The values a scale runs between, low below high.
struct ValueRange {
  double low = 0;
  double high = 0;
};

// How values are put on the colour scale of a heat map or the value axis of
// a line plot. Without a range the scale spans the values; with one, values
// beyond it are drawn at its ends and marked as such.
struct PlotScale {
  ScaleKind kind = ScaleKind::LINEAR;
  std::optional<ValueRange> range;
};

// plot's colours, readable by colour-blind readers and in grey print: the
// colour at t (0..1, clamped) of the map for values (dark violet through
// green to yellow) or for differences (blue, near-white at zero, red), each
// running through COLOUR_STOPS stops in equal steps; and the marks' colours.
inline constexpr int COLOUR_STOPS = 5;
std::string colourAt(double t, bool diverging);
inline constexpr const char* POSITIVE_INFINITY_COLOUR = "#ff1493";
inline constexpr const char* NEGATIVE_INFINITY_COLOUR = "#000000";
inline constexpr const char* NAN_COLOUR = "#d9d9d9";  // hatched in NAN_LINE_COLOUR
inline constexpr const char* NAN_LINE_COLOUR = "#606060";
inline constexpr const char* LINE_COLOUR = "#1f77b4";

// Ticks on a heat map's colour bar and on a line plot's value axis.
inline constexpr int BAR_TICKS = 7;
inline constexpr int AXIS_TICKS = 6;

// The scale plot puts the values on, as a heat map's colour bar shows it: the
// range given, else the values' own (those on the scale: finite, and above
// zero for LOG), symmetric around zero for differences; the linear width of
// SYMLOG is the smallest magnitude other than zero.
ValueScale valueScale(std::span<const double> values, const PlotScale& scale, bool diverging);

// A line plot's value axis for the scale: widened a little at both ends unless its range was given.
ValueScale lineAxis(const ValueScale& scale, bool rangeGiven);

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
