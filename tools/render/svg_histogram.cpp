// plot --diff --histogram: how many elements lie how many ULPs apart, in the
// bins of diff's histogram.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "findings/table_compare.h"
#include "tools/render/svg_picture.h"
#include "tools/render/svg_plot.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using svg::GREY;
using svg::number;

// Limits for the width of one bar with its gaps. histogramSvg widens the whole picture rather than
// go below the lower one.
constexpr int NARROWEST_BAR = 34;
constexpr int WIDEST_BAR = 80;
constexpr int LEFT = 70;
constexpr int PLOT_HEIGHT = 220;

// One bar: the bin's name and how many elements are in it.
using Bar = std::pair<std::string, std::int64_t>;

// A bin covering one distance is named by that number, a wider one by both ends joined with an en
// dash, so 4 to 7 reads "4–7". Empty bins are kept. The "no distance" bar must be added last,
// since drawBars recognises it by its place.
std::vector<Bar> bars(const co2dta::findings::UlpHistogram& histogram) {
  std::vector<Bar> bars;
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = co2dta::findings::UlpHistogram::binRange(k);
    bars.emplace_back(from == to ? std::to_string(from) : std::to_string(from) + "\xe2\x80\x93" + std::to_string(to),
                      histogram.bins[k]);
  }
  if (histogram.withoutDistance > 0) {
    bars.emplace_back("no distance", histogram.withoutDistance);
  }
  return bars;
}

// The lines under the title: how many differ, and how closely.
std::vector<std::string> notes(const co2dta::TableInfo& table, const co2dta::findings::TableComparison& comparison) {
  const co2dta::findings::Distribution& distribution = comparison.distribution;
  const std::string elements =
      std::to_string(comparison.differing) + " of " + std::to_string(table.size()) + " elements differ";
  // The order of the tests matters: elements can differ without any having a distance, and the
  // averages and the median are printed only once at least one distance is known to exist.
  if (comparison.differing == 0) {
    return {"no differences: every element has the same bits in both files"};
  }
  if (distribution.count == 0) {
    return {elements + ", none with a distance in ULPs (NaN or an infinity)"};
  }
  // The fixed words take 48 characters and each number at most about ten, so the line fits in 96;
  // snprintf would cut it short rather than write past the end.
  char digits[96];
  (void)std::snprintf(digits, sizeof digits, "; decimal digits matching %.3g on average, %.3g at worst",
                      distribution.averageDigits, distribution.worstDigits);
  char median[64];
  (void)std::snprintf(median, sizeof median, "median absolute difference %.9g", distribution.medianAbsolute);
  return {elements + digits, median};
}

// The axes of the chart, from the top of the plot down to its bottom, with the highest count.
void chartAxes(std::ostream& svg, int top, int plotWidth, std::int64_t highest) {
  const int bottom = top + PLOT_HEIGHT;
  svg << "<line x1=\"" << LEFT << "\" y1=\"" << top << "\" x2=\"" << LEFT << "\" y2=\"" << bottom << "\" stroke=\""
      << GREY << "\"/>\n";
  svg << "<line x1=\"" << LEFT << "\" y1=\"" << bottom << "\" x2=\"" << LEFT + plotWidth << "\" y2=\"" << bottom
      << "\" stroke=\"" << GREY << "\"/>\n";
  svg << "<text x=\"" << LEFT - 44 << "\" y=\"" << top + PLOT_HEIGHT / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 " << LEFT - 44 << ' ' << top + PLOT_HEIGHT / 2
      << ")\">values</text>\n";
  svg << "<text x=\"" << LEFT - 6 << "\" y=\"" << bottom + 4 << "\" text-anchor=\"end\">0</text>\n";
  // With no counts at all, the top of the axis would be a second 0, so only the one at the bottom
  // is written.
  if (highest > 0) {
    svg << "<text x=\"" << LEFT - 6 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">" << highest << "</text>\n";
  }
}

