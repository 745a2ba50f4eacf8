// plot's colours and scales: where a value lies on a heat map's colour bar
// or a line plot's value axis, and the colour it is drawn in.
#include "tools/render/plot_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace co2tool {
namespace {

struct Rgb {
  double r, g, b;
};

// A perceptually even scale from dark violet to yellow, for values.
constexpr Rgb SEQUENTIAL[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
// Blue through near-white to red, for differences: the middle is zero.
constexpr Rgb DIVERGING[] = {{33, 102, 172}, {103, 169, 207}, {247, 247, 247}, {239, 138, 98}, {178, 24, 43}};
constexpr int STOPS = COLOUR_STOPS;

}  // namespace

std::string colourAt(double t, bool diverging) {
  const Rgb* scale = diverging ? DIVERGING : SEQUENTIAL;
  t = std::clamp(t, 0.0, 1.0) * (STOPS - 1);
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
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    if (v != 0 && (smallestMagnitude == 0 || std::fabs(v) < smallestMagnitude)) {
      smallestMagnitude = std::fabs(v);
    }
    any = true;
  }
  if (diverging) {
    high = std::max(std::fabs(low), std::fabs(high));
    low = -high;
  }
  if (scale.range) {
    low = scale.range->low;
    high = scale.range->high;
  } else if (!any) {
    low = log ? 1 : 0;
    high = log ? 10 : 1;
  } else if (high == low) {
    // One value: a scale around it, the value in the middle.
    if (log) {
      low /= std::sqrt(10.0);
      high *= std::sqrt(10.0);
    } else {
      const double pad = low != 0 && !diverging ? std::fabs(low) * 0.1 : 1;
      low -= pad;
      high += pad;
    }
  }
  return {scale.kind, low, high, smallestMagnitude > 0 ? smallestMagnitude : 1};
}

ValueScale lineAxis(const ValueScale& scale, bool rangeGiven) { return rangeGiven ? scale : scale.widened(0.05); }

}  // namespace co2tool
