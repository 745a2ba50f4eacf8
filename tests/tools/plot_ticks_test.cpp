// The tick marks and scales of co2dat's plots, called directly: round values
// inside the range, labels that differ, and labels that read back as the
// values they stand for once the shared factor and offset are put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "findings/table_compare.h"
#include "tools/render/svg_plot.h"
#include "tools/render/ticks.h"

namespace {

using co2tool::ScaleKind;
using co2tool::Ticks;

// The text with the plot's minus sign, × and superscripts in ASCII: "−2×10⁻³" is "-2*10^-3".
std::string plain(const std::string& text) {
  // Byte sequences are compared, not characters: the minus sign is three bytes in UTF-8 and the
  // multiplication sign two. The loop below therefore advances by the size of the entry it
  // matched.
  static const std::pair<std::string, std::string> SIGNS[] = {{"\xe2\x88\x92", "-"}, {"\xc3\x97", "*"}};
  // The index is the digit an entry stands for, and entry 10 is the raised minus. The arithmetic
  // below turns the index straight into a character, so the order of the entries must not change.
  static const std::string SUPERSCRIPTS[] = {"\xe2\x81\xb0", "\xc2\xb9",     "\xc2\xb2",     "\xc2\xb3",
                                             "\xe2\x81\xb4", "\xe2\x81\xb5", "\xe2\x81\xb6", "\xe2\x81\xb7",
                                             "\xe2\x81\xb8", "\xe2\x81\xb9", "\xe2\x81\xbb"};
  std::string out;
  // True while the characters before belong to an exponent, so that a run of superscripts gets one
  // "^" in front and not one per digit: "10⁻³" gives "^-" for the raised minus and then a bare
  // "3", "10^-3" in total.
  bool raised = false;
  for (std::size_t i = 0; i < text.size();) {
    auto at = [&](const std::string& what) { return text.compare(i, what.size(), what) == 0; };
    const auto sign = std::find_if(std::begin(SIGNS), std::end(SIGNS), [&](const auto& s) { return at(s.first); });
    const auto digit = std::find_if(std::begin(SUPERSCRIPTS), std::end(SUPERSCRIPTS), at);
    if (digit != std::end(SUPERSCRIPTS)) {
      out += (raised ? "" : "^") + std::string(1, digit - std::begin(SUPERSCRIPTS) == 10
                                                      ? '-'
                                                      : static_cast<char>('0' + (digit - std::begin(SUPERSCRIPTS))));
      i += digit->size();
      raised = true;
      continue;
    }
    // An ordinary character ends the exponent, so a superscript after it opens a new "^".
    raised = false;
    if (sign != std::end(SIGNS)) {
      out += sign->second;
      i += sign->first.size();
    } else {
      // A byte outside both tables is copied as it is. No sign can match from the middle of
      // another character, since UTF-8 lead and continuation bytes never look alike.
      out += text[i++];
    }
  }
  return out;
}

// The number a label or a part of a note says: 35, −0.5, 2×10⁻³, −10²⁰.
double reading(const std::string& label) {
  std::string text = plain(label);
  double sign = 1;
  // The sign is taken off first so that "-10^20" has its power at position 0. Left in place it
  // would put the power at 1, and the mantissa would be an empty string, on which std::stod
  // throws.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    sign = text[0] == '-' ? -1 : 1;
    text.erase(0, 1);
  }
  const std::size_t power = text.find("10^");
  if (power == std::string::npos) {
    return sign * std::stod(text);
  }
  // The mantissa ends one character before the power, where the "*" stands. For "2*10^-3" the
  // power is found at 2, the mantissa is "2" and the exponent "-3", which gives 0.002. A bare
  // "10^5" has no mantissa and counts as 1.
  const double mantissa = power == 0 ? 1 : std::stod(text.substr(0, power - 1));
  return sign * mantissa * std::pow(10.0, std::stod(text.substr(power + 3)));
}

