#include "tools/render/svg_plot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "inspect/table_compare.h"
#include "tools/render/table_text.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

constexpr const char* NAN_FILL = "url(#nan)";
constexpr const char* NOT_POSITIVE_FILL = "url(#not-positive)";
constexpr const char* GREY = NAN_LINE_COLOUR;
constexpr const char* MINUS = "\xe2\x88\x92";
constexpr const char* AT_MOST_ZERO = "\xe2\x89\xa4 0";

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

namespace {

// The characters of UTF-8 text, for guessing how wide it is drawn.
int characters(std::string_view text) {
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80U; }));
}

std::string number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// How each element is drawn.
enum class Mark { VALUE, NAN_VALUE, POSITIVE_INFINITY, NEGATIVE_INFINITY, NOT_POSITIVE, BELOW, ABOVE };
constexpr std::size_t MARK_KINDS = static_cast<std::size_t>(Mark::ABOVE) + 1;

// What a heat map or a line plot shows, whichever values it comes from.
struct Picture {
  co2dta::TableInfo table;
  std::vector<double> values;  // storage order
  std::vector<std::string> tips;
  std::string title;
  std::vector<std::string> notes;  // lines under the title
  std::string valueName;           // the colour bar's or the value axis's label
  bool diverging = false;          // a scale of differences, centred on zero
  std::optional<std::size_t> largest;
  PlotScale scale;
};

// The colour bar's or the value axis's label: what the values are, and on
// which scale, so that a log picture is never taken for a linear one.
std::string scaleLabel(const Picture& picture) {
  const char* kind = "linear";
  switch (picture.scale.kind) {
    case ScaleKind::LINEAR:
      break;
    case ScaleKind::LOG:
      kind = "log";
      break;
    case ScaleKind::SYMLOG:
      kind = "symlog";
      break;
  }
  return picture.valueName + ", " + kind + " scale";
}

// The scale a picture's values are put on, and how each value is drawn.
struct Placement {
  ValueScale scale{ScaleKind::LINEAR, 0, 1};
  std::vector<Mark> marks;
  bool anyOnScale = false;  // whether any value has a place on the scale
  bool rangeGiven = false;
  int below = 0;
  int above = 0;
  std::array<bool, MARK_KINDS> present{};  // by Mark

  [[nodiscard]] bool has(Mark mark) const { return present[static_cast<std::size_t>(mark)]; }
};

// The scale for the picture's values and the mark each value is drawn with.
Placement place(const Picture& picture) {
  const bool log = picture.scale.kind == ScaleKind::LOG;
  Placement placement;
  placement.anyOnScale = std::any_of(picture.values.begin(), picture.values.end(),
                                     [&](double v) { return std::isfinite(v) && (!log || v > 0); });
  placement.rangeGiven = picture.scale.range.has_value();
  placement.scale = valueScale(picture.values, picture.scale, picture.diverging);
  const double low = placement.scale.low();
  const double high = placement.scale.high();

  for (const double v : picture.values) {
    Mark mark = Mark::VALUE;
    if (std::isnan(v)) {
      mark = Mark::NAN_VALUE;
    } else if (std::isinf(v)) {
      mark = v > 0 ? Mark::POSITIVE_INFINITY : Mark::NEGATIVE_INFINITY;
    } else if (log && v <= 0 && !placement.rangeGiven) {
      mark = Mark::NOT_POSITIVE;
    } else if (v < low || (log && v <= 0)) {
      mark = Mark::BELOW;
      ++placement.below;
    } else if (v > high) {
      mark = Mark::ABOVE;
      ++placement.above;
    }
    placement.marks.push_back(mark);
    placement.present[static_cast<std::size_t>(mark)] = true;
  }
  return placement;
}

}  // namespace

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

