// A vector as a line plot: index across, value up, and the values without a
// place on the scale in a band of their own under the plot.
#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <utility>

#include "tools/render/svg_picture.h"
#include "tools/shared/text.h"

namespace co2tool::svg {
namespace {

constexpr int LEFT = 100;
constexpr int PLOT_WIDTH = 560;
constexpr int PLOT_HEIGHT = 300;
constexpr int BAND = 18;

// Where the plot, its band and its axes go, and where an element or a value is drawn.
struct LineLayout {
  ValueScale axis{ScaleKind::LINEAR, 0, 1};
  int count = 0;
  int top = 0;
  int bottom = 0;
  bool band = false;
  int bandTop = 0;
  int axisY = 0;

  [[nodiscard]] double xOf(int i) const {
    return LEFT + (count > 1 ? PLOT_WIDTH * (i - 1.0) / (count - 1) : PLOT_WIDTH / 2.0);
  }
  [[nodiscard]] double yOf(double v) const { return top + PLOT_HEIGHT * (1 - axis.position(v)); }
};

LineLayout layOut(const Picture& picture, const Placement& placement) {
  const int top = topOf(picture);
  const int bottom = top + PLOT_HEIGHT;
  const bool band = placement.has(Mark::NAN_VALUE) || placement.has(Mark::POSITIVE_INFINITY) ||
                    placement.has(Mark::NEGATIVE_INFINITY) || placement.has(Mark::NOT_POSITIVE);
  const int bandTop = bottom + 6;
  return {lineAxis(placement.scale, placement.rangeGiven),
          picture.table.rows,
          top,
          bottom,
          band,
          bandTop,
          band ? bandTop + BAND + 4 : bottom};
}

// The band for NaNs, infinities and values not above zero, named by what it holds.
void offScaleBand(std::ostream& svg, const Placement& placement, const LineLayout& layout) {
  std::string kinds;
  auto kind = [&](bool present, const char* name) {
    if (present) {
      kinds += (kinds.empty() ? "" : ", ") + std::string(name);
    }
  };
  kind(placement.has(Mark::NAN_VALUE), "NaN");
  kind(placement.has(Mark::POSITIVE_INFINITY) || placement.has(Mark::NEGATIVE_INFINITY), "inf");
  kind(placement.has(Mark::NOT_POSITIVE), AT_MOST_ZERO);
  svg << "<rect id=\"off-scale-band\" x=\"" << LEFT << "\" y=\"" << layout.bandTop << "\" width=\"" << PLOT_WIDTH
      << "\" height=\"" << BAND << "\" fill=\"#f2f2f2\" stroke=\"#bdbdbd\" stroke-width=\"0.5\"/>"
      << "<text x=\"" << LEFT - 10 << "\" y=\"" << layout.bandTop + 13 << "\" text-anchor=\"end\" font-size=\"11\">"
      << xmlText(kinds) << "</text>\n";
}

// The index axis, the value axis with its ticks and labels, and the zero line of differences.
void axes(std::ostream& svg, const Picture& picture, const Placement& placement, const LineLayout& layout) {
  const int top = layout.top;
  for (const int t : indexTicks(layout.count)) {
    const double x = layout.xOf(t);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << layout.axisY << "\" x2=\"" << number(x) << "\" y2=\""
        << layout.axisY + 4 << "\" stroke=\"#000000\"/><text x=\"" << number(x) << "\" y=\"" << layout.axisY + 16
        << "\" text-anchor=\"middle\">" << t << "</text>\n";
  }
  const Ticks ticks = placement.anyOnScale || placement.rangeGiven ? layout.axis.ticks(AXIS_TICKS) : Ticks{};
  if (!placement.anyOnScale) {
    svg << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << top + PLOT_HEIGHT / 2
        << "\" text-anchor=\"middle\" fill=\"" << GREY << "\">no finite values</text>\n";
  }
  for (std::size_t t = 0; t < ticks.values.size(); ++t) {
    const double y = layout.yOf(ticks.values[t]);
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << number(y) << "\" x2=\"" << LEFT << "\" y2=\"" << number(y)
        << "\" stroke=\"#000000\"/><text class=\"y-tick\" x=\"" << LEFT - 7 << "\" y=\"" << number(y + 4)
        << "\" text-anchor=\"end\">" << xmlText(ticks.labels[t]) << "</text>\n";
  }
  if (!ticks.note.empty()) {
    svg << "<text class=\"y-note\" x=\"" << LEFT << "\" y=\"" << top - 6 << "\">" << xmlText(ticks.note) << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << layout.axisY + 36
      << "\" text-anchor=\"middle\">index</text>\n"
      << "<text class=\"y-label\" x=\"20\" y=\"" << top + PLOT_HEIGHT / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " << top + PLOT_HEIGHT / 2 << ")\">"
      << xmlText(scaleLabel(picture)) << "</text>\n";
  if (picture.diverging && layout.axis.low() < 0 && layout.axis.high() > 0) {
    const double y = layout.yOf(0);
    svg << "<line x1=\"" << LEFT << "\" y1=\"" << number(y) << "\" x2=\"" << LEFT + PLOT_WIDTH << "\" y2=\""
        << number(y) << "\" stroke=\"#9e9e9e\" stroke-dasharray=\"4 3\"/>\n";
  }
}

// The part of the segment from (x1, y1) to (x2, y2) between the heights top
// and bottom, if any: a value far outside a given range leaves the plot
// where its line crosses the edge.
std::optional<std::array<double, 4>> clipped(double x1, double y1, double x2, double y2, double top, double bottom) {
  double from = 0;
  double to = 1;
  const double dy = y2 - y1;
  if (dy == 0) {
    if (y1 < top || y1 > bottom) {
      return std::nullopt;
    }
  } else {
    const double a = (top - y1) / dy;
    const double b = (bottom - y1) / dy;
    from = std::max(from, std::min(a, b));
    to = std::min(to, std::max(a, b));
    if (from > to) {
      return std::nullopt;
    }
  }
  const double dx = x2 - x1;
  return std::array<double, 4>{x1 + dx * from, y1 + dy * from, x1 + dx * to, y1 + dy * to};
}

// The path data of the line: it runs through the values on the scale, breaks
// at every other one, and leaves the plot where it crosses an edge.
std::string linePath(const Picture& picture, const Placement& placement, const LineLayout& layout) {
  std::string path;
  std::optional<std::pair<double, double>> previous;  // the last point, on the plot or beyond an edge
  // Where the path last ended, when the next segment may go on from there.
  bool penDown = false;
  std::pair<double, double> pen;
  for (int i = 1; i <= layout.count; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    const Mark mark = placement.marks[at];
    if (mark != Mark::VALUE && mark != Mark::BELOW && mark != Mark::ABOVE) {
      previous.reset();
      penDown = false;
      continue;
    }
    // Below a log range may be zero or less, which has no height: it lies far under the bottom edge.
    const double value = picture.values[at];
    const double y = layout.axis.kind() == ScaleKind::LOG && value <= 0
                         ? layout.bottom + 1e9
                         : std::clamp(layout.yOf(value), layout.top - 1e9, layout.bottom + 1e9);
    const std::pair<double, double> point{layout.xOf(i), y};
    if (previous) {
      if (const auto segment =
              clipped(previous->first, previous->second, point.first, point.second, layout.top, layout.bottom)) {
        const auto& [x1, y1, x2, y2] = *segment;
        if (x1 == x2 && y1 == y2) {
          previous = point;
          continue;
        }
        if (!penDown || pen != std::pair{x1, y1}) {
          path += " M" + number(x1) + "," + number(y1);
        }
        path += " L" + number(x2) + "," + number(y2);
        pen = {x2, y2};
        penDown = true;
      } else {
        penDown = false;
      }
    }
    previous = point;
  }
  return path;
}

// One element's mark with its tip: a dot on the line, a triangle at the edge
// it was clamped to, or a mark of its kind in the band.
void point(std::ostream& svg, const Picture& picture, const LineLayout& layout, Mark mark, int i) {
  const auto at = static_cast<std::size_t>(i - 1);
  const double x = layout.xOf(i);
  const double bandMiddle = layout.bandTop + BAND / 2.0;
  const std::string tip = "<title>" + xmlText(picture.tips[at]) + "</title>";
  switch (mark) {
    case Mark::NAN_VALUE:
      svg << "<rect class=\"nan-mark\" x=\"" << number(x - 5) << "\" y=\"" << number(bandMiddle - 5)
          << "\" width=\"10\" height=\"10\" fill=\"" << NAN_FILL << "\" stroke=\"" << GREY << "\">" << tip
          << "</rect>\n";
      break;
    case Mark::POSITIVE_INFINITY:
    case Mark::NEGATIVE_INFINITY: {
      const bool up = mark == Mark::POSITIVE_INFINITY;
      svg << "<path class=\"inf-mark\" d=\""
          << triangle(x, up ? bandMiddle - 6 : bandMiddle + 6, up ? bandMiddle + 6 : bandMiddle - 6, 12) << "\" fill=\""
          << (up ? POSITIVE_INFINITY_COLOUR : NEGATIVE_INFINITY_COLOUR) << "\">" << tip << "</path>\n";
      break;
    }
    case Mark::NOT_POSITIVE:
      svg << "<path class=\"not-positive-mark\" d=\"M" << number(x) << "," << number(bandMiddle - 6) << " L"
          << number(x + 6) << "," << number(bandMiddle) << " L" << number(x) << "," << number(bandMiddle + 6) << " L"
          << number(x - 6) << "," << number(bandMiddle) << " Z\" fill=\"#ffffff\" stroke=\"#303030\">" << tip
          << "</path>\n";
      break;
    case Mark::BELOW:
    case Mark::ABOVE: {
      const bool up = mark == Mark::ABOVE;
      svg << "<path class=\"clamped-mark\" d=\""
          << triangle(x, up ? layout.top + 1 : layout.bottom - 1, up ? layout.top + 10 : layout.bottom - 10, 9)
          << "\" fill=\"#ffffff\" stroke=\"" << LINE_COLOUR << "\" stroke-width=\"1.2\">" << tip << "</path>\n";
      break;
    }
    case Mark::VALUE:
      svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(layout.yOf(picture.values[at]))
          << "\" r=\"2.5\" fill=\"" << LINE_COLOUR << "\">" << tip << "</circle>\n";
      break;
  }
}

// The line, every element's mark, and the ring round the largest difference.
void marks(std::ostream& svg, const Picture& picture, const Placement& placement, const LineLayout& layout) {
  const std::string path = linePath(picture, placement, layout);
  if (!path.empty()) {
    svg << "<path d=\"" << path.substr(1) << "\" fill=\"none\" stroke=\"" << LINE_COLOUR
        << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n";
  }
  for (int i = 1; i <= layout.count; ++i) {
    point(svg, picture, layout, placement.marks[static_cast<std::size_t>(i - 1)], i);
  }
  if (picture.largest) {
    const auto at = *picture.largest;
    const Mark mark = placement.marks[at];
    const double y = mark == Mark::ABOVE   ? layout.top + 6
                     : mark == Mark::BELOW ? layout.bottom - 6
                                           : layout.yOf(picture.values[at]);
    svg << "<circle id=\"largest\" cx=\"" << number(layout.xOf(static_cast<int>(at) + 1)) << "\" cy=\"" << number(y)
        << "\" r=\"6\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
  }
}

}  // namespace

std::string linePlot(const Picture& picture) {
  const Placement placement = place(picture);
  const LineLayout layout = layOut(picture, placement);
  const std::vector<LegendEntry> entries = legendEntries(
      picture, placement,
      {true,
       triangleSwatch("#ffffff", true, LINE_COLOUR),
       triangleSwatch("#ffffff", false, LINE_COLOUR),
       {"<circle cx=\"6\" cy=\"6\" r=\"5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>", "largest"}});
  const int width = LEFT + PLOT_WIDTH + 20 + std::max(80, legendWidth(entries));
  const int height = layout.axisY + 70;

  std::ostringstream svg;
  header(svg, width, height, picture);
  svg << "<rect id=\"plot-area\" x=\"" << LEFT << "\" y=\"" << layout.top << "\" width=\"" << PLOT_WIDTH
      << "\" height=\"" << PLOT_HEIGHT << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  if (layout.band) {
    offScaleBand(svg, placement, layout);
  }
  axes(svg, picture, placement, layout);
  marks(svg, picture, placement, layout);
  legend(svg, entries, LEFT + PLOT_WIDTH + 15, layout.top);
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace co2tool::svg
