/*
 * Builds the parts an SVG plot is put together from. place() comes first: it gets the scale and
 * sorts each value into a Mark, and the flags, counts and scale ends it leaves in the Placement
 * decide which lines legendEntries() returns, for legendWidth() to measure and legend() to write.
 * header() defines the patterns that the NaN and not-positive fills refer to by id, and leaves the
 * svg element open, so the caller writes the rest and closes it. header() and topOf() share the
 * spacing of the notes and must change together.
 */
#include "tools/render/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/shared/text.h"

namespace co2tool::svg {

int characters(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
  // once: AT_MOST_ZERO is five bytes but three characters.
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80U; }));
}

std::string number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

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

Placement place(const Picture& picture) {
  const bool log = picture.scale.kind == ScaleKind::LOG;
  Placement placement;
  // On a log scale only finite values above zero count. A given range plays no part: a finite
  // value outside it still counts.
  placement.anyOnScale = std::any_of(picture.values.begin(), picture.values.end(),
                                     [&](double v) { return std::isfinite(v) && (!log || v > 0); });
  placement.rangeGiven = picture.scale.range.has_value();
  placement.scale = valueScale(picture.values, picture.scale, picture.diverging);
  const double low = placement.scale.low();
  const double high = placement.scale.high();

  for (const double v : picture.values) {
    Mark mark = Mark::VALUE;
    // The order of the tests matters. A NaN compares false with both ends and would pass for an
    // ordinary VALUE; an infinity left to the range tests would be added to the counts of below or
    // above.
    if (std::isnan(v)) {
      mark = Mark::NAN_VALUE;
    } else if (std::isinf(v)) {
      mark = v > 0 ? Mark::POSITIVE_INFINITY : Mark::NEGATIVE_INFINITY;
    } else if (log && v <= 0 && !placement.rangeGiven) {
      // Zero and negative values have no logarithm. Without a range they get a mark of their own;
      // with one, say 1 to 100, a 0 goes to the next branch and counts as below the range.
      mark = Mark::NOT_POSITIVE;
    } else if (v < low || (log && v <= 0)) {
      mark = Mark::BELOW;
      ++placement.below;
    } else if (v > high) {
      mark = Mark::ABOVE;
      ++placement.above;
    }
    // One mark is pushed per value, so marks[k] belongs to values[k].
    placement.marks.push_back(mark);
    placement.present[static_cast<std::size_t>(mark)] = true;
  }
  return placement;
}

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
  // Baselines run 44, 60, 76 and so on. topOf() adds the same 16 per note, which keeps the plot 28
  // below the last note: two notes end at 60 and the plot begins at 88.
  int y = 44;
  for (const std::string& note : picture.notes) {
    svg << "<text class=\"note\" x=\"" << width / 2 << "\" y=\"" << y << "\" text-anchor=\"middle\">" << xmlText(note)
        << "</text>\n";
    y += 16;
  }
}

int topOf(const Picture& picture) { return 56 + 16 * static_cast<int>(picture.notes.size()); }

std::vector<int> indexTicks(int count) {
  std::vector<int> marks{1};
  // Stops short of count, which is added below, so a multiple of five is not listed twice: 12
  // gives 1, 5, 10, 12 and 10 gives 1, 5, 10. A count of 1 gives just 1.
  for (int t = 5; t < count; t += 5) {
    marks.push_back(t);
  }
  if (count > 1) {
    marks.push_back(count);
  }
  return marks;
}

std::string triangle(double x, double tipY, double baseY, double size) {
  // Appended piece by piece: GCC 12 takes "M" + std::string for an
  // overlapping copy (-Wrestrict, a false positive of its inlining).
  std::string path = "M";
  // SVG's y grows downwards, so a tipY less than baseY points the triangle up. For example (6, 0,
  // 12, 12) has its tip at 6,0 and its base from 12,12 to 0,12.
  path += number(x) + "," + number(tipY) + " L" + number(x + size / 2) + "," + number(baseY) + " L" +
          number(x - size / 2) + "," + number(baseY) + " Z";
  return path;
}

