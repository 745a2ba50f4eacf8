// co2dat plot and plot --diff, run as a separate program on the sample and on
// tables made with the project's writer: what the picture says (its tick
// labels, its colour bar, its marks) read back from the SVG it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/record_writer.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::runProcess;
using testsupport::sampleFile;
using testsupport::ScratchDir;

// Single precision, since these go straight into the tables' float elements. NaN equals nothing,
// itself included, so the tests look for it by its mark or fill in the picture and not by
// comparing values.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// The UTF-8 bytes of the minus sign U+2212, which tick labels and diff titles use. Tooltips write
// negative values with the ASCII hyphen, as in "= -1 ", so the two can't be swapped in an expected
// string.
const std::string MINUS = "\xe2\x88\x92";

// Binary mode keeps the bytes as written, which the unchanged-file and UTF-8 comparisons rely on.
// A file that can't be opened reads as an empty string.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every start tag of the document, in order: <rect x="70" ...>.
std::vector<std::string> startTags(const std::string& svg) {
  std::vector<std::string> tags;
  // A tag is taken to end at the first '>', so this relies on '>' being escaped inside attribute
  // values. Closing tags and the <?xml ...?> line are passed over.
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    if (svg.compare(at, 2, "</") != 0 && svg.compare(at, 2, "<?") != 0) {
      tags.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    }
  }
  return tags;
}

// The start tags that hold the text: class="nan-mark", id="map".
std::vector<std::string> tagsWith(const std::string& svg, const std::string& attribute) {
  std::vector<std::string> tags;
  for (const std::string& tag : startTags(svg)) {
    // The space in front ties the match to the start of an attribute name, so "y=" is not found
    // inside "ry=". What follows is compared as plain text, so several attributes can be asked for
    // at once if they stand in the same order with one space between.
    if (tag.find(" " + attribute) != std::string::npos) {
      tags.push_back(tag);
    }
  }
  return tags;
}

// The words of every text element of the class, in document order.
std::vector<std::string> textsOfClass(const std::string& svg, const std::string& name) {
  std::vector<std::string> texts;
  const std::string mark = " class=\"" + name + "\"";
  // The search goes by the class attribute and then steps back to the '<' that opens its tag,
  // because other attributes may come before the class. The closing quote in the mark makes the
  // name match whole: "y-tick" does not find "y-tick-minor".
  for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
    const std::size_t open = svg.rfind('<', at);
    if (svg.compare(open, 5, "<text") == 0) {
      // The words are cut out as they stand in the file: entities such as &lt; stay escaped, and
      // any nested tag would be kept in the text.
      const std::size_t from = svg.find('>', at) + 1;
      texts.push_back(svg.substr(from, svg.find("</text>", from) - from));
    }
  }
  return texts;
}

// A missing attribute fails the running test but does not stop it; the caller goes on with an
// empty string.
std::string stringAttribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << name << " in " << tag;
    return {};
  }
  // The 3 counts the leading space, the '=' and the opening quote. For the name "y" the match is
  // four characters long, 1 + 3, and the value starts right after it.
  const std::size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

// A missing attribute gives NaN, and since comparisons with NaN are false, the caller's equality
// or ordering check fails too. Text that doesn't start with a number makes stod throw.
double numberAttribute(const std::string& tag, const std::string& name) {
  const std::string text = stringAttribute(tag, name);
  return text.empty() ? std::nan("") : std::stod(text);
}

// The least and the greatest y that the points of a path's d attribute reach.
std::pair<double, double> pathHeights(const std::string& tag) {
  std::istringstream d(stringAttribute(tag, "d"));
  double low = INFINITY;
  double high = -INFINITY;
  // The path is split at white space, and a piece counts as a point only if it holds a comma.
  // Parsing starts after the comma, so a command letter stuck to the x, as in "M3,4", does no
  // harm. SVG's y grows downwards, so the least y is the top of the shape. With no points the
  // result is +inf and -inf.
  for (std::string point; d >> point;) {
    const std::size_t comma = point.find(',');
    if (comma != std::string::npos) {
      const double y = std::stod(point.substr(comma + 1));
      low = std::min(low, y);
      high = std::max(high, y);
    }
  }
  return {low, high};
}