// What a value is, given its label and the note: label × factor + offset.
double valueOf(const std::string& label, const std::string& note) {
  // An empty note leaves these as they are, so the label is then its own value.
  double factor = 1;
  double offset = 0;
  std::string rest = note;
  // The note is taken apart at its spaces, and each part is either a factor or an offset. With
  // "×10⁻⁶ +1" the factor becomes 1e-6 and the offset 1, so the label "3" reads back as 1.000003.
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string part = rest.substr(0, space);
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
    // Asking rfind to look at position 0 alone makes it a test for a prefix. The two bytes dropped
    // in the next line are the multiplication sign.
    if (part.rfind("\xc3\x97", 0) == 0) {
      factor = reading(part.substr(2));
    } else {
      // The offset keeps its sign, "+260000" or "−260000", which reading() takes off and applies.
      offset = reading(part);
    }
  }
  return reading(label) * factor + offset;
}

// One range with the exact labels and note expected of it. The labels run in the order of the
// ticks' values, from low to high.
struct TickCase {
  const char* name;
  ScaleKind kind;
  double low;
  double high;
  // Handed to the scale whatever its kind. The symlog case over sixty decades sets it to 1e-30,
  // the others leave it at 1.
  double linearWidth;
  std::vector<std::string> labels;
  std::string note;
};

// Seven is an aim and not an exact count: the symlog case from -3 to 5 expects nine labels, the
// one from zero to one six.
Ticks ticksOf(const TickCase& c) { return co2tool::ValueScale(c.kind, c.low, c.high, c.linearWidth).ticks(7); }

