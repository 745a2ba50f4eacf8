// A matrix as a heat map: a cell per element, first index down, second across,
// and a colour bar beside it as tall as the map.
#include <algorithm>
#include <sstream>

#include "tools/render/svg_picture.h"
#include "tools/shared/text.h"

namespace co2tool::svg {
namespace {

// Side of a cell in SVG units. The triangle offsets in cell() are plain numbers fitted to 12, so
// they have to change along with it.
constexpr int CELL = 12;
// Room left of the map for the row numbers, which end at LEFT - 7, and the upright axis title at x
// = 20.
constexpr int LEFT = 70;
constexpr int BAR_WIDTH = 16;

// Where the map, its colour bar and its legend go.
struct MapLayout {
  int top = 0;
  int plotWidth = 0;
  int plotHeight = 0;
  int barX = 0;
  int barLabelX = 0;
  int legendY = 0;
  int width = 0;
  int height = 0;
};

// Works from left to right: map, gap, bar, tick labels, upright label. With 39 columns the map is
// 468 wide and the bar starts at 70 + 468 + 24 = 562; if the longest tick label has 6 characters,
// the bar's label is centred on 562 + 16 + 7 + 42 + 16 = 643.
MapLayout layOut(const Picture& picture, const Ticks& ticks, const std::vector<LegendEntry>& entries) {
  MapLayout layout;
  layout.top = topOf(picture);
  layout.plotWidth = CELL * picture.table.columns;
  layout.plotHeight = CELL * picture.table.rows;
  layout.barX = LEFT + layout.plotWidth + 24;
  // Text cannot be measured here, so a character is reckoned at 7 units.
  int labelWidth = 0;
  for (const std::string& label : ticks.labels) {
    labelWidth = std::max(labelWidth, 7 * characters(label));
  }
  layout.barLabelX = layout.barX + BAR_WIDTH + 7 + labelWidth + 16;
  layout.legendY = layout.top + layout.plotHeight + 22;
  // The picture must hold the bar's label, the legend, which starts at the bar's left edge, and at
  // least 110 units from that edge, where colourBar also writes its text for a map without finite
  // values.
  layout.width = std::max({layout.barLabelX + 20, layout.barX + legendWidth(entries) + 10, layout.barX + 110});
  // The 60 units under the map hold the column numbers and the axis title at 36 below it. Each
  // legend entry takes 18, so the legend decides the height from two entries on: 22 + 36 + 8 = 66.
  layout.height =
      std::max(layout.top + layout.plotHeight + 60, layout.legendY + 18 * static_cast<int>(entries.size()) + 8);
  return layout;
}

// The swatches use the two end colours of the scale, the same ones cell() gives to values beyond
// it and barMarks to its triangles. The three places have to agree for the legend to be true.
std::vector<LegendEntry> mapLegend(const Picture& picture, const Placement& placement) {
  return legendEntries(picture, placement,
                       {false,
                        triangleSwatch(colourAt(1, picture.diverging), true, GREY),
                        triangleSwatch(colourAt(0, picture.diverging), false, GREY),
                        {"<rect x=\"1\" y=\"1\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"#000000\" "
                         "stroke-width=\"2\"/>",
                         "largest difference"}});
}

// One element's cell, its tip, and the white triangle of an infinity.
void cell(std::ostream& svg, const Picture& picture, const Placement& placement, std::size_t at, int x, int y) {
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
      // The same two heights as for the positive infinity, swapped, which turns the triangle over;
      // y grows downwards in SVG.
      glyph = triangle(x + 6, y + 9.5, y + 2.5, 7);
      break;
    case Mark::NOT_POSITIVE:
      fill = NOT_POSITIVE_FILL;
      break;
    case Mark::BELOW:
      // A value beyond the scale gets the colour of the nearest end, so by colour alone it looks
      // like a value exactly there. The triangle at the bar's end and the tip tell the reader
      // more.
      fill = colourAt(0, picture.diverging);
      break;
    case Mark::ABOVE:
      fill = colourAt(1, picture.diverging);
      break;
    case Mark::VALUE:
      // Only elements marked VALUE are placed on the scale; NaN, infinities and values outside it
      // have been dealt with by the other cases.
      fill = colourAt(placement.scale.position(picture.values[at]), picture.diverging);
      break;
  }
  svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\"" << CELL << "\" fill=\"" << fill
      << "\"><title>" << xmlText(picture.tips[at]) << "</title></rect>";
  if (!glyph.empty()) {
    svg << "<path d=\"" << glyph << "\" fill=\"#ffffff\"/>";
  }
  svg << '\n';
}

// The cells column by column, the map's frame, and the box round the largest difference.
void cells(std::ostream& svg, const Picture& picture, const Placement& placement, const MapLayout& layout) {
  const co2dta::TableInfo& table = picture.table;
  for (int j = 1; j <= table.columns; ++j) {
    for (int i = 1; i <= table.rows; ++i) {
      // Indices count from 1, so the first cell sits at LEFT and the map's top. The offset is the
      // one index into marks, values and tips, which must all follow the table's storage order.
      cell(svg, picture, placement, table.offset(i, j), LEFT + CELL * (j - 1), layout.top + CELL * (i - 1));
    }
  }
  svg << "<rect id=\"map\" x=\"" << LEFT << "\" y=\"" << layout.top << "\" width=\"" << layout.plotWidth
      << "\" height=\"" << layout.plotHeight << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  // Turns an offset back into indices, the first index running fastest: with 10 rows, offset 23 is
  // i = 23 % 10 + 1 = 4 and j = 23 / 10 + 1 = 3. The box is drawn after all cells because later
  // SVG elements cover earlier ones, and it reaches over the neighbouring cells.
  if (picture.largest) {
    const int i = static_cast<int>(*picture.largest % static_cast<std::size_t>(table.rows)) + 1;
    const int j = static_cast<int>(*picture.largest / static_cast<std::size_t>(table.rows)) + 1;
    const int x = LEFT + CELL * (j - 1);
    const int y = layout.top + CELL * (i - 1);
    // The black line covers 1 to 3 units outside the cell and the white one the unit between it
    // and the cell. One of them stands out against any colour, and the cell itself stays
    // uncovered.
    svg << "<rect id=\"largest\" x=\"" << x - 2 << "\" y=\"" << y - 2 << "\" width=\"" << CELL + 4 << "\" height=\""
        << CELL + 4 << "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>"
        << "<rect x=\"" << x - 0.5 << "\" y=\"" << y - 0.5 << "\" width=\"" << CELL + 1 << "\" height=\"" << CELL + 1
        << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n";
  }
}

void indexAxes(std::ostream& svg, const co2dta::TableInfo& table, const MapLayout& layout) {
  const int top = layout.top;
  const int bottom = top + layout.plotHeight;
  for (const int t : indexTicks(table.columns)) {
    // Half a cell is added to put the tick at the cell's middle: column 10 is at 70 + 108 + 6 =
    // 184.
    const int x = LEFT + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << x << "\" y1=\"" << bottom << "\" x2=\"" << x << "\" y2=\"" << bottom + 4
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << x << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">" << t << "</text>\n";
  }
  for (const int t : indexTicks(table.rows)) {
    const int y = top + CELL * (t - 1) + CELL / 2;
    svg << "<line x1=\"" << LEFT - 4 << "\" y1=\"" << y << "\" x2=\"" << LEFT << "\" y2=\"" << y
        << "\" stroke=\"#000000\"/>"
        << "<text x=\"" << LEFT - 7 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">" << t << "</text>\n";
  }
  svg << "<text x=\"" << LEFT + layout.plotWidth / 2 << "\" y=\"" << bottom + 36
      << "\" text-anchor=\"middle\">j (second index)</text>\n"
      << "<text x=\"20\" y=\"" << top + layout.plotHeight / 2 << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 "
      << top + layout.plotHeight / 2 << ")\">i (first index)</text>\n";
}

// The bar's ticks and its note, and a triangle at each end beyond which values were drawn.
void barMarks(std::ostream& svg, const Picture& picture, const Placement& placement, const Ticks& ticks,
              const MapLayout& layout) {
  const int top = layout.top;
  const int tickX = layout.barX + BAR_WIDTH;
  for (std::size_t t = 0; t < ticks.values.size(); ++t) {
    // Position 0 is the low end and belongs at the bottom, while y grows downwards, hence 1 minus
    // the position. On a map 120 high, position 0.25 lies 90 below the top.
    const double y = top + layout.plotHeight * (1 - placement.scale.position(ticks.values[t]));
    svg << "<line x1=\"" << tickX << "\" y1=\"" << number(y) << "\" x2=\"" << tickX + 4 << "\" y2=\"" << number(y)
        << "\" stroke=\"#000000\"/><text class=\"bar-tick\" x=\"" << tickX + 7 << "\" y=\"" << number(y + 4) << "\">"
        << xmlText(ticks.labels[t]) << "</text>\n";
  }
  if (!ticks.note.empty()) {
    svg << "<text class=\"bar-note\" x=\"" << tickX + 7 << "\" y=\"" << top - 8 << "\">" << xmlText(ticks.note)
        << "</text>\n";
  }
  // The triangles stand 2 units clear of the bar and are as wide as it is. The note above the bar
  // starts 7 units to the right of it, so the two do not collide.
  const double middle = layout.barX + BAR_WIDTH / 2.0;
  const int bottom = top + layout.plotHeight;
  if (placement.above > 0) {
    svg << "<path class=\"bar-extend\" d=\"" << triangle(middle, top - 14, top - 2, BAR_WIDTH) << "\" fill=\""
        << colourAt(1, picture.diverging) << "\" stroke=\"" << GREY << "\"/>\n";
  }
  if (placement.below > 0) {
    svg << "<path class=\"bar-extend\" d=\"" << triangle(middle, bottom + 14, bottom + 2, BAR_WIDTH) << "\" fill=\""
        << colourAt(0, picture.diverging) << "\" stroke=\"" << GREY << "\"/>\n";
  }
}

// The colour bar, as tall as the map, high values at the top, and its label.
void colourBar(std::ostream& svg, const Picture& picture, const Placement& placement, const Ticks& ticks,
               const MapLayout& layout) {
  // The gradient runs from y = 1 to y = 0, bottom to top, so offset 0 is the low end as in
  // barMarks. The bar refers to it by the id "scale", so both names must change together.
  svg << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int s = 0; s < COLOUR_STOPS; ++s) {
    const double t = static_cast<double>(s) / (COLOUR_STOPS - 1);
    svg << "<stop offset=\"" << number(t) << "\" stop-color=\"" << colourAt(t, picture.diverging) << "\"/>";
  }
  svg << "</linearGradient></defs>\n";
  // A range that was given is shown even when no value falls on it. With neither a range nor a
  // value on the scale, ticks would mean nothing, so a short text takes the bar's place.
  if (placement.anyOnScale || placement.rangeGiven) {
    svg << "<rect id=\"colour-bar\" x=\"" << layout.barX << "\" y=\"" << layout.top << "\" width=\"" << BAR_WIDTH
        << "\" height=\"" << layout.plotHeight << "\" fill=\"url(#scale)\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    barMarks(svg, picture, placement, ticks, layout);
  } else {
    svg << "<text x=\"" << layout.barX << "\" y=\"" << layout.top + 12 << "\">no finite values</text>\n";
  }
  const int labelY = layout.top + layout.plotHeight / 2;
  svg << "<text class=\"bar-label\" x=\"" << layout.barLabelX << "\" y=\"" << labelY
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 " << layout.barLabelX << ' ' << labelY << ")\">"
      << xmlText(scaleLabel(picture)) << "</text>\n";
}

}  // namespace

// The order follows what each step needs: the placement fixes the scale, the scale its ticks, the
// placement the legend, and ticks and legend the layout. The size must be known before the header
// is written, so all measuring comes before any drawing.
std::string heatMap(const Picture& picture) {
  const Placement placement = place(picture);
  const Ticks ticks = placement.scale.ticks(BAR_TICKS);
  const std::vector<LegendEntry> entries = mapLegend(picture, placement);
  const MapLayout layout = layOut(picture, ticks, entries);
  std::ostringstream svg;
  header(svg, layout.width, layout.height, picture);
  cells(svg, picture, placement, layout);
  indexAxes(svg, picture.table, layout);
  colourBar(svg, picture, placement, ticks, layout);
  legend(svg, entries, layout.barX, layout.legendY);
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace co2tool::svg