namespace {

void header(std::ostream& svg, int width, int height, const Picture& picture) {
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>" << xmlText(picture.title) << "</title>\n"
      << "<defs><pattern id=\"nan\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
      << "<rect width=\"6\" height=\"6\" fill=\"" << NAN_COLOUR << "\"/>"
      << "<path d=\"M0,6 L6,0\" stroke=\"" << GREY << "\" stroke-width=\"1.2\"/></pattern>"
      << "<pattern id=\"not-positive\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
      << "<rect width=\"4\" height=\"4\" fill=\"#ffffff\"/><circle cx=\"2\" cy=\"2\" r=\"0.9\" fill=\"#303030\"/>"
      << "</pattern></defs>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << width / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" << xmlText(picture.title)
      << "</text>\n";
  int y = 44;
  for (const std::string& note : picture.notes) {
    svg << "<text class=\"note\" x=\"" << width / 2 << "\" y=\"" << y << "\" text-anchor=\"middle\">" << xmlText(note)
        << "</text>\n";
    y += 16;
  }
}

// Where the plot area begins under the title and its notes.
int topOf(const Picture& picture) { return 56 + 16 * static_cast<int>(picture.notes.size()); }

// The index ticks of a table's axis: 1, every fifth, and the last.
std::vector<int> indexTicks(int count) {
  std::vector<int> marks{1};
  for (int t = 5; t < count; t += 5) {
    marks.push_back(t);
  }
  if (count > 1) {
    marks.push_back(count);
  }
  return marks;
}

// A triangle with its tip at (x, tipY) and its base `size` wide at baseY.
std::string triangle(double x, double tipY, double baseY, double size) {
  return "M" + number(x) + "," + number(tipY) + " L" + number(x + size / 2) + "," + number(baseY) + " L" +
         number(x - size / 2) + "," + number(baseY) + " Z";
}

// One line of the legend: a swatch drawn by the caller at (x, y) and its words.
struct LegendEntry {
  std::string swatch;  // SVG drawn in the 12 × 12 square at the origin
  std::string words;
};

void legend(std::ostream& svg, const std::vector<LegendEntry>& entries, double x, double y) {
  for (const LegendEntry& entry : entries) {
    svg << "<g class=\"legend\" transform=\"translate(" << number(x) << ' ' << number(y) << ")\">" << entry.swatch
        << "<text x=\"18\" y=\"10\">" << xmlText(entry.words) << "</text></g>\n";
    y += 18;
  }
}

std::string squareSwatch(const std::string& fill) {
  return "<rect width=\"12\" height=\"12\" fill=\"" + fill + "\" stroke=\"" + GREY + "\" stroke-width=\"0.5\"/>";
}

std::string triangleSwatch(const std::string& fill, bool up, const char* stroke = "none") {
  return "<path d=\"" + triangle(6, up ? 0 : 12, up ? 12 : 0, 12) + "\" fill=\"" + fill + "\" stroke=\"" + stroke +
         "\"/>";
}

// The legend lines for the marks present; the infinities as triangles in a line plot.
std::vector<LegendEntry> specialEntries(const Placement& placement, bool lineMarks) {
  std::vector<LegendEntry> entries;
  if (placement.has(Mark::NAN_VALUE)) {
    entries.push_back({squareSwatch(NAN_FILL), "NaN"});
  }
  if (placement.has(Mark::POSITIVE_INFINITY)) {
    entries.push_back({lineMarks ? triangleSwatch(POSITIVE_INFINITY_COLOUR, true)
                                 : squareSwatch(POSITIVE_INFINITY_COLOUR) + "<path d=\"" + triangle(6, 2.5, 9.5, 7) +
                                       "\" fill=\"#ffffff\"/>",
                       "+inf"});
  }
  if (placement.has(Mark::NEGATIVE_INFINITY)) {
    entries.push_back({lineMarks ? triangleSwatch(NEGATIVE_INFINITY_COLOUR, false)
                                 : squareSwatch(NEGATIVE_INFINITY_COLOUR) + "<path d=\"" + triangle(6, 9.5, 2.5, 7) +
                                       "\" fill=\"#ffffff\"/>",
                       "-inf"});
  }
  if (placement.has(Mark::NOT_POSITIVE)) {
    entries.push_back({lineMarks ? "<path d=\"M6,0 L12,6 L6,12 L0,6 Z\" fill=\"#ffffff\" stroke=\"#303030\"/>"
                                 : squareSwatch(NOT_POSITIVE_FILL),
                       std::string(AT_MOST_ZERO) + ", off the log scale"});
  }
  return entries;
}

// "12 above 91000", the words for values beyond one end of a given range.
std::string beyondWords(int count, const char* where, double end) {
  return std::to_string(count) + (count == 1 ? " value " : " values ") + where + " " + valueLabel(end);
}

std::string heatMap(const Picture& picture) {
  const co2dta::TableInfo& table = picture.table;
  const Placement placement = place(picture);
  const ValueScale& scale = placement.scale;
  constexpr int CELL = 12;
  constexpr int LEFT = 70;
  constexpr int BAR_WIDTH = 16;
  const int top = topOf(picture);
  const int plotWidth = CELL * table.columns;
  const int plotHeight = CELL * table.rows;
  const int barX = LEFT + plotWidth + 24;
  const Ticks ticks = scale.ticks(BAR_TICKS);
  int labelWidth = 0;
  for (const std::string& label : ticks.labels) {
    labelWidth = std::max(labelWidth, 7 * characters(label));
  }
  const int barLabelX = barX + BAR_WIDTH + 7 + labelWidth + 16;

  std::vector<LegendEntry> entries = specialEntries(placement, false);
  if (placement.above > 0) {
    entries.push_back({triangleSwatch(colourAt(1, picture.diverging), true, GREY),
                       beyondWords(placement.above, "above", scale.high())});
  }
  if (placement.below > 0) {
    entries.push_back({triangleSwatch(colourAt(0, picture.diverging), false, GREY),
                       beyondWords(placement.below, "below", scale.low())});
  }
  if (picture.largest) {
    entries.push_back(
        {"<rect x=\"1\" y=\"1\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"#000000\" "
         "stroke-width=\"2\"/>",
         "largest difference"});
  }
  const int legendY = top + plotHeight + 22;
  int legendWidth = 0;
  for (const LegendEntry& entry : entries) {
    legendWidth = std::max(legendWidth, 18 + 7 * characters(entry.words));
  }
  const int width = std::max({barLabelX + 20, barX + legendWidth + 10, barX + 110});
  const int height = std::max(top + plotHeight + 60, legendY + 18 * static_cast<int>(entries.size()) + 8);

  std::ostringstream svg;
  header(svg, width, height, picture);
  for (int j = 1; j <= table.columns; ++j) {
    for (int i = 1; i <= table.rows; ++i) {
      const std::size_t at = table.offset(i, j);
      const double value = picture.values[at];
      const int x = LEFT + CELL * (j - 1);
      const int y = top + CELL * (i - 1);
      std::string fill;
      std::string glyph;
      switch (placement.marks[at]) {
        case Mark::NAN_VALUE:
          fill = NAN_FILL;
          break;
        case Mark::POSITIVE_INFINITY:
          fill = POSITIVE_INFINITY_COLOUR;
          glyph = triangle(x + 6, y + 2.5, y + 9.5, 7);
          break;
        case Mark::NEGATIVE_INFINITY:
          fill = NEGATIVE_INFINITY_COLOUR;
          glyph = triangle(x + 6, y + 9.5, y + 2.5, 7);
          break;
        case Mark::NOT_POSITIVE:
          fill = NOT_POSITIVE_FILL;
          break;
        case Mark::BELOW:
          fill = colourAt(0, picture.diverging);
          break;
        case Mark::ABOVE:
          fill = colourAt(1, picture.diverging);
          break;
        case Mark::VALUE:
          fill = colourAt(scale.position(value), picture.diverging);
          break;
      }
      svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\"" << CELL << "\" fill=\""
          << fill << "\"><title>" << xmlText(picture.tips[at]) << "</title></rect>";
      if (!glyph.empty()) {
        svg << "<path d=\"" << glyph << "\" fill=\"#ffffff\"/>";
      }
      svg << '\n';
    }
  }
  svg << "<rect id=\"map\" x=\"" << LEFT << "\" y=\"" << top << "\" width=\"" << plotWidth << "\" height=\""
      << plotHeight << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  if (picture.largest) {
    const int i = static_cast<int>(*picture.largest % static_cast<std::size_t>(table.rows)) + 1;
    const int j = static_cast<int>(*picture.largest / static_cast<std::size_t>(table.rows)) + 1;
    const int x = LEFT + CELL * (j - 1);
    const int y = top + CELL * (i - 1);
    svg << "<rect id=\"largest\" x=\"" << x - 2 << "\" y=\"" << y - 2 << "\" width=\"" << CELL + 4 << "\" height=\""
        << CELL + 4 << "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>"
        << "<rect x=\"" << x - 0.5 << "\" y=\"" << y - 0.5 << "\" width=\"" << CELL + 1 << "\" height=\"" << CELL + 1
        << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n";
  }
  for (const int t : indexTicks(table.columns)) {
    const int x = LEFT + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << x << "\" y1=\"" << top + plotHeight << "\" x2=\"" << x << "\" y2=\"" << top + plotHeight + 4
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << x << "\" y=\"" << top + plotHeight + 16 << "\" text-anchor=\"middle\">" << t << "</text>\n";
  }
  for (const int t : indexTicks(table.rows)) {
    const int y = top + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << y << "\" x2=\"" << LEFT << "\" y2=\"" << y
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << LEFT - 7 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">" << t << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + plotWidth / 2 << "\" y=\"" << top + plotHeight + 36
      << "\" text-anchor=\"middle\">j (second index)</text>\n"
      << "<text x=\"20\" y=\"" << top + plotHeight / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
      << top + plotHeight / 2 << ")\">i (first index)</text>\n";

  // The colour bar, as tall as the map, high values at the top.
  svg << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int s = 0; s < STOPS; ++s) {
    const double t = static_cast<double>(s) / (STOPS - 1);
    svg << "<stop offset=\"" << number(t) << "\" stop-color=\"" << colourAt(t, picture.diverging) << "\"/>";
  }
  svg << "</linearGradient></defs>\n";
  if (placement.anyOnScale || placement.rangeGiven) {
    svg << "<rect id=\"colour-bar\" x=\"" << barX << "\" y=\"" << top << "\" width=\"" << BAR_WIDTH << "\" height=\""
        << plotHeight << "\" fill=\"url(#scale)\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    for (std::size_t t = 0; t < ticks.values.size(); ++t) {
      const double y = top + plotHeight * (1 - scale.position(ticks.values[t]));
      svg << "<line x1=\"" << barX + BAR_WIDTH << "\" y1=\"" << number(y) << "\" x2=\"" << barX + BAR_WIDTH + 4
          << "\" y2=\"" << number(y) << "\" stroke=\"#000000\"/><text class=\"bar-tick\" x=\"" << barX + BAR_WIDTH + 7
          << "\" y=\"" << number(y + 4) << "\">" << xmlText(ticks.labels[t]) << "</text>\n";
    }
    if (!ticks.note.empty()) {
      svg << "<text class=\"bar-note\" x=\"" << barX + BAR_WIDTH + 7 << "\" y=\"" << top - 8 << "\">"
          << xmlText(ticks.note) << "</text>\n";
    }
    const double middle = barX + BAR_WIDTH / 2.0;
    if (placement.above > 0) {
      svg << "<path class=\"bar-extend\" d=\"" << triangle(middle, top - 14, top - 2, BAR_WIDTH) << "\" fill=\""
          << colourAt(1, picture.diverging) << "\" stroke=\"" << GREY << "\"/>\n";
    }
    if (placement.below > 0) {
      svg << "<path class=\"bar-extend\" d=\""
          << triangle(middle, top + plotHeight + 14, top + plotHeight + 2, BAR_WIDTH) << "\" fill=\""
          << colourAt(0, picture.diverging) << "\" stroke=\"" << GREY << "\"/>\n";
    }
  } else {
    svg << "<text x=\"" << barX << "\" y=\"" << top + 12 << "\">no finite values</text>\n";
  }
  const int labelY = top + plotHeight / 2;
  svg << "<text class=\"bar-label\" x=\"" << barLabelX << "\" y=\"" << labelY
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 " << barLabelX << ' ' << labelY << ")\">"
      << xmlText(scaleLabel(picture)) << "</text>\n";
  legend(svg, entries, barX, legendY);
  svg << "</svg>\n";
  return svg.str();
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