// The literals are split after the minus sign because a hex escape swallows each hex digit that
// follows it: written in one piece, "\x92" and "35" would be read as a single, far too large
// escape. The same holds wherever a digit or a letter from a to f comes after an escape.
const TickCase TICK_CASES[] = {
    {"narrow range far from zero, as the sample's TabE[6]",
     ScaleKind::LINEAR,
     260001,
     260039,
     1,
     {"5", "10", "15", "20", "25", "30", "35"},
     "+260000"},
    {"the same below zero",
     ScaleKind::LINEAR,
     -260039,
     -260001,
     1,
     {"\xe2\x88\x92"
      "35",
      "\xe2\x88\x92"
      "30",
      "\xe2\x88\x92"
      "25",
      "\xe2\x88\x92"
      "20",
      "\xe2\x88\x92"
      "15",
      "\xe2\x88\x92"
      "10",
      "\xe2\x88\x92"
      "5"},
     "\xe2\x88\x92"
     "260000"},
    {"narrow range across a round value",
     ScaleKind::LINEAR,
     99990,
     100040,
     1,
     {"\xe2\x88\x92"
      "10",
      "0", "10", "20", "30", "40"},
     "+100000"},
    {"the sample's TabC[1], wide enough for its own digits",
     ScaleKind::LINEAR,
     90001,
     91521,
     1,
     {"90200", "90400", "90600", "90800", "91000", "91200", "91400"},
     ""},
    {"zero to one", ScaleKind::LINEAR, 0, 1, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, ""},
    {"wide around zero",
     ScaleKind::LINEAR,
     -1e30,
     1e30,
     1,
     {"\xe2\x88\x92"
      "1.0",
      "\xe2\x88\x92"
      "0.5",
      "0.0", "0.5", "1.0"},
     "\xc3\x97"
     "10\xc2\xb3\xe2\x81\xb0"},
    {"small around zero",
     ScaleKind::LINEAR,
     -5e-5,
     5e-5,
     1,
     {"\xe2\x88\x92"
      "4",
      "\xe2\x88\x92"
      "2",
      "0", "2", "4"},
     "\xc3\x97"
     "10\xe2\x81\xbb\xe2\x81\xb5"},
    {"neighbouring floats at one",
     ScaleKind::LINEAR,
     1,
     1.0000044,
     1,
     {"0", "1", "2", "3", "4"},
     "\xc3\x97"
     "10\xe2\x81\xbb\xe2\x81\xb6 +1"},
    {"a single value", ScaleKind::LINEAR, 42, 42, 1, {"42"}, ""},
    {"log, sixty decades",
     ScaleKind::LOG,
     1e-30,
     1e30,
     1,
     {"10\xe2\x81\xbb\xc2\xb3\xe2\x81\xb0", "10\xe2\x81\xbb\xc2\xb2\xe2\x81\xb0", "10\xe2\x81\xbb\xc2\xb9\xe2\x81\xb0",
      "10\xe2\x81\xb0", "10\xc2\xb9\xe2\x81\xb0", "10\xc2\xb2\xe2\x81\xb0", "10\xc2\xb3\xe2\x81\xb0"},
     ""},
    {"log, the floats nearest the same decades",
     ScaleKind::LOG,
     static_cast<double>(1e-30F),
     static_cast<double>(1e30F),
     1,
     {"10\xe2\x81\xbb\xc2\xb3\xe2\x81\xb0", "10\xe2\x81\xbb\xc2\xb2\xe2\x81\xb0", "10\xe2\x81\xbb\xc2\xb9\xe2\x81\xb0",
      "10\xe2\x81\xb0", "10\xc2\xb9\xe2\x81\xb0", "10\xc2\xb2\xe2\x81\xb0", "10\xc2\xb3\xe2\x81\xb0"},
     ""},
    {"log, four decades", ScaleKind::LOG, 1, 1000, 1, {"10\xe2\x81\xb0", "10\xc2\xb9", "10\xc2\xb2", "10\xc2\xb3"}, ""},
    {"log, two decades: 1, 2 and 5 times them", ScaleKind::LOG, 3, 300, 1, {"5", "10", "20", "50", "100", "200"}, ""},
    {"log, inside one decade", ScaleKind::LOG, 2, 8, 1, {"2", "3", "4", "5", "6", "7", "8"}, ""},
    {"symlog, both signs over sixty decades",
     ScaleKind::SYMLOG,
     -1e30,
     1e30,
     1e-30,
     {"\xe2\x88\x92"
      "10\xc2\xb2\xe2\x81\xb0",
      "\xe2\x88\x92"
      "10\xe2\x81\xb0",
      "\xe2\x88\x92"
      "10\xe2\x81\xbb\xc2\xb2\xe2\x81\xb0",
      "0", "10\xe2\x81\xbb\xc2\xb2\xe2\x81\xb0", "10\xe2\x81\xb0", "10\xc2\xb2\xe2\x81\xb0"},
     ""},
    {"symlog, a few units either side of zero",
     ScaleKind::SYMLOG,
     -3,
     5,
     1,
     {"\xe2\x88\x92"
      "3",
      "\xe2\x88\x92"
      "2",
      "\xe2\x88\x92"
      "1",
      "0", "1", "2", "3", "4", "5"},
     ""},
};

TEST(PlotTicks, CasesGiveRoundLabelsThatReadBackAsTheirValues) {
  for (const TickCase& c : TICK_CASES) {
    SCOPED_TRACE(c.name);
    const Ticks ticks = ticksOf(c);
    EXPECT_EQ(ticks.labels, c.labels);
    EXPECT_EQ(ticks.note, c.note);
    // The loop indexes labels by the position of a value, so a shorter list of labels has to stop
    // the test here.
    ASSERT_EQ(ticks.values.size(), ticks.labels.size());
    for (std::size_t t = 0; t < ticks.values.size(); ++t) {
      SCOPED_TRACE(ticks.labels[t]);
      const double value = ticks.values[t];
      // The allowance grows with the value, since the cases run from 1e-30 to 1e30. The 1e-300
      // keeps it above zero for a tick at 0.
      EXPECT_NEAR(valueOf(ticks.labels[t], ticks.note), value, std::fabs(value) * 1e-9 + 1e-300);
      // The single value 42 has low equal to high and is left out of the check against the range.
      if (c.high > c.low) {
        // The slack lets a tick sit on a decade that the range misses by a rounding: the float
        // nearest 1e-30 can be off by some six parts in 10⁸, yet the tick at 10⁻³⁰ is expected. An
        // end at 0 gets no slack.
        EXPECT_GE(value, c.low - std::fabs(c.low) * 1e-6);
        EXPECT_LE(value, c.high + std::fabs(c.high) * 1e-6);
      }
    }
  }
}