void legend(std::ostream& svg, const std::vector<LegendEntry>& entries, double x, double y) {
  for (const LegendEntry& entry : entries) {
    // The swatch is SVG already and goes out as it is, while the words are escaped. The text
    // starts at 18 to clear the 12 wide swatch.
    svg << "<g class=\"legend\" transform=\"translate(" << number(x) << ' ' << number(y) << ")\">" << entry.swatch
        << "<text x=\"18\" y=\"10\">" << xmlText(entry.words) << "</text></g>\n";
    y += 18;
  }
}

int legendWidth(const std::vector<LegendEntry>& entries) {
  int width = 0;
  for (const LegendEntry& entry : entries) {
    // 18 is the text's offset in legend(), and 7 an estimate of one character's width: "NaN" takes
    // 18 + 21 = 39. Without entries the width is 0.
    width = std::max(width, 18 + 7 * characters(entry.words));
  }
  return width;
}

std::string triangleSwatch(const std::string& fill, bool up, const char* stroke) {
  return "<path d=\"" + triangle(6, up ? 0 : 12, up ? 12 : 0, 12) + "\" fill=\"" + fill + "\" stroke=\"" + stroke +
         "\"/>";
}

namespace {

std::string squareSwatch(const std::string& fill) {
  return "<rect width=\"12\" height=\"12\" fill=\"" + fill + "\" stroke=\"" + GREY + "\" stroke-width=\"0.5\"/>";
}

// An infinity's swatch: a triangle of its colour in a line plot, a cell with a white triangle in a heat map.
std::string infinitySwatch(const char* colour, bool positive, bool lineMarks) {
  if (lineMarks) {
    return triangleSwatch(colour, positive);
  }
  // The white triangle spans 2.5 to 9.5 both ways, which leaves an even border of the cell's
  // colour around it.
  return squareSwatch(colour) + "<path d=\"" + triangle(6, positive ? 2.5 : 9.5, positive ? 9.5 : 2.5, 7) +
         "\" fill=\"#ffffff\"/>";
}

// "12 above 91000", the words for values beyond one end of a given range.
std::string beyondWords(int count, const char* where, double end) {
  return std::to_string(count) + (count == 1 ? " value " : " values ") + where + " " + valueLabel(end);
}

}  // namespace

std::vector<LegendEntry> legendEntries(const Picture& picture, const Placement& placement, const LegendStyle& style) {
  std::vector<LegendEntry> entries;
  if (placement.has(Mark::NAN_VALUE)) {
    entries.push_back({squareSwatch(NAN_FILL), "NaN"});
  }
  if (placement.has(Mark::POSITIVE_INFINITY)) {
    entries.push_back({infinitySwatch(POSITIVE_INFINITY_COLOUR, true, style.lineMarks), "+inf"});
  }
  if (placement.has(Mark::NEGATIVE_INFINITY)) {
    entries.push_back({infinitySwatch(NEGATIVE_INFINITY_COLOUR, false, style.lineMarks), "-inf"});
  }
  // Present only when no range was given, since place() counts such values as below a given range.
  if (placement.has(Mark::NOT_POSITIVE)) {
    entries.push_back({style.lineMarks ? "<path d=\"M6,0 L12,6 L6,12 L0,6 Z\" fill=\"#ffffff\" stroke=\"#303030\"/>"
                                       : squareSwatch(NOT_POSITIVE_FILL),
                       std::string(AT_MOST_ZERO) + ", off the log scale"});
  }
  if (placement.above > 0) {
    entries.push_back({style.aboveSwatch, beyondWords(placement.above, "above", placement.scale.high())});
  }
  if (placement.below > 0) {
    entries.push_back({style.belowSwatch, beyondWords(placement.below, "below", placement.scale.low())});
  }
  // Tests only that a largest element is set. The swatch and words come from the style, so the
  // caller must fill style.largest whenever picture.largest is set.
  if (picture.largest) {
    entries.push_back(style.largest);
  }
  return entries;
}

}  // namespace co2tool::svg
