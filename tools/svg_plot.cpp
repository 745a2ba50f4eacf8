/*
 * Draws a table of floats as a complete SVG document held in a string. The number of columns picks
 * the picture: coloured cells for several, a line with points for one. Either way rangeOf first
 * finds the finite range and notes the special values, header opens the document, the plot writes
 * its shapes, and specialsLegend explains the special values that occur. SVG paints in document
 * order, so what is written later lies on top. Coordinates are in pixels, with y growing
 * downwards.
 */
#include "tools/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/table_text.h"

namespace co2dat {
namespace {

// Refers by id to the hatched pattern that header defines, so the two ids have to stay the same.
constexpr const char* NAN_FILL = "url(#nan)";
constexpr const char* POSITIVE_INFINITY_COLOUR = "#ff1493";
constexpr const char* NEGATIVE_INFINITY_COLOUR = "#000000";
constexpr const char* LINE_COLOUR = "#1f77b4";

struct Rgb {
  double r, g, b;
};

// A perceptually even scale from dark violet to yellow.
constexpr Rgb SCALE[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
constexpr int SCALE_STOPS = sizeof SCALE / sizeof SCALE[0];

// Interpolates between the two nearest stops; t outside 0 to 1 is pulled to the nearer end. With
// five stops t = 0.1 becomes 0.4, four tenths of the way from the first stop to the second: red
// 64, green 33, blue 106, written #40216a.
std::string colourAt(double t) {
  t = std::clamp(t, 0.0, 1.0) * (SCALE_STOPS - 1);
  // t = 1 has become 4 here; low is held at 3 so that low + 1 is still a stop, f is then 1 and the
  // last colour comes out exactly.
  const int low = std::min(static_cast<int>(t), SCALE_STOPS - 2);
  const double f = t - low;
  const Rgb& a = SCALE[low];
  const Rgb& b = SCALE[low + 1];
  char text[8];
  (void)std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(a.r + (b.r - a.r) * f)),
                      static_cast<int>(std::lround(a.g + (b.g - a.g) * f)),
                      static_cast<int>(std::lround(a.b + (b.b - a.b) * f)));
  return text;
}

// The length of the well-formed UTF-8 sequence at the start of text, 0 if none.
std::size_t utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 && lead < 0xe0 ? 2 : 0;
  if (length == 0 || text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0U) != 0x80U) {
      return 0;
    }
  }
  return length;
}

// Text made safe for XML: markup characters escaped; control characters,
// which XML 1.0 forbids, and bytes that are not UTF-8 (a file name in another
// encoding) replaced, so that the document always parses.
std::string escaped(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const char c = text.front();
    std::size_t taken = 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          taken = utf8Length(text);
          if (taken == 0) {
            out += "\xef\xbf\xbd";
            taken = 1;
          } else {
            out += text.substr(0, taken);
          }
        } else {
          out += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' ? '?' : c;
        }
    }
    text.remove_prefix(taken);
  }
  return out;
}

