// co2dat plot's pictures compared byte for byte with pictures kept beside this
// test, drawn from small tables that reach every mark, scale and note: a
// change in how a picture is drawn shows here as the first byte that moved.
// CO2DAT_WRITE_GOLDEN=1 writes the pictures anew after a change meant to be seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tools/render/svg_plot.h"

namespace {

using co2tool::DiffInput;
using co2tool::diffSvg;
using co2tool::DiffUnit;
using co2tool::histogramSvg;
using co2tool::PlotScale;
using co2tool::plotSvg;
using co2tool::ScaleKind;
using co2tool::ValueRange;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A table of the group, cut down to a few rows and columns so that its picture stays small.
co2dta::TableInfo smallTable(const char* name, int rows, int columns) {
  // The entry found by name is copied before its shape is changed, so the shared table keeps its
  // own. The result is dereferenced unchecked, so the name must be one that findTable knows.
  co2dta::TableInfo table = *co2dta::findTable(name);
  table.rows = rows;
  table.columns = columns;
  return table;
}

// Twelve elements here and eight in the vector below: the lists of values that follow must keep
// these lengths.
const co2dta::TableInfo MATRIX = smallTable("TabC[2]", 3, 4);
const co2dta::TableInfo VECTOR = smallTable("TabD[1]", 8, 1);

// Every mark a matrix has: NaN, both infinities, zero and below, and a spread of magnitudes.
const std::vector<float> MATRIX_VALUES = {1.5F, NaN, -2.25F, INF, 0, 1e4F, -INF, 3.75e-3F, 42, -0.0F, 7, 19.5F};
// The vector's counterpart: a NaN, both infinities and a zero among values from 0.5 to 1000.
const std::vector<float> VECTOR_VALUES = {0.5F, 2, NaN, 8, -INF, 1e3F, 0, INF};

// The name is also the file name of the kept picture, so renaming a case means renaming its
// picture. The drawing is a function so that it runs inside the test, under the trace of its case.
struct GoldenCase {
  const char* name;
  std::function<std::string()> draw;
};

// The first file name holds the characters <, & and >, which have a meaning in SVG's markup and
// must come out as text.
DiffInput diffOf(const std::vector<float>& a, const std::vector<float>& b, DiffUnit unit) {
  return {a, b, "old <a&b>.dat", "new.dat", unit};
}

// Set against MATRIX_VALUES this gives equal pairs, plain differences, a NaN on either side,
// infinities of opposite sign and zeros whose signs differ both ways.
const std::vector<float> MATRIX_OTHER = {1.5F, 3, -2.5F, INF, -0.0F, 9e3F, INF, 3.75e-3F, NaN, 0, 7.5F, 19.5F};
// Against VECTOR_VALUES the second element is one float away, since 2.0000002F rounds to the
// neighbour of 2. NaN and -INF meet themselves, 0 meets -0, and INF meets a number.
const std::vector<float> VECTOR_OTHER = {0.5F, 2.0000002F, NaN, 7, -INF, 1001, -0.0F, 1};
// The first two elements differ from their partners in the sign of zero and nothing else, so the
// tables are not identical although each numeric difference is 0.
const std::vector<float> SIGNED_ZEROS = {0, -0.0F, 1, 2, 3, 4, 5, 6};
const std::vector<float> SIGNED_ZEROS_OTHER = {-0.0F, 0, 1, 2, 3, 4, 5, 6};
const std::vector<float> ALL_NAN(8, NaN);
const std::vector<float> ONE_VALUE = {3};
// Values close together far from zero: the colour bar's ticks share an offset, said once.
const std::vector<float> CLOSE_VALUES = {91000.1F, 91000.2F, 91000.3F, 91000.4F, 91000.5F, 91000.6F,
                                         91000.7F, 91000.8F, 91000.9F, 91001.0F, 91001.1F, 91001.2F};

// The first title carries markup characters, a byte that is not valid UTF-8 and a control
// character that XML 1.0 does not allow. An empty last argument takes the default scale.
const GoldenCase CASES[] = {
    {"matrix_linear", [] { return plotSvg(MATRIX, MATRIX_VALUES, "TabC[2] of co2 <&\"\xff\x01>.dat", {}); }},
    {"matrix_log",
     [] {
       // No range is given, so the scale has to come from the values, among them zeros and
       // negative numbers that have no logarithm.
       return plotSvg(MATRIX, MATRIX_VALUES, "log", {ScaleKind::LOG, std::nullopt});
     }},
    {"matrix_log_range",
     [] {
       // The range leaves out values at both ends: 3.75e-3 lies below it and 1e4 above.
       return plotSvg(MATRIX, MATRIX_VALUES, "log range", {ScaleKind::LOG, ValueRange{1e-2, 100}});
     }},
    {"matrix_symlog_range",
     [] {
       return plotSvg(MATRIX, MATRIX_VALUES, "symlog", {ScaleKind::SYMLOG, ValueRange{-1, 20}});
     }},
    {"matrix_offset", [] { return plotSvg(MATRIX, CLOSE_VALUES, "offset", {}); }},
    {"matrix_no_finite", [] { return plotSvg(MATRIX, std::vector<float>(12, NaN), "none", {}); }},
    {"vector_linear", [] { return plotSvg(VECTOR, VECTOR_VALUES, "vector", {}); }},
    {"vector_log",
     [] {
       return plotSvg(VECTOR, VECTOR_VALUES, "vector log", {ScaleKind::LOG, std::nullopt});
     }},
    {"vector_log_range",
     [] {
       return plotSvg(VECTOR, VECTOR_VALUES, "vector log range", {ScaleKind::LOG, ValueRange{1, 10}});
     }},
    {"vector_linear_range",
     [] {
       // Here 0.5 and 0 lie below the range, 8 and 1000 above it, and 2 is the one finite value
       // inside.
       return plotSvg(VECTOR, VECTOR_VALUES, "clipped", {ScaleKind::LINEAR, ValueRange{1, 5}});
     }},
    {"vector_symlog",
     [] {
       return plotSvg(VECTOR, VECTOR_VALUES, "symlog", {ScaleKind::SYMLOG, std::nullopt});
     }},
    {"vector_no_finite", [] { return plotSvg(VECTOR, ALL_NAN, "none", {}); }},
    {"vector_one_value", [] { return plotSvg(smallTable("TabD[1]", 1, 1), ONE_VALUE, "one", {}); }},
    {"diff_matrix_value", [] { return diffSvg(MATRIX, diffOf(MATRIX_VALUES, MATRIX_OTHER, DiffUnit::VALUE), {}); }},
    {"diff_matrix_ulp_range",
     [] {
       // The three numeric differences between these matrices are about a million ULPs each, so
       // they lie far outside a range of 100.
       return diffSvg(MATRIX, diffOf(MATRIX_VALUES, MATRIX_OTHER, DiffUnit::ULP),
                      {ScaleKind::SYMLOG, ValueRange{-100, 100}});
     }},
    {"diff_vector_ulp", [] { return diffSvg(VECTOR, diffOf(VECTOR_VALUES, VECTOR_OTHER, DiffUnit::ULP), {}); }},
    {"diff_vector_range",
     [] {
       // Two pairs are a whole unit apart, 8 against 7 and 1000 against 1001, and fall outside the
       // range; the pair one ULP apart stays inside.
       return diffSvg(VECTOR, diffOf(VECTOR_VALUES, VECTOR_OTHER, DiffUnit::VALUE),
                      {ScaleKind::LINEAR, ValueRange{-0.5, 0.5}});
     }},
    {"diff_identical", [] { return diffSvg(VECTOR, diffOf(VECTOR_VALUES, VECTOR_VALUES, DiffUnit::VALUE), {}); }},
    {"diff_signed_zeros",
     [] { return diffSvg(VECTOR, diffOf(SIGNED_ZEROS, SIGNED_ZEROS_OTHER, DiffUnit::VALUE), {}); }},
    {"histogram", [] { return histogramSvg(MATRIX, diffOf(MATRIX_VALUES, MATRIX_OTHER, DiffUnit::ULP)); }},
    {"histogram_identical", [] { return histogramSvg(VECTOR, diffOf(VECTOR_VALUES, VECTOR_VALUES, DiffUnit::ULP)); }},
    {"histogram_without_distance", [] { return histogramSvg(VECTOR, diffOf(ALL_NAN, VECTOR_VALUES, DiffUnit::ULP)); }},
};

// Read in binary so that no line ending is translated before the comparison. A file that cannot be
// opened gives an empty string, which the test takes as a missing picture.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SvgGolden, EveryPictureIsTheOneKept) {
  const std::filesystem::path directory = GOLDEN_DIRECTORY;
  // The variable counts as set whatever it holds, so a value of 0 writes the pictures too.
  const bool write = std::getenv("CO2DAT_WRITE_GOLDEN") != nullptr;
  for (const GoldenCase& golden : CASES) {
    SCOPED_TRACE(golden.name);
    const std::string drawn = golden.draw();
    const std::filesystem::path path = directory / (std::string(golden.name) + ".svg");
    // A run that writes compares nothing and goes on to the next case. The temporary stream is
    // closed at the end of its statement.
    if (write) {
      std::ofstream(path, std::ios::binary) << drawn;
      continue;
    }
    const std::string kept = readText(path);
    // A missing picture ends the whole test, while one that differs is reported and the remaining
    // cases still run.
    ASSERT_FALSE(kept.empty()) << "no picture kept at " << path;
    // Passing both ends stops the search at the end of the shorter text. Both iterators must then
    // be at their ends, or a picture that is merely the beginning of the other would pass.
    const auto [drawnAt, keptAt] = std::mismatch(drawn.begin(), drawn.end(), kept.begin(), kept.end());
    EXPECT_TRUE(drawnAt == drawn.end() && keptAt == kept.end())
        << "first difference at byte " << drawnAt - drawn.begin() << ": drawn \""
        << std::string(drawnAt, std::min(drawnAt + 60, drawn.end())) << "\", kept \""
        << std::string(keptAt, std::min(keptAt + 60, kept.end())) << "\"";
  }
}

}  // namespace
