// What plot's three pictures (heat map, line plot, histogram) are drawn from
// and the pieces they share: the header, the marks for values off the scale,
// the legend. Only the files of tools/render/svg_*.cpp see this.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/tables/layout.h"
#include "tools/render/plot_scale.h"
#include "tools/render/ticks.h"

namespace co2tool::svg {

inline constexpr const char* NAN_FILL = "url(#nan)";
inline constexpr const char* NOT_POSITIVE_FILL = "url(#not-positive)";
inline constexpr const char* GREY = NAN_LINE_COLOUR;
inline constexpr const char* MINUS = "\xe2\x88\x92";
inline constexpr const char* AT_MOST_ZERO = "\xe2\x89\xa4 0";

// The characters of UTF-8 text, for guessing how wide it is drawn.
int characters(std::string_view text);

// A coordinate as the pictures write it: two decimals.
std::string number(double value);

// How each element is drawn.
enum class Mark { VALUE, NAN_VALUE, POSITIVE_INFINITY, NEGATIVE_INFINITY, NOT_POSITIVE, BELOW, ABOVE };
inline constexpr std::size_t MARK_KINDS = static_cast<std::size_t>(Mark::ABOVE) + 1;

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
std::string scaleLabel(const Picture& picture);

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
Placement place(const Picture& picture);

// The XML declaration, the <svg> element with its patterns, the title and the notes under it.
void header(std::ostream& svg, int width, int height, const Picture& picture);

// Where the plot area begins under the title and its notes.
int topOf(const Picture& picture);

// The index ticks of a table's axis: 1, every fifth, and the last.
std::vector<int> indexTicks(int count);

// A triangle with its tip at (x, tipY) and its base `size` wide at baseY.
std::string triangle(double x, double tipY, double baseY, double size);

// One line of the legend: a swatch drawn by the caller at (x, y) and its words.
struct LegendEntry {
  std::string swatch;  // SVG drawn in the 12 × 12 square at the origin
  std::string words;
};

// How a picture draws the marks its legend shows: the infinities as
// triangles (a line plot) or as cells, values beyond a range in the swatches
// given, and the largest difference.
struct LegendStyle {
  bool lineMarks = false;
  std::string aboveSwatch;
  std::string belowSwatch;
  LegendEntry largest;
};

// The legend lines for the marks present, the values beyond the range and the largest difference.
std::vector<LegendEntry> legendEntries(const Picture& picture, const Placement& placement, const LegendStyle& style);

// The width the legend's widest line takes.
int legendWidth(const std::vector<LegendEntry>& entries);

void legend(std::ostream& svg, const std::vector<LegendEntry>& entries, double x, double y);

std::string triangleSwatch(const std::string& fill, bool up, const char* stroke = "none");

std::string heatMap(const Picture& picture);
std::string linePlot(const Picture& picture);

}  // namespace co2tool::svg
