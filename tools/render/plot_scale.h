// How plot puts values on a scale and in colour: the scale of a heat map's
// colour bar or a line plot's value axis, and the colours of the two maps and
// of the marks. The pictures of svg_plot.h and the pieces of svg_picture.h
// stand on it.
#pragma once

#include <optional>
#include <span>
#include <string>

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

}  // namespace co2tool