std::string linePlot(const Picture& picture) {
  const co2dta::TableInfo& table = picture.table;
  const Placement placement = place(picture);
  const ValueScale axis = lineAxis(placement.scale, placement.rangeGiven);
  constexpr int LEFT = 100;
  constexpr int PLOT_WIDTH = 560;
  constexpr int PLOT_HEIGHT = 300;
  constexpr int BAND = 18;
  const int top = topOf(picture);
  const int bottom = top + PLOT_HEIGHT;
  // Values without a place on the scale go in a band of their own under the plot.
  const bool band = placement.has(Mark::NAN_VALUE) || placement.has(Mark::POSITIVE_INFINITY) ||
                    placement.has(Mark::NEGATIVE_INFINITY) || placement.has(Mark::NOT_POSITIVE);
  const int bandTop = bottom + 6;
  const int axisY = band ? bandTop + BAND + 4 : bottom;
  const int count = table.rows;
  auto xOf = [&](int i) { return LEFT + (count > 1 ? PLOT_WIDTH * (i - 1.0) / (count - 1) : PLOT_WIDTH / 2.0); };
  auto yOf = [&](double v) { return top + PLOT_HEIGHT * (1 - axis.position(v)); };

  std::vector<LegendEntry> entries = specialEntries(placement, true);
  if (placement.above > 0) {
    entries.push_back(
        {triangleSwatch("#ffffff", true, LINE_COLOUR), beyondWords(placement.above, "above", placement.scale.high())});
  }
  if (placement.below > 0) {
    entries.push_back(
        {triangleSwatch("#ffffff", false, LINE_COLOUR), beyondWords(placement.below, "below", placement.scale.low())});
  }
  if (picture.largest) {
    entries.push_back(
        {"<circle cx=\"6\" cy=\"6\" r=\"5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>", "largest"});
  }
  int legendWidth = 0;
  for (const LegendEntry& entry : entries) {
    legendWidth = std::max(legendWidth, 18 + 7 * characters(entry.words));
  }
  const int width = LEFT + PLOT_WIDTH + 20 + std::max(80, legendWidth);
  const int height = axisY + 70;

  std::ostringstream svg;
  header(svg, width, height, picture);
  svg << "<rect id=\"plot-area\" x=\"" << LEFT << "\" y=\"" << top << "\" width=\"" << PLOT_WIDTH << "\" height=\""
      << PLOT_HEIGHT << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  if (band) {
    std::string kinds;
    auto kind = [&](bool present, const char* name) {
      if (present) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(name);
      }
    };
    kind(placement.has(Mark::NAN_VALUE), "NaN");
    kind(placement.has(Mark::POSITIVE_INFINITY) || placement.has(Mark::NEGATIVE_INFINITY), "inf");
    kind(placement.has(Mark::NOT_POSITIVE), AT_MOST_ZERO);
    svg << "<rect id=\"off-scale-band\" x=\"" << LEFT << "\" y=\"" << bandTop << "\" width=\"" << PLOT_WIDTH
        << "\" height=\"" << BAND << "\" fill=\"#f2f2f2\" stroke=\"#bdbdbd\" stroke-width=\"0.5\"/>"
        << "<text x=\"" << LEFT - 10 << "\" y=\"" << bandTop + 13 << "\" text-anchor=\"end\" font-size=\"11\">"
        << xmlText(kinds) << "</text>\n";
  }
  for (const int t : indexTicks(count)) {
    const double x = xOf(t);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << axisY << "\" x2=\"" << number(x) << "\" y2=\"" << axisY + 4
        << "\" stroke=\"#000000\"/><text x=\"" << number(x) << "\" y=\"" << axisY + 16 << "\" text-anchor=\"middle\">"
        << t << "</text>\n";
  }
  const Ticks ticks = placement.anyOnScale || placement.rangeGiven ? axis.ticks(AXIS_TICKS) : Ticks{};
  if (!placement.anyOnScale) {
    svg << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << top + PLOT_HEIGHT / 2
        << "\" text-anchor=\"middle\" fill=\"" << GREY << "\">no finite values</text>\n";
  }
  for (std::size_t t = 0; t < ticks.values.size(); ++t) {
    const double y = yOf(ticks.values[t]);
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << number(y) << "\" x2=\"" << LEFT << "\" y2=\"" << number(y)
        << "\" stroke=\"#000000\"/><text class=\"y-tick\" x=\"" << LEFT - 7 << "\" y=\"" << number(y + 4)
        << "\" text-anchor=\"end\">" << xmlText(ticks.labels[t]) << "</text>\n";
  }
  if (!ticks.note.empty()) {
    svg << "<text class=\"y-note\" x=\"" << LEFT << "\" y=\"" << top - 6 << "\">" << xmlText(ticks.note) << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << axisY + 36 << "\" text-anchor=\"middle\">index</text>\n"
      << "<text class=\"y-label\" x=\"20\" y=\"" << top + PLOT_HEIGHT / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " << top + PLOT_HEIGHT / 2 << ")\">"
      << xmlText(scaleLabel(picture)) << "</text>\n";
  if (picture.diverging && axis.low() < 0 && axis.high() > 0) {
    const double y = yOf(0);
    svg << "<line x1=\"" << LEFT << "\" y1=\"" << number(y) << "\" x2=\"" << LEFT + PLOT_WIDTH << "\" y2=\""
        << number(y) << "\" stroke=\"#9e9e9e\" stroke-dasharray=\"4 3\"/>\n";
  }

  // The line runs through the values on the scale, breaks at every other one,
  // and leaves the plot where it crosses an edge.
  std::string path;
  std::optional<std::pair<double, double>> previous;  // the last point, on the plot or beyond an edge
  // Where the path last ended, when the next segment may go on from there.
  bool penDown = false;
  std::pair<double, double> pen;
  for (int i = 1; i <= count; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    const Mark mark = placement.marks[at];
    if (mark != Mark::VALUE && mark != Mark::BELOW && mark != Mark::ABOVE) {
      previous.reset();
      penDown = false;
      continue;
    }
    // Below a log range may be zero or less, which has no height: it lies far under the bottom edge.
    const double value = picture.values[at];
    const double y =
        axis.kind() == ScaleKind::LOG && value <= 0 ? bottom + 1e9 : std::clamp(yOf(value), top - 1e9, bottom + 1e9);
    const std::pair<double, double> point{xOf(i), y};
    if (previous) {
      if (const auto segment = clipped(previous->first, previous->second, point.first, point.second, top, bottom)) {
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
  if (!path.empty()) {
    svg << "<path d=\"" << path.substr(1) << "\" fill=\"none\" stroke=\"" << LINE_COLOUR
        << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n";
  }
  const double bandMiddle = bandTop + BAND / 2.0;
  for (int i = 1; i <= count; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    const double x = xOf(i);
    const std::string tip = "<title>" + xmlText(picture.tips[at]) + "</title>";
    switch (placement.marks[at]) {
      case Mark::NAN_VALUE:
        svg << "<rect class=\"nan-mark\" x=\"" << number(x - 5) << "\" y=\"" << number(bandMiddle - 5)
            << "\" width=\"10\" height=\"10\" fill=\"" << NAN_FILL << "\" stroke=\"" << GREY << "\">" << tip
            << "</rect>\n";
        break;
      case Mark::POSITIVE_INFINITY:
      case Mark::NEGATIVE_INFINITY: {
        const bool up = placement.marks[at] == Mark::POSITIVE_INFINITY;
        svg << "<path class=\"inf-mark\" d=\""
            << triangle(x, up ? bandMiddle - 6 : bandMiddle + 6, up ? bandMiddle + 6 : bandMiddle - 6, 12)
            << "\" fill=\"" << (up ? POSITIVE_INFINITY_COLOUR : NEGATIVE_INFINITY_COLOUR) << "\">" << tip
            << "</path>\n";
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
        const bool up = placement.marks[at] == Mark::ABOVE;
        svg << "<path class=\"clamped-mark\" d=\""
            << triangle(x, up ? top + 1 : bottom - 1, up ? top + 10 : bottom - 10, 9) << "\" fill=\"#ffffff\" stroke=\""
            << LINE_COLOUR << "\" stroke-width=\"1.2\">" << tip << "</path>\n";
        break;
      }
      case Mark::VALUE:
        svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(yOf(picture.values[at])) << "\" r=\"2.5\" fill=\""
            << LINE_COLOUR << "\">" << tip << "</circle>\n";
        break;
    }
  }
  if (picture.largest) {
    const auto at = *picture.largest;
    const Mark mark = placement.marks[at];
    const double y = mark == Mark::ABOVE ? top + 6 : mark == Mark::BELOW ? bottom - 6 : yOf(picture.values[at]);
    svg << "<circle id=\"largest\" cx=\"" << number(xOf(static_cast<int>(at) + 1)) << "\" cy=\"" << number(y)
        << "\" r=\"6\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
  }
  legend(svg, entries, LEFT + PLOT_WIDTH + 15, top);
  svg << "</svg>\n";
  return svg.str();
}

std::string render(const Picture& picture) { return picture.table.isMatrix() ? heatMap(picture) : linePlot(picture); }

// Storage index k of the table as its element's name: TabC[2](12,7).
std::string elementAt(const co2dta::TableInfo& table, std::size_t k) {
  const auto rows = static_cast<std::size_t>(table.rows);
  return elementLabel(table, static_cast<int>(k % rows) + 1, static_cast<int>(k / rows) + 1);
}

std::string differenceText(double difference, DiffUnit unit) {
  char text[48];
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
  Picture picture{table, {}, {}, std::string(title), {}, std::string(table.name()), false, std::nullopt, scale};
  for (std::size_t k = 0; k < values.size(); ++k) {
    picture.values.push_back(values[k]);
    picture.tips.push_back(elementAt(table, k) + " = " + valueText(values[k]) + " (" + bitsText(values[k]) + ")");
  }
  return render(picture);
}

double drawnDifference(float a, float b, DiffUnit unit) {
  if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) {
    return 0;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return std::nan("");
  }
  if (unit == DiffUnit::ULP && std::isfinite(a) && std::isfinite(b)) {
    return static_cast<double>(co2dta::inspect::signedUlpDistance(a, b));
  }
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
    picture.notes.push_back(elements + ", none by a finite amount" +
                            (special > 0 ? "" : " (only in the sign of zero)"));
  }
  return render(picture);
}

