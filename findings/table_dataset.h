// The tables as one dataset of named variables over named dimensions, each
// dimension with a coordinate variable counting from 1: what export writes as
// NetCDF, what the Python package hands to xarray and what refs maps as Zarr
// arrays. Dimensions are listed in C order (the last varies fastest), the
// reverse of Fortran's: a Fortran reader sees the table module's own shapes,
// TabC(i, j, k), and a C or Python reader their transpose, TabC[k-1][j-1][i-1].
// Both are the storage order of Co2TableSet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"
#include "recfile/sha256.h"

namespace co2dta::findings {

// NetCDF's default fill value for 32-bit floats, which its readers mask even
// in a variable written without fill.
inline constexpr float NETCDF_DEFAULT_FILL = 9.9692099683868690e+36F;

struct Attribute {
  std::string name;
  std::string text;
};

// A dimension and its coordinate variable, a 32-bit integer one holding 1 .. length.
struct Dimension {
  std::string_view name;
  int length = 0;
  std::string_view longName;
  // What the coordinate says it is for CF readers (CDO, NCO): the table of a
  // group is an axis of its own, never a level or a point of a grid.
  std::string_view axis;
};

// The dimensions in the order they are defined: na, nb, i, j, set.
std::span<const Dimension> dimensions();

// The dimension of the name, or nullptr.
const Dimension* findDimension(std::string_view name);

// The attributes of a dimension's coordinate variable.
std::vector<Attribute> coordinateAttributes(const Dimension& dimension);

// One variable of the dataset: the tables it holds, one after the other, and its dimensions in C order.
struct TableVariable {
  std::string name;
  std::span<const co2dta::TableInfo> tables;
  std::vector<std::string_view> dimensions;

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::vector<std::size_t> shape() const;
  // The positions of its dimensions in the order of the table module's
  // indexes, the table of a group first: TabC(set, j, i) holds TabC[k](i, j)
  // at [k-1, j-1, i-1], so its axes are 0, 2, 1 (k, i, j); an array of the
  // variable's values transposed by them holds it at [k-1, i-1, j-1].
  [[nodiscard]] std::vector<std::size_t> indexAxes() const;
};

// The variables, in the order of the records: TabA1, TabA2, TabB, TabC, TabD, TabE.
std::vector<TableVariable> tableVariables();

// The values of the variable's tables, one table after the other, each in storage order.
std::vector<float> gather(const co2dta::Co2TableSet& set, const TableVariable& variable);

// The _FillValue the values need: none when none of them is near NetCDF's
// default fill value; else a value that none of them is near, so that readers mask none.
std::optional<float> fillValueFor(std::span<const float> values);

// The attributes of the variable: its long_name, and a comment when it has a _FillValue.
std::vector<Attribute> variableAttributes(const TableVariable& variable, bool hasFillValue);

// Where the tables of a dataset came from, as its global attributes say.
struct NetcdfProvenance {
  std::string history;  // when, and by which command, the file was made
  std::string source;   // the input file: its name as given, size, SHA-256 and framing
};

// The global attributes: Conventions, title, history (when there is one), source, comment.
std::vector<Attribute> globalAttributes(const NetcdfProvenance& provenance);

// What the source attribute says of the file read in the framing: its name as
// given, its size, SHA-256 and framing; nothing when it cannot be read.
std::optional<std::string> sourceOf(const std::string& file, const co2dta::recfile::Framing& framing);
// The same with the digest of the bytes already read.
std::string sourceOf(const std::string& file, const co2dta::recfile::FileDigest& digest,
                     const co2dta::recfile::Framing& framing);

// The time for a history attribute in UTC as ISO 8601 (2026-03-01T12:00:00Z):
// SOURCE_DATE_EPOCH's when it holds a number of seconds, so that a build
// that sets it makes the same file twice, else now.
std::string historyTime();

// A variable as any reader of a dataset describes it, whatever the format:
// its type by CDL's name (float, double, int, short, ...), its dimensions in C
// order and their lengths, and for a variable of numbers named as its one
// dimension (a coordinate) no longer than NA its values.
struct VariableShape {
  std::string name;
  std::string type;
  std::vector<std::string> dimensions;
  std::vector<std::size_t> shape;
  std::vector<double> coordinateValues;
};

// Whether the type, by CDL's name, is one of the integer types.
bool isIntegerType(std::string_view type);

// Whether the type, by CDL's name, is one of numbers: an integer type, float or double.
bool isNumberType(std::string_view type);

// What keeps a dataset of these variables from giving the tables, one message
// each, none when it gives them: every table variable there, of 32-bit floats
// with its dimensions; a coordinate variable, where there is one, of numbers
// counting 1 .. length along its own dimension (whole numbers of a floating
// type too, as CDO writes them). Other variables are passed over.
//
// TabC's axes are taken by position, (set, j, i) as export writes them; the
// last may have any other name (CDO merges i into na, which is as long) whose
// coordinate variable holds 1 .. NA. A TabC over (set, i, j) is refused as
// transposed.
std::vector<std::string> datasetProblems(std::span<const VariableShape> variables);

}  // namespace co2dta::findings