std::string number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string label(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string shortLabel(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// low and high cover the finite values alone and mean nothing until any is true; the other flags
// record which special values occur.
struct Range {
  double low = 0;
  double high = 0;
  bool any = false;
  bool nan = false;
  bool positiveInfinity = false;
  bool negativeInfinity = false;
};

Range rangeOf(std::span<const float> values) {
  Range range;
  for (const float value : values) {
    if (std::isnan(value)) {
      range.nan = true;
    } else if (std::isinf(value)) {
      (value > 0 ? range.positiveInfinity : range.negativeInfinity) = true;
    } else if (!range.any) {
      // The first finite value sets both ends. Starting from the zeros of Range would stretch a
      // range of 5 to 9 down to 0.
      range.low = range.high = value;
      range.any = true;
    } else {
      range.low = std::min<double>(range.low, value);
      range.high = std::max<double>(range.high, value);
    }
  }
  return range;
}

// Marks 1, the multiples of five and the last index: a count of 12 gives 1, 5, 10, 12. The loop
// stops short of count, so a count of 10 does not give 10 twice.
std::vector<int> ticks(int count) {
  std::vector<int> marks{1};
  for (int t = 5; t < count; t += 5) {
    marks.push_back(t);
  }
  if (count > 1) {
    marks.push_back(count);
  }
  return marks;
}

// Opens the svg element, which the caller has to close after its last shape. The white background
// comes before the shapes, as it would cover what was painted earlier. The title is written both
// as the title element and as visible text.
void header(std::ostream& svg, int width, int height, std::string_view title) {
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>" << escaped(title) << "</title>\n"
      << "<defs><pattern id=\"nan\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
      << "<rect width=\"6\" height=\"6\" fill=\"#d9d9d9\"/>"
      << "<path d=\"M0,6 L6,0\" stroke=\"#606060\" stroke-width=\"1.2\"/></pattern></defs>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << width / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" << escaped(title)
      << "</text>\n";
}

// Swatches for the special values present, from (x, y) downwards.
void specialsLegend(std::ostream& svg, const Range& range, double x, double y, bool asMarks) {
  const struct {
    bool present;
    const char* fill;
    const char* name;
  } entries[] = {{range.nan, NAN_FILL, "NaN"},
                 {range.positiveInfinity, POSITIVE_INFINITY_COLOUR, "+inf"},
                 {range.negativeInfinity, NEGATIVE_INFINITY_COLOUR, "-inf"}};
  for (const auto& entry : entries) {
    if (!entry.present) {
      continue;
    }
    // The pointers are compared, not the texts, which works because the entries are built from the
    // same constants. The heat map passes asMarks as false and gets squares like its cells; the
    // line plot gets triangles for the infinities.
    if (asMarks && entry.fill != NAN_FILL) {
      const bool up = entry.name[0] == '+';
      // Pointing up for +inf, down for -inf, as the marks in the plot.
      const double tipY = up ? y : y + 12;
      const double baseY = up ? y + 12 : y;
      svg << "<path d=\"M" << number(x + 6) << ',' << number(tipY) << " L" << number(x + 12) << ',' << number(baseY)
          << " L" << number(x) << ',' << number(baseY) << " Z"
          << "\" fill=\"" << entry.fill << "\"/>\n";
    } else {
      svg << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\"12\" height=\"12\" fill=\""
          << entry.fill << "\" stroke=\"#606060\" stroke-width=\"0.5\"/>\n";
    }
    svg << "<text x=\"" << number(x + 18) << "\" y=\"" << number(y + 10) << "\">" << entry.name << "</text>\n";
    y += 18;
  }
}

// One square of 12 pixels per element, i downwards and j to the right: element (3, 2) has its
// corner at x = 70 + 12 = 82 and y = 50 + 24 = 74. The picture grows with the table: 10 columns
// make a plot 120 wide, a colour scale at x = 220 and a total width of 350.
std::string heatMap(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title) {
  constexpr int CELL = 12;
  constexpr int LEFT = 70;
  constexpr int TOP = 50;
  const int plotWidth = CELL * table.columns;
  const int plotHeight = CELL * table.rows;
  const int barX = LEFT + plotWidth + 30;
  const int width = barX + 130;
  const int height = TOP + plotHeight + 60;
  const Range range = rangeOf(values);
  const double span = range.high - range.low;

  std::ostringstream svg;
  header(svg, width, height, title);
  for (int j = 1; j <= table.columns; ++j) {
    for (int i = 1; i <= table.rows; ++i) {
      const float value = values[table.offset(i, j)];
      std::string fill;
      if (std::isnan(value)) {
        fill = NAN_FILL;
      } else if (std::isinf(value)) {
        fill = value > 0 ? POSITIVE_INFINITY_COLOUR : NEGATIVE_INFINITY_COLOUR;
      } else {
        // When all finite values are equal the span is 0, and the middle colour avoids dividing by
        // it. Otherwise value lies within the range, so the quotient is between 0 and 1.
        fill = colourAt(span > 0 ? (value - range.low) / span : 0.5);
      }
      svg << "<rect x=\"" << LEFT + CELL * (j - 1) << "\" y=\"" << TOP + CELL * (i - 1) << "\" width=\"" << CELL
          << "\" height=\"" << CELL << "\" fill=\"" << fill << "\"><title>" << elementLabel(table, i, j) << " = "
          << valueText(value) << " (" << bitsText(value) << ")</title></rect>\n";
    }
  }
  svg << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << plotWidth << "\" height=\"" << plotHeight
      << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  for (const int t : ticks(table.columns)) {
    const int x = LEFT + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << x << "\" y1=\"" << TOP + plotHeight << "\" x2=\"" << x << "\" y2=\"" << TOP + plotHeight + 4
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << x << "\" y=\"" << TOP + plotHeight + 16 << "\" text-anchor=\"middle\">" << t << "</text>\n";
  }
  for (const int t : ticks(table.rows)) {
    const int y = TOP + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << y << "\" x2=\"" << LEFT << "\" y2=\"" << y
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << LEFT - 7 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">" << t << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + plotWidth / 2 << "\" y=\"" << TOP + plotHeight + 36
      << "\" text-anchor=\"middle\">j (second index)</text>\n"
      << "<text x=\"20\" y=\"" << TOP + plotHeight / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
      << TOP + plotHeight / 2 << ")\">i (first index)</text>\n";

  // The colour scale: high at the top.
  const int barHeight = std::min(plotHeight, 300);
  // The gradient runs from the bottom, y1 = 1, to the top, y2 = 0, so offset 0 is the lowest
  // value. The stops use colourAt, as the cells do, at 0, 0.25, 0.5, 0.75 and 1, which two
  // decimals hold exactly.
  svg << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int s = 0; s < SCALE_STOPS; ++s) {
    const double t = static_cast<double>(s) / (SCALE_STOPS - 1);
    svg << "<stop offset=\"" << number(t) << "\" stop-color=\"" << colourAt(t) << "\"/>";
  }
  svg << "</linearGradient></defs>\n";
  if (range.any) {
    svg << "<rect x=\"" << barX << "\" y=\"" << TOP << "\" width=\"16\" height=\"" << barHeight
        << "\" fill=\"url(#scale)\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    // Highest, middle and lowest, from the top down. With a span of 0 the three would be one
    // number, so a single label is put at half height.
    const double marks[] = {range.high, (range.low + range.high) / 2, range.low};
    for (int m = 0; m < (span > 0 ? 3 : 1); ++m) {
      const double y = TOP + (span > 0 ? barHeight * m / 2.0 : barHeight / 2.0);
      svg << "<line x1=\"" << barX + 16 << "\" y1=\"" << number(y) << "\" x2=\"" << barX + 20 << "\" y2=\"" << number(y)
          << "\" stroke=\"#000000\"/><text x=\"" << barX + 23 << "\" y=\"" << number(y + 4) << "\">"
          << label(marks[span > 0 ? m : 2]) << "</text>\n";
    }
  } else {
    svg << "<text x=\"" << barX << "\" y=\"" << TOP + 12 << "\">no finite values</text>\n";
  }
  specialsLegend(svg, range, barX, TOP + barHeight + 20, false);
  svg << "</svg>\n";
  return svg.str();
}

// The plot keeps its size whatever the number of values. Its value axis is the finite range,
// widened so that no point lies on the upper or lower edge; special values have no place on that
// axis and are drawn at fixed heights.
std::string linePlot(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title) {
  constexpr int LEFT = 100;
  constexpr int TOP = 50;
  constexpr int PLOT_WIDTH = 560;
  constexpr int PLOT_HEIGHT = 300;
  constexpr int WIDTH = LEFT + PLOT_WIDTH + 100;
  constexpr int HEIGHT = TOP + PLOT_HEIGHT + 70;
  const Range range = rangeOf(values);
  double low = range.any ? range.low : 0;
  double high = range.any ? range.high : 1;
  // A range of one value needs some height, or yOf would divide by zero: 5 alone gives 4.5 to 5.5,
  // and 0 alone gives -1 to 1.
  if (high - low <= 0) {
    const double pad = low != 0 ? std::fabs(low) * 0.1 : 1;
    low -= pad;
    high += pad;
  } else {
    const double pad = (high - low) * 0.05;
    low -= pad;
    high += pad;
  }
  const int count = table.rows;
  // Index 1 lies on the left edge at 100 and the last on the right edge at 660; a single value
  // goes to the middle, 380, as count - 1 would be 0.
  auto xOf = [&](int i) { return LEFT + (count > 1 ? PLOT_WIDTH * (i - 1.0) / (count - 1) : PLOT_WIDTH / 2.0); };
  // Turned over, as y grows downwards. Values from 0 to 10 are padded to -0.5 and 10.5, so 10 is
  // at 50 + 300 * 0.5 / 11 = 63.64.
  auto yOf = [&](double v) { return TOP + PLOT_HEIGHT * (high - v) / (high - low); };

  std::ostringstream svg;
  header(svg, WIDTH, HEIGHT, title);
  svg << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << PLOT_WIDTH << "\" height=\"" << PLOT_HEIGHT
      << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  for (const int t : ticks(count)) {
    const double x = xOf(t);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << TOP + PLOT_HEIGHT << "\" x2=\"" << number(x) << "\" y2=\""
        << TOP + PLOT_HEIGHT + 4 << "\" stroke=\"#000000\"/><text x=\"" << number(x) << "\" y=\""
        << TOP + PLOT_HEIGHT + 16 << "\" text-anchor=\"middle\">" << t << "</text>\n";
  }
  for (int m = 0; m <= 4; ++m) {
    const double v = low + (high - low) * m / 4;
    const double y = yOf(v);
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << number(y) << "\" x2=\"" << LEFT << "\" y2=\"" << number(y)
        << "\" stroke=\"#000000\"/><text x=\"" << LEFT - 7 << "\" y=\"" << number(y + 4) << "\" text-anchor=\"end\">"
        << shortLabel(v) << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << TOP + PLOT_HEIGHT + 36
      << "\" text-anchor=\"middle\">index</text>\n"
      << "<text x=\"20\" y=\"" << TOP + PLOT_HEIGHT / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
      << TOP + PLOT_HEIGHT / 2 << ")\">value</text>\n";

  // The line runs through the finite values and breaks at every special one.
  std::string path;
  bool drawing = false;
  for (int i = 1; i <= count; ++i) {
    const float value = values[static_cast<std::size_t>(i - 1)];
    if (!std::isfinite(value)) {
      drawing = false;
      continue;
    }
    // M starts a new piece at the beginning or after a special value, L continues the last one. A
    // finite value between two special ones yields a lone M, which draws nothing; its circle below
    // still shows it.
    path += (drawing ? " L" : " M") + number(xOf(i)) + "," + number(yOf(value));
    drawing = true;
  }
  if (!path.empty()) {
    svg << "<path d=\"" << path.substr(1) << "\" fill=\"none\" stroke=\"" << LINE_COLOUR
        << "\" stroke-width=\"1.5\"/>\n";
  }
  for (int i = 1; i <= count; ++i) {
    const float value = values[static_cast<std::size_t>(i - 1)];
    const double x = xOf(i);
    const std::string tip =
        "<title>" + elementLabel(table, i, 1) + " = " + valueText(value) + " (" + bitsText(value) + ")</title>";
    if (std::isnan(value)) {
      svg << "<rect x=\"" << number(x - 5) << "\" y=\"" << TOP + PLOT_HEIGHT / 2 - 5
          << "\" width=\"10\" height=\"10\" fill=\"" << NAN_FILL << "\" stroke=\"#606060\">" << tip << "</rect>\n";
    } else if (std::isinf(value)) {
      const bool up = value > 0;
      // The tip is 2 pixels inside the edge the value runs towards, and the base 10 pixels further
      // in.
      const double y = up ? TOP + 2 : TOP + PLOT_HEIGHT - 2;
      const double baseY = up ? y + 10 : y - 10;
      svg << "<path d=\"M" << number(x) << "," << number(y) << " L" << number(x + 6) << "," << number(baseY) << " L"
          << number(x - 6) << "," << number(baseY) << " Z\" fill=\""
          << (up ? POSITIVE_INFINITY_COLOUR : NEGATIVE_INFINITY_COLOUR) << "\">" << tip << "</path>\n";
    } else {
      svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(yOf(value)) << "\" r=\"2.5\" fill=\"" << LINE_COLOUR
          << "\">" << tip << "</circle>\n";
    }
  }
  specialsLegend(svg, range, LEFT + PLOT_WIDTH + 15, TOP, true);
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace

// Both pictures index values by the shape of the table, so values has to hold rows times columns
// floats.
std::string plotSvg(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title) {
  return table.columns > 1 ? heatMap(table, values, title) : linePlot(table, values, title);
}

}  // namespace co2dat