// The start tag of the element whose tooltip begins with the words.
std::string tagWithTip(const std::string& svg, const std::string& tip) {
  // The words are matched as a prefix, so callers end them with a delimiter: "(12,7):" or "= 0 "
  // with its space, which keeps "= 0.5" from matching.
  const std::size_t at = svg.find("<title>" + tip);
  if (at == std::string::npos || at == 0) {
    ADD_FAILURE() << "no element's tooltip begins " << tip;
    return {};
  }
  // The title must be the first child of its element, as the nearest '<' before it is taken for
  // the parent's. Starting at at - 1 steps over the title's own '<', and is why a match at
  // position 0 is turned away above.
  const std::size_t open = svg.rfind('<', at - 1);
  return svg.substr(open, at - open);
}

// The set drops repeats, so its size falls below the list's as soon as two labels read the same.
// An empty list passes, so callers that need labels check the count or content separately.
bool allDistinct(const std::vector<std::string>& labels) {
  return std::set<std::string>(labels.begin(), labels.end()).size() == labels.size();
}

// Whether the SVG parses as XML and renders to a PNG.
void expectWellFormedAndRendered(const std::filesystem::path& svg) {
  const auto lint = runProcess({"/usr/bin/xmllint", "--noout", svg.string()});
  EXPECT_EQ(lint.exitStatus, 0) << lint.err;
  const std::filesystem::path png = svg.string() + ".png";
  const auto render = runProcess({"/usr/bin/rsvg-convert", svg.string(), "-o", png.string()});
  EXPECT_EQ(render.exitStatus, 0) << render.err;
  // A missing PNG counts as size 0, so it fails the check here and file_size is not asked about a
  // file that isn't there, which would throw.
  EXPECT_GT(std::filesystem::exists(png) ? std::filesystem::file_size(png) : 0U, 1000U);
}

// Runs co2dat plot in the directory; the SVG's text, or empty after a failure reported on the test.
std::string plotted(const ScratchDir& dir, std::vector<std::string> args, const std::string& output = "plot.svg") {
  // Callers give only the middle of the command line. The arguments are taken by value, so the
  // shared case tables stay as they were. Every call with the default name overwrites plot.svg,
  // which is harmless because the text is returned.
  args.insert(args.begin(), "plot");
  args.insert(args.end(), {"-o", output});
  const auto result = co2dat(args, inDirectory(dir.path()));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Standard error must be empty on success too, so a warning alone fails the test.
  EXPECT_EQ(result.err, "");
  if (result.exitStatus != 0) {
    return {};
  }
  expectWellFormedAndRendered(dir / output);
  return readText(dir / output);
}

// The sample's tables, to be changed and written again.
co2dta::Co2TableSet sampleTables(const ScratchDir& dir) {
  // The file stays in the directory after the call. The diff tests count on that: they name
  // sample.dat as their second file.
  testsupport::writeFile(dir / "sample.dat", sampleFile());
  return co2dta::load(dir / "sample.dat").tables();
}

// A writable view into the set, indexed from 0, so element 16 is the one the pictures call (17).
// The set must outlive the view, and the name must be a known table, because the result of
// findTable is dereferenced unchecked.
std::span<float> table(co2dta::Co2TableSet& set, const char* name) {
  return co2dta::tableValues(set, *co2dta::findTable(name));
}

// The records are gathered in memory and then put in the file in one go. A writer failure is noted
// on the test, but the file is still written with whatever the sink holds.
void writeTables(const co2dta::Co2TableSet& set, const std::filesystem::path& path) {
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::writeRecords(set, sink));
  testsupport::writeFile(path, sink.bytes());
}