// The bars, each with its count above it and its bin's name slanted under it;
// the bar without a distance, last when there is one, hatched like a NaN.
void drawBars(std::ostream& svg, const std::vector<Bar>& bars, bool anyWithout, int bottom, int barWidth,
              std::int64_t highest) {
  for (std::size_t k = 0; k < bars.size(); ++k) {
    const auto& [label, count] = bars[k];
    // The last bar is special only when the caller says a bar without a distance exists; otherwise
    // it is an ordinary bin.
    const bool without = anyWithout && k + 1 == bars.size();
    // The highest bar fills the plot and the others are in proportion: 30 against a highest of 120
    // is 220 * 30 / 120 = 55 units. The test keeps an all-empty chart from dividing by zero.
    const double barHeight =
        highest > 0 ? static_cast<double>(PLOT_HEIGHT) * static_cast<double>(count) / static_cast<double>(highest) : 0;
    const int x = LEFT + barWidth * static_cast<int>(k);
    // Three units stay free on each side, so a bar slot of 34 shows a bar of 28.
    svg << "<rect class=\"bar\" x=\"" << x + 3 << "\" y=\"" << number(bottom - barHeight) << "\" width=\""
        << barWidth - 6 << "\" height=\"" << number(barHeight) << "\" fill=\""
        << (without ? svg::NAN_FILL : LINE_COLOUR) << "\"><title>" << xmlText(label) << ": " << count
        << "</title></rect>\n";
    if (count > 0) {
      svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << number(bottom - barHeight - 4)
          << "\" text-anchor=\"middle\" font-size=\"10\">" << count << "</text>\n";
    }
    // The name ends under the middle of its bar and is turned about that same point, so it runs up
    // to the bar from the lower left and long names do not overlap their neighbours.
    svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << bottom + 10 << "\" text-anchor=\"end\" font-size=\"10\" "
        << "transform=\"rotate(-45 " << x + barWidth / 2 << ' ' << bottom + 10 << ")\">" << xmlText(label)
        << "</text>\n";
  }
}

}  // namespace

std::string histogramSvg(const co2dta::TableInfo& table, const DiffInput& input) {
  const co2dta::findings::TableComparison comparison =
      co2dta::findings::compareTable(table, input.a, input.b, co2dta::findings::Tolerance{}, false);
  // Here the picture serves only topOf and header, which need the title and the notes; the bars
  // are drawn from the comparison, so the values and tips stay empty.
  svg::Picture picture{table,
                       {},
                       {},
                       std::string(table.name()) + ": distances in ULPs, " + input.aName + " against " + input.bName,
                       notes(table, comparison),
                       "",
                       false,
                       std::nullopt,
                       {}};
  const std::vector<Bar> chart = bars(comparison.distribution.histogram);
  std::int64_t highest = 0;
  for (const Bar& bar : chart) {
    highest = std::max(highest, bar.second);
  }
  const int count = static_cast<int>(chart.size());
  const int top = svg::topOf(picture);
  // At least 520 wide, more when the bars need it. Ten bars fit into 520: the plot is 410 wide and
  // a bar 41. Twenty need 70 + 40 + 680 = 790 and get 34 each.
  const int width = std::max(520, LEFT + 40 + NARROWEST_BAR * count);
  const int plotWidth = width - LEFT - 40;
  // Few bars stop at the upper limit and leave the right of the plot empty: three would get 136
  // each and are held to 80. The test for zero keeps the division valid.
  const int barWidth = count > 0 ? std::clamp(plotWidth / count, NARROWEST_BAR, WIDEST_BAR) : 0;
  // The 90 units under the plot take the slanted names and, 12 above the lower edge, the axis
  // title.
  const int height = top + PLOT_HEIGHT + 90;
  std::ostringstream svg;
  svg::header(svg, width, height, picture);
  chartAxes(svg, top, plotWidth, highest);
  drawBars(svg, chart, comparison.distribution.histogram.withoutDistance > 0, top + PLOT_HEIGHT, barWidth, highest);
  svg << "<text x=\"" << LEFT + plotWidth / 2 << "\" y=\"" << height - 12
      << "\" text-anchor=\"middle\">distance in ULPs (0: the same value in other bits, -0 against +0)</text>\n";
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace co2tool