std::string histogramSvg(const co2dta::TableInfo& table, const DiffInput& input) {
  const co2dta::inspect::TableComparison comparison =
      co2dta::inspect::compareTable(table, input.a, input.b, co2dta::inspect::Tolerance{}, false);
  const co2dta::inspect::Distribution& distribution = comparison.distribution;
  const co2dta::inspect::UlpHistogram& histogram = distribution.histogram;
  Picture picture{
      table, {}, {},    std::string(table.name()) + ": distances in ULPs, " + input.aName + " against " + input.bName,
      {},    "", false, std::nullopt,
      {}};
  std::vector<std::pair<std::string, std::int64_t>> bars;
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = co2dta::inspect::UlpHistogram::binRange(k);
    bars.emplace_back(from == to ? std::to_string(from) : std::to_string(from) + "\xe2\x80\x93" + std::to_string(to),
                      histogram.bins[k]);
  }
  const bool anyWithout = histogram.withoutDistance > 0;
  if (anyWithout) {
    bars.emplace_back("no distance", histogram.withoutDistance);
  }
  const std::string elements =
      std::to_string(comparison.differing) + " of " + std::to_string(table.size()) + " elements differ";
  if (comparison.differing == 0) {
    picture.notes.emplace_back("no differences: every element has the same bits in both files");
  } else if (distribution.count > 0) {
    char digits[96];
    (void)std::snprintf(digits, sizeof digits, "; decimal digits matching %.3g on average, %.3g at worst",
                        distribution.averageDigits, distribution.worstDigits);
    picture.notes.push_back(elements + digits);
    char median[64];
    (void)std::snprintf(median, sizeof median, "median absolute difference %.9g", distribution.medianAbsolute);
    picture.notes.emplace_back(median);
  } else {
    picture.notes.push_back(elements + ", none with a distance in ULPs (NaN or an infinity)");
  }
  std::int64_t highest = 0;
  for (const auto& bar : bars) {
    highest = std::max(highest, bar.second);
  }
  constexpr int NARROWEST_BAR = 34;
  constexpr int WIDEST_BAR = 80;
  constexpr int LEFT = 70;
  constexpr int PLOT_HEIGHT = 220;
  const int count = static_cast<int>(bars.size());
  const int top = topOf(picture);
  const int width = std::max(520, LEFT + 40 + NARROWEST_BAR * count);
  const int plotWidth = width - LEFT - 40;
  const int barWidth = count > 0 ? std::clamp(plotWidth / count, NARROWEST_BAR, WIDEST_BAR) : 0;
  const int height = top + PLOT_HEIGHT + 90;
  const int bottom = top + PLOT_HEIGHT;
  std::ostringstream svg;
  header(svg, width, height, picture);
  svg << "<line x1=\"" << LEFT << "\" y1=\"" << top << "\" x2=\"" << LEFT << "\" y2=\"" << bottom << "\" stroke=\""
      << GREY << "\"/>\n";
  svg << "<line x1=\"" << LEFT << "\" y1=\"" << bottom << "\" x2=\"" << LEFT + plotWidth << "\" y2=\"" << bottom
      << "\" stroke=\"" << GREY << "\"/>\n";
  svg << "<text x=\"" << LEFT - 44 << "\" y=\"" << top + PLOT_HEIGHT / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 " << LEFT - 44 << ' ' << top + PLOT_HEIGHT / 2
      << ")\">values</text>\n";
  svg << "<text x=\"" << LEFT - 6 << "\" y=\"" << bottom + 4 << "\" text-anchor=\"end\">0</text>\n";
  if (highest > 0) {
    svg << "<text x=\"" << LEFT - 6 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">" << highest << "</text>\n";
  }
  for (std::size_t k = 0; k < bars.size(); ++k) {
    const auto& [label, count] = bars[k];
    const bool without = anyWithout && k + 1 == bars.size();
    const double barHeight =
        highest > 0 ? static_cast<double>(PLOT_HEIGHT) * static_cast<double>(count) / static_cast<double>(highest) : 0;
    const int x = LEFT + barWidth * static_cast<int>(k);
    svg << "<rect class=\"bar\" x=\"" << x + 3 << "\" y=\"" << number(bottom - barHeight) << "\" width=\""
        << barWidth - 6 << "\" height=\"" << number(barHeight) << "\" fill=\"" << (without ? NAN_FILL : LINE_COLOUR)
        << "\"><title>" << xmlText(label) << ": " << count << "</title></rect>\n";
    if (count > 0) {
      svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << number(bottom - barHeight - 4)
          << "\" text-anchor=\"middle\" font-size=\"10\">" << count << "</text>\n";
    }
    svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << bottom + 10 << "\" text-anchor=\"end\" font-size=\"10\" "
        << "transform=\"rotate(-45 " << x + barWidth / 2 << ' ' << bottom + 10 << ")\">" << xmlText(label)
        << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + plotWidth / 2 << "\" y=\"" << height - 12
      << "\" text-anchor=\"middle\">distance in ULPs (0: the same value in other bits, -0 against +0)</text>\n";
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace co2tool