// Vectors and matrices from 10⁻³⁰ to 10³⁰: TabE[1] with NaN, ±inf, 0 and a
// negative value among them, TabE[2] and TabC[2] of both signs, TabC[1] with
// the same special values; TabE[3] has no value above zero.
void writeManyDecades(const ScratchDir& dir) {
  co2dta::Co2TableSet set = sampleTables(dir);
  std::span<float> e1 = table(set, "TabE[1]");
  std::span<float> e2 = table(set, "TabE[2]");
  for (std::size_t p = 0; p < e1.size(); ++p) {
    // The exponent runs evenly over the 39 elements: p = 0 gives 10^-30, p = 19 gives 1 and p = 38
    // gives 10^30, all within the range of a normal float.
    e1[p] = std::pow(10.0F, -30.0F + 60.0F * static_cast<float>(p) / 38.0F);
    // Copied from e1 before the special values go in below, so TabE[2] stays finite throughout;
    // only its odd places turn negative.
    e2[p] = (p % 2 == 1 ? -1.0F : 1.0F) * e1[p];
  }
  // The special values avoid both ends of the vector, so 10^-30 and 10^30 remain and the log axis
  // still covers all sixty decades. The tests expect one NaN mark and four others: two infinities,
  // the zero and the -5.
  e1[5] = NaN;
  e1[12] = INF;
  e1[20] = -INF;
  e1[30] = 0;
  e1[31] = -5;
  std::span<float> c1 = table(set, "TabC[1]");
  std::span<float> c2 = table(set, "TabC[2]");
  for (std::size_t k = 0; k < c1.size(); ++k) {
    // The first index runs fastest in storage. Element 800 is 39 * 20 + 20, so i = 20 and j = 20,
    // which the picture calls (21,21); element 3 is (4,1).
    const std::size_t i = k % 39;
    const std::size_t j = k / 39;
    // i + j runs from 0 to 76, which gives 10^-30 in one corner, 1 where the sum is 38, and 10^30
    // in the opposite corner.
    c1[k] = std::pow(10.0F, -30.0F + 60.0F * static_cast<float>(i + j) / 76.0F);
    c2[k] = ((i + j) % 3 == 0 ? -1.0F : 1.0F) * c1[k];
  }
  c1[3] = NaN;
  c1[40] = INF;
  c1[41] = -INF;
  c1[800] = 0;
  c1[801] = -1;
  // With nothing above zero a log scale has no value to place, which the refusal test uses.
  for (float& v : table(set, "TabE[3]")) v = -2;
  writeTables(set, dir / "decades.dat");
}

TEST(Co2datPlot, VectorAxesHaveDistinctRoundLabelsAndSayTheSharedOffsetOnce) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  // TabE[6] runs 260001..260039: the labels are 0..40 and the offset is said once.
  const std::string e6 = plotted(dir, {"co2.dat", "--table", "TabE[6]"});
  EXPECT_EQ(textsOfClass(e6, "y-tick"), (std::vector<std::string>{"0", "10", "20", "30", "40"}));
  EXPECT_EQ(textsOfClass(e6, "y-note"), std::vector<std::string>{"+260000"});
  // The sharp risk on a narrow range of large numbers is that rounding makes neighbouring ticks
  // read alike, hence the check for distinct labels along with a least count.
  for (const char* name : {"TabA1", "TabA2", "TabB[1]", "TabB[6]", "TabD[3]", "TabE[1]"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> labels = textsOfClass(plotted(dir, {"co2.dat", "--table", name}), "y-tick");
    EXPECT_GE(labels.size(), 4U);
    EXPECT_TRUE(allDistinct(labels)) << testing::PrintToString(labels);
  }
}

TEST(Co2datPlot, ColourBarIsAsTallAsTheMapWithRoundTicksAndTheTableName) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  const std::string svg = plotted(dir, {"co2.dat", "--table", "TabC[1]"});
  const std::vector<std::string> map = tagsWith(svg, "id=\"map\"");
  const std::vector<std::string> bar = tagsWith(svg, "id=\"colour-bar\"");
  ASSERT_EQ(map.size(), 1U);
  ASSERT_EQ(bar.size(), 1U);
  EXPECT_EQ(numberAttribute(bar[0], "height"), numberAttribute(map[0], "height"));
  EXPECT_EQ(numberAttribute(bar[0], "y"), numberAttribute(map[0], "y"));
  // The table holds 90001 to 91521, so these are all the multiples of 200 inside it; 90000 and
  // 91600 fall outside and get no tick.
  EXPECT_EQ(textsOfClass(svg, "bar-tick"),
            (std::vector<std::string>{"90200", "90400", "90600", "90800", "91000", "91200", "91400"}));
  EXPECT_EQ(textsOfClass(svg, "bar-label"), std::vector<std::string>{"TabC[1], linear scale"});
  // Without a given range no value is cut off, so the bar has no end pieces. With a range that
  // cuts both ends there are two.
  EXPECT_TRUE(tagsWith(svg, "class=\"bar-extend\"").empty());
}