// Ranges of every width, far from zero and across it: never fewer than three
// ticks, never two labels alike, and every label tells its value.
TEST(PlotTicks, EveryRangeGetsDistinctLabelsThatTellTheirValues) {
  for (int decade = -40; decade <= 38; decade += 3) {
    for (int narrowness = 0; narrowness <= 6; ++narrowness) {
      for (const double sign : {1.0, -1.0}) {
        for (const bool acrossZero : {false, true}) {
          // With decade 2 and narrowness 2 the centre is 170 and the width 1.7, so the range runs
          // from 170 to 171.7, or from -0.51 to 1.19 when it crosses zero.
          const double centre = sign * 1.7 * std::pow(10.0, decade);
          const double width = std::fabs(centre) * std::pow(10.0, -narrowness);
          const double low = acrossZero ? -0.3 * width : centre;
          const double high = acrossZero ? 0.7 * width : centre + width;
          SCOPED_TRACE(testing::Message() << low << " .. " << high);
          const Ticks ticks = co2tool::linearTicks(std::min(low, high), std::max(low, high), 7);
          EXPECT_GE(ticks.values.size(), 3U);
          EXPECT_LE(ticks.values.size(), 11U);
          // A set drops repeated labels, so a smaller set means that two ticks read the same.
          EXPECT_EQ(std::set<std::string>(ticks.labels.begin(), ticks.labels.end()).size(), ticks.labels.size());
          for (std::size_t t = 0; t < ticks.values.size(); ++t) {
            // The allowance is a millionth of the step and not of the value. At narrowness 6 the
            // whole range is a millionth of its centre, and an allowance taken from the value
            // would let any tick in it pass for another.
            const double step = ticks.values.size() > 1 ? ticks.values[1] - ticks.values[0] : 1;
            EXPECT_NEAR(valueOf(ticks.labels[t], ticks.note), ticks.values[t], step * 1e-6) << ticks.labels[t];
          }
          // From here on the width is at most a ten-thousandth of the centre, so neighbouring
          // ticks share their leading digits.
          if (!acrossZero && narrowness >= 4) {
            EXPECT_FALSE(ticks.note.empty()) << "a narrow range far from zero leaves its leading digits to the note";
          }
        }
      }
    }
  }
}

TEST(PlotTicks, LogAndSymlogTicksStayInsideTheirRangeAndRise) {
  // The ranges take in nearly the whole span of positive floats, a piece inside one decade, two
  // signs of very unequal size, and a symlog range that starts above zero.
  for (const auto& [kind, low, high] : std::vector<std::tuple<ScaleKind, double, double>>{
           {ScaleKind::LOG, 1.4e-45, 3.4e38},
           {ScaleKind::LOG, 7e-3, 2e4},
           {ScaleKind::LOG, 1.5e-20, 8e-20},
           {ScaleKind::SYMLOG, -3.4e38, 1e10},
           {ScaleKind::SYMLOG, 1e-3, 1e6},
       }) {
    SCOPED_TRACE(testing::Message() << low << " .. " << high);
    const Ticks ticks = co2tool::ValueScale(kind, low, high, 1e-3).ticks(7);
    EXPECT_GE(ticks.values.size(), 3U);
    EXPECT_LE(ticks.values.size(), 11U);
    // is_sorted accepts equal neighbours; a tick repeated with its label is caught by the next
    // check.
    EXPECT_TRUE(std::is_sorted(ticks.values.begin(), ticks.values.end()));
    EXPECT_EQ(std::set<std::string>(ticks.labels.begin(), ticks.labels.end()).size(), ticks.labels.size());
    for (std::size_t t = 0; t < ticks.values.size(); ++t) {
      // Relative to each value, since the steps of these scales are not even. A tick at 0 gets no
      // allowance and must read back as exactly 0.
      EXPECT_NEAR(valueOf(ticks.labels[t], ticks.note), ticks.values[t], std::fabs(ticks.values[t]) * 1e-6)
          << ticks.labels[t];
    }
  }
}