// The sample's values lie within a decade, where a log picture looks much like
// the linear one: the label says which it is.
TEST(Co2datPlot, TheLabelSaysWhichScaleIsInUse) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  // A matrix carries its label on the colour bar and a vector on the y axis, so each case names
  // the class to read. With --diff the label says "difference" in place of the table's name, and
  // --ulp adds the unit.
  const struct {
    std::vector<std::string> args;
    const char* labelClass;
    std::string label;
  } cases[] = {
      {{"co2.dat", "--table", "TabC[1]", "--scale", "log"}, "bar-label", "TabC[1], log scale"},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "symlog"}, "bar-label", "TabC[1], symlog scale"},
      {{"co2.dat", "--table", "TabE[6]"}, "y-label", "TabE[6], linear scale"},
      {{"co2.dat", "--table", "TabE[6]", "--scale", "log"}, "y-label", "TabE[6], log scale"},
      {{"co2.dat", "--table", "TabC[2]", "--diff", "co2.dat"}, "bar-label", "difference, linear scale"},
      {{"co2.dat", "--table", "TabD[1]", "--diff", "co2.dat", "--ulp", "--scale", "symlog"},
       "y-label",
       "difference (ULPs), symlog scale"},
  };
  for (const auto& [args, labelClass, label] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Comparing the whole list also checks that the label appears exactly once.
    EXPECT_EQ(textsOfClass(plotted(dir, args), labelClass), std::vector<std::string>{label});
  }
}

TEST(Co2datPlot, ScaleAndRangeAreAcceptedOrRefusedInOneLine) {
  ScratchDir dir;
  writeManyDecades(dir);
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  // Status 0 means a picture is written, 2 that the arguments are refused. A range needs exactly
  // two finite numbers, the first less than the second, so 3:3 is refused as well as 5:1. A log
  // scale also needs a lower end above zero and at least one positive value. --ulp needs --diff,
  // and --diff takes no log scale, as differences can be zero or negative.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"co2.dat", "--table", "TabC[1]", "--scale", "linear"}, 0},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "log"}, 0},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "symlog"}, 0},
      {{"co2.dat", "--table", "TabE[6]", "--range", "260010:260030"}, 0},
      {{"co2.dat", "--table", "TabE[6]", "--range=-1e-5:1e6", "--scale", "symlog"}, 0},
      {{"co2.dat", "--table", "TabE[6]", "--scale", "log", "--range", "1e5:1e6"}, 0},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "cubic"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "5"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "5:1"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "3:3"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "a:b"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "nan:1"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "1:inf"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--range", "1:2:3"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "log", "--range", "0:10"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--scale", "log", "--range=-1:10"}, 2},
      {{"decades.dat", "--table", "TabE[3]", "--scale", "log"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--ulp"}, 2},
      {{"co2.dat", "--table", "TabC[1]", "--diff", "co2.dat", "--scale", "log"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The cases share one output name, so the picture of an accepted case has to go before the
    // next run; otherwise a refused case would seem to have written a file.
    std::filesystem::remove(dir / "x.svg");
    std::vector<std::string> args{"plot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "x.svg"});
    // Run directly and not through plotted(), which would report every refusal as a failure.
    const auto result = co2dat(args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::filesystem::exists(dir / "x.svg"), c.status == 0);
    if (c.status != 0) {
      // Exactly one newline: the refusal is a single line, with no usage text after it.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(Co2datPlot, ValuesBeyondAGivenRangeAreDrawnAtItsEndsAndCounted) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  // TabC[1](i, j) is 90000 + 39 (i − 1) + j: 299 values lie below 90300 and 321 above 91200.
  const std::string map = plotted(dir, {"co2.dat", "--table", "TabC[1]", "--range", "90300:91200"});
  EXPECT_EQ(tagsWith(map, "class=\"bar-extend\"").size(), 2U);
  // The '>' and '<' around the words make them the whole content of an element, so a longer count
  // that merely ends in 321 would not match.
  EXPECT_NE(map.find(">321 values above 91200<"), std::string::npos);
  EXPECT_NE(map.find(">299 values below 90300<"), std::string::npos);
  const std::string bar = tagsWith(map, "id=\"colour-bar\"").at(0);
  // The end pieces are extra to the bar: it keeps the map's height even when they are drawn.
  EXPECT_EQ(numberAttribute(bar, "height"), numberAttribute(tagsWith(map, "id=\"map\"").at(0), "height"));

  // TabE[6] runs 260001..260039: nine points on each side are pinned to the edges.
  const std::string line = plotted(dir, {"co2.dat", "--table", "TabE[6]", "--range", "260010:260030"});
  const std::string area = tagsWith(line, "id=\"plot-area\"").at(0);
  const double top = numberAttribute(area, "y");
  const double bottom = top + numberAttribute(area, "height");
  const std::vector<std::string> pinned = tagsWith(line, "class=\"clamped-mark\"");
  // 260001 to 260009 and 260031 to 260039, nine on each side. The points at 260010 and 260030 lie
  // on the edges and are not counted as beyond them.
  EXPECT_EQ(pinned.size(), 18U);
  for (const std::string& mark : pinned) {
    const auto [low, high] = pathHeights(mark);
    // Both extremes are compared, so the whole mark has to fit inside the plot area and not just
    // its centre.
    EXPECT_GE(low, top);
    EXPECT_LE(high, bottom);
  }
  EXPECT_NE(line.find(">9 values above 260030<"), std::string::npos);
}

TEST(Co2datPlot, ManyDecadesOnEachScaleWithNaNAndInfinitiesApart) {
  ScratchDir dir;
  writeManyDecades(dir);
  // The labels from 10⁻³⁰ to 10³⁰ in steps of ten decades, seven in all, spelt as the UTF-8 bytes
  // of the superscript digits and the superscript minus.
  const std::string decades[] = {
      "10"
      "\xe2\x81\xbb\xc2\xb3\xe2\x81\xb0",
      "10\xe2\x81\xbb\xc2\xb2\xe2\x81\xb0",
      "10\xe2\x81\xbb\xc2\xb9\xe2\x81\xb0",
      "10\xe2\x81\xb0",
      "10\xc2\xb9\xe2\x81\xb0",
      "10\xc2\xb2\xe2\x81\xb0",
      "10\xc2\xb3\xe2\x81\xb0"};
  const std::vector<std::string> everyTenth(std::begin(decades), std::end(decades));

  // Linear: the labels share one factor of 10³⁰.
  const std::string linear = plotted(dir, {"decades.dat", "--table", "TabE[1]"});
  // The literal is split because a hex escape takes in every hex digit that follows: \x97 directly
  // before 10 would be read as one oversized escape. The bytes before the split are the
  // multiplication sign.
  EXPECT_EQ(textsOfClass(linear, "y-note"), std::vector<std::string>{"\xc3\x97"
                                                                     "10\xc2\xb3\xe2\x81\xb0"});
  EXPECT_TRUE(allDistinct(textsOfClass(linear, "y-tick")));

  // Log: a tick every ten decades; NaN, the infinities and the values not
  // above zero in the band under the plot, not among the values.
  const std::string log = plotted(dir, {"decades.dat", "--table", "TabE[1]", "--scale", "log"});
  EXPECT_EQ(textsOfClass(log, "y-tick"), everyTenth);
  const std::string area = tagsWith(log, "id=\"plot-area\"").at(0);
  const double bottom = numberAttribute(area, "y") + numberAttribute(area, "height");
  const std::vector<std::string> nan = tagsWith(log, "class=\"nan-mark\"");
  // An assertion that stops the test, since the next line indexes the first element.
  ASSERT_EQ(nan.size(), 1U);
  EXPECT_GT(numberAttribute(nan[0], "y"), bottom);
  std::vector<std::string> apart = tagsWith(log, "class=\"inf-mark\"");
  for (const std::string& tag : tagsWith(log, "class=\"not-positive-mark\"")) apart.push_back(tag);
  // +inf, -inf, the 0 and the -5 that writeManyDecades put in TabE[1].
  ASSERT_EQ(apart.size(), 4U);
  for (const std::string& mark : apart) {
    // The least y is the mark's upper edge; if that is below the plot, so is the rest of the mark.
    EXPECT_GT(pathHeights(mark).first, bottom) << mark;
  }
  EXPECT_NE(log.find("\xe2\x89\xa4 0, off the log scale"), std::string::npos);

  // Symlog: both signs, zero in the middle.
  const std::vector<std::string> symlog =
      textsOfClass(plotted(dir, {"decades.dat", "--table", "TabE[2]", "--scale", "symlog"}), "y-tick");
  EXPECT_NE(std::find(symlog.begin(), symlog.end(), "0"), symlog.end());
  EXPECT_NE(std::find(symlog.begin(), symlog.end(), MINUS + "10\xc2\xb2\xe2\x81\xb0"), symlog.end());
  EXPECT_NE(std::find(symlog.begin(), symlog.end(), "10\xc2\xb2\xe2\x81\xb0"), symlog.end());

  // The matrices, on the log and the symlog colour bar.
  const std::string logMap = plotted(dir, {"decades.dat", "--table", "TabC[1]", "--scale", "log"});
  EXPECT_EQ(textsOfClass(logMap, "bar-tick"), everyTenth);
  // These are elements 800, 801 and 3 of the storage. Values at or below zero and NaN have fills
  // of their own, so neither can be mistaken for a colour of the scale.
  EXPECT_EQ(stringAttribute(tagWithTip(logMap, "TabC[1](21,21) = 0 "), "fill"), "url(#not-positive)");
  EXPECT_EQ(stringAttribute(tagWithTip(logMap, "TabC[1](22,21) = -1 "), "fill"), "url(#not-positive)");
  EXPECT_EQ(stringAttribute(tagWithTip(logMap, "TabC[1](4,1) = nan "), "fill"), "url(#nan)");
  const std::vector<std::string> bar =
      textsOfClass(plotted(dir, {"decades.dat", "--table", "TabC[2]", "--scale", "symlog"}), "bar-tick");
  EXPECT_TRUE(allDistinct(bar));
  EXPECT_NE(std::find(bar.begin(), bar.end(), "0"), bar.end());
  EXPECT_NE(std::find(bar.begin(), bar.end(), MINUS + "10\xc2\xb2\xe2\x81\xb0"), bar.end());
}

// The sample and a copy that differs at known places: TabC[2](12,7) by +3,
// TabC[2](31,31) by −1, TabC[2](1,1) a NaN; TabE[3](17) one float up,
// TabE[3](21) by +0.5 (32 floats at 230021), TabE[3](26) +inf.
void writeDifferingPair(const ScratchDir& dir) {
  co2dta::Co2TableSet set = sampleTables(dir);
  std::span<float> c2 = table(set, "TabC[2]");
  // offset() takes the indices as the pictures print them, from 1, while the direct subscripts
  // below count from 0: c2[0] is (1,1) and e3[20] is (21).
  c2[co2dta::findTable("TabC[2]")->offset(12, 7)] += 3;
  c2[co2dta::findTable("TabC[2]")->offset(31, 31)] -= 1;
  c2[0] = NaN;
  std::span<float> e3 = table(set, "TabE[3]");
  // Floats between 131072 and 262144 lie 1/64 apart, so 230017 becomes 230017.015625, which the
  // tooltip prints as 230017.016. The same spacing makes the 0.5 added below 32 floats.
  e3[16] = std::nextafter(e3[16], INF);
  e3[20] += 0.5F;
  e3[25] = INF;
  writeTables(set, dir / "changed.dat");
}

// The document's title, as its text stands in the SVG.
std::string titleOf(const std::string& svg) {
  // The first title in the file is taken as the document's, so it has to come before any tooltip.
  // The 7 is the length of "<title>".
  const std::size_t from = svg.find("<title>") + 7;
  return svg.substr(from, svg.find("</title>", from) - from);
}

TEST(Co2datPlot, ANameOfIllFormedUtf8ControlsAndMarkupIsEscapedAndTheSvgParses) {
  ScratchDir dir;
  // Each piece of the name beside what the picture shows for it.
  const std::pair<std::string, std::string> pieces[] = {
      {"overlong \xc0\xaf", "overlong \\300\\257"},
      {" overlong three \xe0\x80\xaf", " overlong three \\340\\200\\257"},
      {" lone \x80", " lone \\200"},
      {" cut \xe6\x97", " cut \\346\\227"},
      {" surrogate \xed\xa0\x80", " surrogate \\355\\240\\200"},
      {" past U+10FFFF \xf4\x90\x80\x80", " past U+10FFFF \\364\\220\\200\\200"},
      {" U+FFFE \xef\xbf\xbe", " U+FFFE \\357\\277\\276"},
      {" controls \x01\x1b\x7f\xc2\x9b", " controls \\001\\033\\177\\302\\233"},
      {" markup <&\"'>", " markup &lt;&amp;&quot;&apos;&gt;"},
      {" kept caf\xc3\xa9 \xe6\x97\xa5.dat", " kept caf\xc3\xa9 \xe6\x97\xa5.dat"},
  };
  // All the pieces are joined into a single file name, so each plot below meets every one of them,
  // and a mistake in one must not upset its neighbours.
  std::string name;
  std::string shown;
  for (const auto& [raw, escaped] : pieces) {
    name += raw;
    shown += escaped;
  }
  testsupport::writeFile(dir / name, sampleFile());
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string title;
  };
  const Case cases[] = {
      {"line plot", {name, "--table", "TabE[6]"}, "TabE[6] of " + shown},
      {"heat map", {name, "--table", "TabC[1]"}, "TabC[1] of " + shown},
      {"diff plot", {name, "--diff", "co2.dat", "--table", "TabC[1]"}, "TabC[1]: " + shown + " " + MINUS + " co2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parse check of this test happens inside plotted(), which runs the SVG through xmllint
    // before the title is compared.
    const std::string svg = plotted(dir, c.args);
    EXPECT_EQ(titleOf(svg), c.title);
  }
}

TEST(Co2datPlotDiff, TheLargestDifferenceIsMarkedAtItsIndex) {
  ScratchDir dir;
  writeDifferingPair(dir);
  const std::string map = plotted(dir, {"changed.dat", "--diff", "sample.dat", "--table", "TabC[2]"});
  const std::vector<std::string> notes = textsOfClass(map, "note");
  ASSERT_EQ(notes.size(), 2U);
  // The sample holds 100000 + 39 * 11 + 7 = 100436 at (12,7), and the changed file has 3 more. The
  // NaN at (1,1) has no finite difference, so it does not compete for the largest.
  EXPECT_EQ(notes[0], "largest difference 3 at TabC[2](12,7): 100439 in changed.dat, 100436 in sample.dat");
  // The three are the +3, the -1 and the NaN, out of 39 * 39 elements.
  EXPECT_EQ(notes[1], "3 of 1521 elements differ, 1 by NaN or inf");
  // The box goes round the cell of TabC[2](12,7).
  const std::vector<std::string> box = tagsWith(map, "id=\"largest\"");
  ASSERT_EQ(box.size(), 1U);
  const std::string cell = tagWithTip(map, "TabC[2](12,7):");
  // The box must pass the cell on all four sides. The 12 added below is the width and height of a
  // cell.
  EXPECT_LT(numberAttribute(box[0], "x"), numberAttribute(cell, "x"));
  EXPECT_LT(numberAttribute(box[0], "y"), numberAttribute(cell, "y"));
  EXPECT_GT(numberAttribute(box[0], "x") + numberAttribute(box[0], "width"), numberAttribute(cell, "x") + 12);
  EXPECT_GT(numberAttribute(box[0], "y") + numberAttribute(box[0], "height"), numberAttribute(cell, "y") + 12);
  // The scale is centred on zero, and the NaN is a mark of its own.
  const std::vector<std::string> ticks = textsOfClass(map, "bar-tick");
  ASSERT_FALSE(ticks.empty());
  // Ticks come in ascending order, so the first must be the last with a minus sign in front for
  // zero to lie in the middle.
  EXPECT_EQ(ticks.front(), MINUS + ticks.back());
  EXPECT_EQ(stringAttribute(tagWithTip(map, "TabC[2](1,1):"), "fill"), "url(#nan)");

  const std::string ulps = plotted(dir, {"changed.dat", "--diff", "sample.dat", "--table", "TabE[3]", "--ulp"});
  // The infinity at TabE[3](26) is left out of the search for the largest difference and gets a
  // mark of its own instead.
  EXPECT_EQ(textsOfClass(ulps, "note").at(0),
            "largest difference 32 ULPs at TabE[3](21): 230021.5 in changed.dat, 230021 in sample.dat");
  EXPECT_EQ(tagsWith(ulps, "id=\"largest\"").size(), 1U);
  EXPECT_EQ(tagsWith(ulps, "class=\"inf-mark\"").size(), 1U);
  EXPECT_NE(ulps.find("TabE[3](17): 230017.016 in changed.dat, 230017 in sample.dat, difference 1 ULP"),
            std::string::npos);

  const std::string values = plotted(dir, {"changed.dat", "--diff", "sample.dat", "--table", "TabE[3]"});
  EXPECT_EQ(textsOfClass(values, "note").at(0),
            "largest difference 0.5 at TabE[3](21): 230021.5 in changed.dat, 230021 in sample.dat");
}

TEST(Co2datPlotDiff, IdenticalFilesGiveAPlotOfZerosSayingNoDifferences) {
  ScratchDir dir;
  co2dta::Co2TableSet set = sampleTables(dir);
  // The tables are written again unchanged, so the comparison is between a file made by the writer
  // and the sample itself.
  writeTables(set, dir / "copy.dat");
  for (const char* name : {"TabC[4]", "TabB[2]"}) {
    SCOPED_TRACE(name);
    const std::string svg = plotted(dir, {"copy.dat", "--diff", "sample.dat", "--table", name});
    EXPECT_EQ(textsOfClass(svg, "note"),
              std::vector<std::string>{"no differences: every element has the same bits in both files"});
    EXPECT_TRUE(tagsWith(svg, "id=\"largest\"").empty());
  }
  const std::string map = plotted(dir, {"copy.dat", "--diff", "sample.dat", "--table", "TabC[4]"});
  std::set<std::string> fills;
  // The map's cells are picked out by their size, which needs width and height to stand next to
  // each other in the tag.
  for (const std::string& tag : tagsWith(map, "width=\"12\" height=\"12\"")) {
    fills.insert(stringAttribute(tag, "fill"));
  }
  // Exactly one colour also rules out an empty map, which would give none.
  EXPECT_EQ(fills.size(), 1U) << "every cell is the colour of zero";

  // Bits that differ only in the sign of zero are not a difference in value.
  table(set, "TabE[2]")[4] = -0.0F;
  // The copy must have storage of its own: set keeps -0 at element 4 while zeros gets +0, and that
  // sign bit is the only thing in which the two files differ.
  co2dta::Co2TableSet zeros = set;
  table(zeros, "TabE[2]")[4] = 0.0F;
  writeTables(set, dir / "minus.dat");
  writeTables(zeros, dir / "plus.dat");
  const std::string sign = plotted(dir, {"minus.dat", "--diff", "plus.dat", "--table", "TabE[2]"});
  // -0 and +0 compare equal, so a comparison by value would find nothing. Elements are counted as
  // differing by their bits, and the note then explains why no amount is given.
  EXPECT_EQ(textsOfClass(sign, "note"),
            std::vector<std::string>{"1 of 39 elements differ, none by a finite amount (only in the sign of zero)"});
}

TEST(Co2datPlotDiff, FailuresOfTheSecondFileAndItsOutput) {
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", sampleFile());
  testsupport::writeFile(dir / "cut.dat", sampleFile(20));
  const auto cut =
      co2dat({"plot", "co2.dat", "--diff", "cut.dat", "--table", "TabC[1]", "-o", "x.svg"}, inDirectory(dir.path()));
  // A second file that can't be loaded ends the run with 127, unlike the 2 of refused arguments;
  // the message names that file and no picture is left behind.
  EXPECT_EQ(cut.exitStatus, 127);
  EXPECT_NE(cut.err.find("File name = cut.dat"), std::string::npos) << cut.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.svg"));
  // Here the output is also the second input. Status 2 and not 127 shows that this clash is what
  // gets reported, although the same file would fail to load, and the file must keep its bytes.
  const auto onto =
      co2dat({"plot", "co2.dat", "--diff", "cut.dat", "--table", "TabC[1]", "-o", "cut.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(onto.exitStatus, 2);
  EXPECT_EQ(testsupport::readFile(dir / "cut.dat"), sampleFile(20));
}

}  // namespace