TEST(PlotScale, PositionsAlongEachKindOfScale) {
  // A position is the fraction of the way from low to high: 0 lies 2 into a span of 8, hence 0.25.
  // The value 10 lies beyond the end and gives 12/8 = 1.5, so positions are not clamped.
  const co2tool::ValueScale linear(ScaleKind::LINEAR, -2, 6);
  EXPECT_DOUBLE_EQ(linear.position(-2), 0);
  EXPECT_DOUBLE_EQ(linear.position(0), 0.25);
  EXPECT_DOUBLE_EQ(linear.position(10), 1.5);
  // Here the fraction counts decades: 1 is 30 of 60 decades along and 1e-15 is 15 of 60.
  const co2tool::ValueScale log(ScaleKind::LOG, 1e-30, 1e30);
  EXPECT_NEAR(log.position(1), 0.5, 1e-12);
  EXPECT_NEAR(log.position(1e-15), 0.25, 1e-12);
  const co2tool::ValueScale symlog(ScaleKind::SYMLOG, -1e30, 1e30, 1e-30);
  EXPECT_DOUBLE_EQ(symlog.position(0), 0.5);
  EXPECT_NEAR(symlog.position(-1), 1 - symlog.position(1), 1e-12);
  // Ten decades above the linear width is a sixth of the way from zero to 10³⁰, not lost at zero.
  EXPECT_NEAR(symlog.position(1e-20), 0.5 + 0.5 * 10 / 60, 1e-3);
  // Five hundredths of the scale's length are added at both ends, measured in positions and so in
  // decades here: three on either side. The length becomes 1.1 of the old one, which puts the old
  // ends at 0.05/1.1 and 1.05/1.1.
  const co2tool::ValueScale wider = log.widened(0.05);
  EXPECT_NEAR(wider.position(1e-30), 0.05 / 1.1, 1e-9);
  EXPECT_NEAR(wider.position(1e30), 1.05 / 1.1, 1e-9);
}

// The sign is that of a - b. The bits of a positive float, read as an integer, count the steps up
// from zero, so -1 and 1 lie twice the bits of 1.0F apart. Both zeros count as one place, which
// makes the denormals on either side two apart. From -FLT_MAX to FLT_MAX the count is 4278190078,
// too much for a signed 32-bit integer.
TEST(PlotDiff, UlpDistanceCountsTheFloatsBetween) {
  const float denormal = std::numeric_limits<float>::denorm_min();
  const struct {
    float a;
    float b;
    std::int64_t distance;
  } cases[] = {
      {1.0F, 1.0F, 0},
      {std::nextafter(1.0F, 2.0F), 1.0F, 1},
      {1.0F, std::nextafter(1.0F, 2.0F), -1},
      {0.0F, -0.0F, 0},
      {denormal, -denormal, 2},
      {std::numeric_limits<float>::infinity(), FLT_MAX, 1},
      {-1.0F, 1.0F, -2 * static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(1.0F))},
      {FLT_MAX, -FLT_MAX, 2 * static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(FLT_MAX))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(co2dta::findings::signedUlpDistance(c.a, c.b), c.distance) << c.a << " - " << c.b;
  }
}

}  // namespace
