/*
 * Lays the tables out as named variables over five named dimensions, supplies their attributes,
 * values and fill value, and checks a dataset that some reader describes against that layout.
 * tableVariables derives the variables from the table groups; their shapes and declarations look
 * the dimension names up in DIMENSIONS, so a name used there must have an entry. datasetProblems
 * sets the wanted variables against those found under the same names, then checks the coordinate
 * variables that are present, and collects the messages.
 */
#include "findings/table_dataset.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "recfile/sha256.h"

namespace co2dta::findings {
namespace {

using co2dta::TableInfo;

// na, i and j are all NA long, so lengths alone cannot show whether a matrix is transposed; the
// checks below have to go by names and coordinate values.
constexpr std::array<Dimension, 5> DIMENSIONS = {{
    {"na", co2dta::NA, "i of TabA1(i), TabA2(i), TabD[k](i) and TabE[k](i), counted from 1", "X"},
    {"nb", co2dta::NB, "i of TabB[k](i), counted from 1", "X"},
    {"i", co2dta::NA, "i, the first index of TabC[k](i, j), counted from 1", "X"},
    {"j", co2dta::NA, "j, the second index of TabC[k](i, j), counted from 1", "Y"},
    {"set", co2dta::SET_SIZE, "k, the table of a group: TabB[k], TabC[k], TabD[k], TabE[k], counted from 1", "Z"},
}};

constexpr std::string_view CONVENTIONS = "CF-1.10";
constexpr std::string_view TITLE = "CO2 tables of the co2dta table module";
constexpr std::string_view LAYOUT_COMMENT =
    "Each variable holds one kind of table as 32-bit floats, bit for bit as le_escreve_co2 loads them. "
    "Every dimension has a coordinate variable of the same name counting from 1, as the table module's "
    "indexes do: selecting by them (xarray's .sel(set=k, j=j, i=i)) gives TabC[k](i, j), and TabB[k](i) "
    "at set=k, nb=i. Dimensions are listed in C order, the last varying fastest: a Fortran reader sees the "
    "table module's shapes, TabC(i, j, k), TabB(i, k), TabD(i, k); a C or Python reader indexing by "
    "position their transpose, with TabC[k](i, j) at TabC[k-1, j-1, i-1] and TabB[k](i) at TabB[k-1, i-1] "
    "(positions from 0). No value is missing and none should be masked: a variable has a _FillValue only "
    "when one of its values is at or next to NetCDF's default fill value, and then one that none of its "
    "values is near.";
constexpr std::string_view FILL_COMMENT =
    "A value of this table is at or next to NetCDF's default fill value (9.96921e+36); _FillValue is set to "
    "a value that none of the table's values is near, so that readers mask none.";

// What a reader is told the variable holds: its tables and the records they came from.
std::string longName(const TableVariable& variable) {
  const TableInfo& first = variable.tables.front();
  if (variable.tables.size() == 1) {
    return std::string(first.name()) + ", from record " + std::to_string(first.record);
  }
  const std::string group(first.layout().name);
  // With the first table from record 3 the text says record 2+k, and k = 1 gives 3 again. This
  // holds only while a group's tables sit in consecutive records.
  return group + "[1.." + std::to_string(variable.tables.size()) + "], from records " + std::to_string(first.record) +
         " to " + std::to_string(variable.tables.back().record) + ": " + group + "[k] from record " +
         std::to_string(first.record - 1) + "+k";
}

// The variable as its declaration reads: float TabC(set = 6, j = 39, i = 39).
std::string declaration(const TableVariable& variable) {
  std::string text = "float " + variable.name + "(";
  for (std::size_t d = 0; d < variable.dimensions.size(); ++d) {
    // The lookup finds these names because tableVariables uses only names of DIMENSIONS; a new
    // name there needs an entry in that array first.
    text += (d == 0 ? "" : ", ") + std::string(variable.dimensions[d]) + " = " +
            std::to_string(findDimension(variable.dimensions[d])->length);
  }
  return text + ")";
}

// The dimensions as a reader found them: (set = 6, j = 39, i = 38).
std::string foundDimensions(const VariableShape& variable) {
  std::string text = "(";
  for (std::size_t d = 0; d < variable.dimensions.size(); ++d) {
    text += (d == 0 ? "" : ", ") + variable.dimensions[d] + " = " +
            (d < variable.shape.size() ? std::to_string(variable.shape[d]) : "?");
  }
  return text + ")";
}

// A coordinate's value as a reader would write it: 12, -3, 1.5, nan.
std::string numberText(double value) {
  // Below 1e15 a whole double is exact and fits long long, so 12.0 prints as 12. Anything else,
  // NaN and infinities included, goes to %.9g: 1e15 becomes 1e+15.
  if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  std::array<char, 32> text{};
  (void)std::snprintf(text.data(), text.size(), "%.9g", value);
  return text.data();
}

// The position at which the values stop counting 1, 2, 3, ..., or nothing.
std::optional<std::size_t> firstOffCount(const std::vector<double>& values) {
  for (std::size_t n = 0; n < values.size(); ++n) {
    // The values 1, 2, 4 give 2, a position from 0; the messages add 1. A NaN equals no count and
    // is reported, while a list that is merely too short passes.
    if (values[n] != static_cast<double>(n + 1)) {
      return n;
    }
  }
  return std::nullopt;
}

// Whether TabC's last axis, named otherwise than i, is i all the same: a
// coordinate variable of its name counts 1 .. NA along it. Else why not.
std::optional<std::string> otherLastAxisProblem(const VariableShape& found, const VariableShape* coordinate) {
  const std::string& name = found.dimensions.back();
  const std::string wanted = "its last dimension must be i, or one whose coordinate variable holds 1 .. " +
                             std::to_string(co2dta::NA) + " (TabC[k](i, j) at TabC[k-1, j-1, i-1])";
  const std::string start = "TabC has the dimensions " + foundDimensions(found) + "; ";
  if (coordinate == nullptr) {
    return start + "there is no coordinate variable " + name + " to show that it is i; " + wanted;
  }
  // The number of values has to be checked before the counting: firstOffCount would accept a list
  // that starts 1, 2, 3 and stops short of NA.
  if (!isNumberType(coordinate->type) || coordinate->dimensions != std::vector<std::string>{name} ||
      coordinate->coordinateValues.size() != static_cast<std::size_t>(co2dta::NA)) {
    return start + "its coordinate variable " + name + " is " + coordinate->type + " " + foundDimensions(*coordinate) +
           "; " + wanted;
  }
  if (const std::optional<std::size_t> off = firstOffCount(coordinate->coordinateValues)) {
    return start + "its coordinate variable " + name + " holds " + numberText(coordinate->coordinateValues[*off]) +
           " at position " + std::to_string(*off + 1) + "; " + wanted;
  }
  return std::nullopt;
}

// Goes from type to exact agreement, and only for a three-dimensional variable of the right
// lengths to the question of which axis is which. Nothing means the variable can be taken by
// position; named is asked only about an unusual last dimension.
std::optional<std::string> tableProblem(const TableVariable& wanted, const VariableShape& found,
                                        const std::function<const VariableShape*(std::string_view)>& named) {
  if (found.type != "float") {
    return wanted.name + " is " + found.type + "; it must be " + declaration(wanted) + " (32-bit floats)";
  }
  const std::vector<std::size_t> shape = wanted.shape();
  // With both ends of both ranges given, std::equal also tells lists of different lengths apart
  // and never runs past the shorter one.
  const bool sameNames =
      std::equal(found.dimensions.begin(), found.dimensions.end(), wanted.dimensions.begin(), wanted.dimensions.end());
  if (sameNames && found.shape == shape) {
    return std::nullopt;
  }
  const std::string mismatch =
      wanted.name + " has the dimensions " + foundDimensions(found) + "; it must be " + declaration(wanted);
  const bool matrices = wanted.dimensions.size() == 3 && found.dimensions.size() == 3 && found.shape == shape;
  // Past this test the lengths agree and only names differ. Testing matrices first keeps the
  // indexing within the dimensions found.
  if (!matrices || found.dimensions[0] != wanted.dimensions[0]) {
    return mismatch;
  }
  // TabC(set, i, j) has the same lengths as TabC(set, j, i), so taking it by position would
  // silently exchange the indexes: TabC[k](2, 5) would come out as TabC[k](5, 2).
  if (found.dimensions[1] == wanted.dimensions[2] && found.dimensions[2] == wanted.dimensions[1]) {
    return wanted.name + " has the dimensions " + foundDimensions(found) +
           ", the transpose of its matrices as export writes them; it must be " + declaration(wanted) +
           ", with TabC[k](i, j) at TabC[k-1, j-1, i-1]";
  }
  const std::string& last = found.dimensions[2];
  // (set, j, na) goes on to the coordinate check, since na may stand for i. (set, j, set) cannot,
  // and with a second dimension other than j the order of the axes is unknown.
  if (found.dimensions[1] != wanted.dimensions[1] || last == wanted.dimensions[0] || last == wanted.dimensions[1]) {
    return mismatch;
  }
  return otherLastAxisProblem(found, named(last));
}

// The message asks for int, but any number type passes when its values count exactly, such as
// doubles 1.0, 2.0, 3.0. Type and shape are settled before the values are looked at.
std::optional<std::string> coordinateProblem(const Dimension& dimension, const VariableShape& found) {
  const std::string name(dimension.name);
  const std::string wanted = "it must be int " + name + "(" + name + " = " + std::to_string(dimension.length) +
                             ") holding 1 .. " + std::to_string(dimension.length);
  if (!isNumberType(found.type)) {
    return "the coordinate variable " + name + " is " + found.type + "; " + wanted;
  }
  if (found.dimensions != std::vector<std::string>{name} ||
      found.shape != std::vector<std::size_t>{static_cast<std::size_t>(dimension.length)}) {
    return "the coordinate variable " + name + " has the dimensions " + foundDimensions(found) + "; " + wanted;
  }
  if (const std::optional<std::size_t> off = firstOffCount(found.coordinateValues)) {
    return "the coordinate variable " + name + " holds " + numberText(found.coordinateValues[*off]) + " at position " +
           std::to_string(*off + 1) + "; " + wanted;
  }
  return std::nullopt;
}

// Whether a reader that compares with a tolerance could take the one for the
// other: ncdump counts finite values of the same sign within a relative 2^-23
// as equal; this takes a margin eight times as wide.
bool near(float a, float b) {
  // Zero counts with the negatives here. A NaN or an infinity is near nothing, so the arithmetic
  // below sees finite numbers only.
  if (!std::isfinite(a) || !std::isfinite(b) || (a > 0.0F) != (b > 0.0F)) {
    return false;
  }
  const double larger = std::max(std::abs(static_cast<double>(a)), std::abs(static_cast<double>(b)));
  // In double the difference of two large floats cannot overflow. At NetCDF's default fill value
  // the margin comes to 15 steps of a float's last bit.
  return std::abs(static_cast<double>(a) - static_cast<double>(b)) <= std::ldexp(larger, -20);
}

}  // namespace

std::span<const Dimension> dimensions() { return DIMENSIONS; }

const Dimension* findDimension(std::string_view name) {
  const auto* at =
      std::find_if(DIMENSIONS.begin(), DIMENSIONS.end(), [&](const Dimension& d) { return d.name == name; });
  return at == DIMENSIONS.end() ? nullptr : at;
}

std::vector<Attribute> coordinateAttributes(const Dimension& dimension) {
  return {{"long_name", std::string(dimension.longName)}, {"axis", std::string(dimension.axis)}};
}

std::size_t TableVariable::size() const {
  std::size_t values = 0;
  for (const TableInfo& table : tables) {
    values += static_cast<std::size_t>(table.size());
  }
  return values;
}

std::vector<std::size_t> TableVariable::shape() const {
  std::vector<std::size_t> lengths;
  for (const std::string_view dimension : dimensions) {
    lengths.push_back(static_cast<std::size_t>(findDimension(dimension)->length));
  }
  return lengths;
}

std::vector<std::size_t> TableVariable::indexAxes() const {
  // A group's set leads in both orders; the table's own indexes are listed in C order, the reverse of Fortran's.
  const std::size_t indexes = tables.front().isMatrix() ? 2 : 1;
  // TabC has three dimensions and two indexes, so set leads alone and the axes are 0, 2, 1. TabB
  // gives 0, 1, and TabA1, without a set, just 0.
  const std::size_t leading = dimensions.size() - indexes;
  std::vector<std::size_t> axes;
  for (std::size_t axis = 0; axis < leading; ++axis) {
    axes.push_back(axis);
  }
  // Counting from one past the axis keeps the unsigned counter from wrapping below 0 when no
  // dimension leads.
  for (std::size_t axis = dimensions.size(); axis > leading; --axis) {
    axes.push_back(axis - 1);
  }
  return axes;
}

// A group with bracketed names becomes one variable with set in front; in any other group each
// table becomes a variable of its own. The variables hold views of the tables in the order
// selectTables gives, on which longName and gather rely.
std::vector<TableVariable> tableVariables() {
  std::vector<TableVariable> result;
  for (const co2dta::GroupLayout& group : co2dta::CO2_GROUPS) {
    const std::span<const TableInfo> tables = co2dta::selectTables(group.name);
    std::vector<std::string_view> row;
    if (group.columns > 1) {
      row = {"j", "i"};
    } else {
      row = {group.rows == co2dta::NA ? "na" : "nb"};
    }
    if (group.bracketedNames) {
      std::vector<std::string_view> dimensionNames{"set"};
      dimensionNames.insert(dimensionNames.end(), row.begin(), row.end());
      result.push_back({std::string(group.name), tables, dimensionNames});
    } else {
      for (std::size_t t = 0; t < tables.size(); ++t) {
        // A span of one table lets the other functions treat it like a group; longName and
        // indexAxes call front() and so need at least one.
        result.push_back({std::string(tables[t].name()), tables.subspan(t, 1), row});
      }
    }
  }
  return result;
}

// Laying the tables end to end makes set the slowest dimension, as declared: with NA = 39,
// TabC[2](1, 1) lands at offset 39 * 39 = 1521.
std::vector<float> gather(const co2dta::Co2TableSet& set, const TableVariable& variable) {
  std::vector<float> values;
  values.reserve(variable.size());
  for (const TableInfo& table : variable.tables) {
    const std::span<const float> storage = co2dta::tableValues(set, table);
    values.insert(values.end(), storage.begin(), storage.end());
  }
  return values;
}

// Candidates go down from -FLT_MAX 32 steps of the last bit apart, so each value rules out at most one.
std::optional<float> fillValueFor(std::span<const float> values) {
  const auto taken = [&](float fill) {
    return std::any_of(values.begin(), values.end(), [&](float value) { return near(value, fill); });
  };
  if (!taken(NETCDF_DEFAULT_FILL)) {
    return std::nullopt;
  }
  // Lowering the bits of -FLT_MAX moves towards zero. near reaches at most 15 steps either way
  // here, less than half of 32, so n values can rule out at most n candidates and the loop ends by
  // the one after them.
  for (std::uint32_t bits = 0xff7f'ffffU;; bits -= 32) {
    const float candidate = std::bit_cast<float>(bits);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

std::vector<Attribute> variableAttributes(const TableVariable& variable, bool hasFillValue) {
  std::vector<Attribute> attributes{{"long_name", longName(variable)}};
  if (hasFillValue) {
    attributes.push_back({"comment", std::string(FILL_COMMENT)});
  }
  return attributes;
}

std::vector<Attribute> globalAttributes(const NetcdfProvenance& provenance) {
  std::vector<Attribute> attributes{{"Conventions", std::string(CONVENTIONS)}, {"title", std::string(TITLE)}};
  if (!provenance.history.empty()) {
    attributes.push_back({"history", provenance.history});
  }
  attributes.push_back({"source", provenance.source});
  attributes.push_back({"comment", std::string(LAYOUT_COMMENT)});
  return attributes;
}

std::optional<std::string> sourceOf(const std::string& file, const co2dta::recfile::Framing& framing) {
  // The file is read here just for its digest; a caller that already has one should use the other
  // overload, which does not open the file.
  const std::optional<co2dta::recfile::FileDigest> digest = co2dta::recfile::fileSha256(file);
  if (!digest) {
    return std::nullopt;
  }
  return sourceOf(file, *digest, framing);
}

std::string sourceOf(const std::string& file, const co2dta::recfile::FileDigest& digest,
                     const co2dta::recfile::Framing& framing) {
  return file + ": " + std::to_string(digest.bytes) + " bytes, SHA-256 " + digest.sha256 + ", framing " +
         co2dta::recfile::framingName(framing);
}

std::string historyTime() {
  std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    const std::string_view text(epoch);
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must fill the whole text and fit long long: 12x or -5 leaves the clock's time in
    // place without a message. 0 is accepted and gives 1970-01-01T00:00:00Z.
    if (error == std::errc() && end == text.data() + text.size() && seconds >= 0) {
      when = static_cast<std::time_t>(seconds);
    }
  }
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  std::array<char, 32> text{};
  (void)std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

bool isNumberType(std::string_view type) { return isIntegerType(type) || type == "float" || type == "double"; }

bool isIntegerType(std::string_view type) {
  constexpr std::array<std::string_view, 8> INTEGER_TYPES = {"byte", "ubyte", "short", "ushort",
                                                             "int",  "uint",  "int64", "uint64"};
  return std::find(INTEGER_TYPES.begin(), INTEGER_TYPES.end(), type) != INTEGER_TYPES.end();
}

std::vector<std::string> datasetProblems(std::span<const VariableShape> variables) {
  // Gives the first variable of the name or nullptr. The pointer goes into the caller's span and
  // is not kept beyond this call.
  const auto named = [&](std::string_view name) {
    const auto at =
        std::find_if(variables.begin(), variables.end(), [&](const VariableShape& v) { return v.name == name; });
    return at == variables.end() ? nullptr : &*at;
  };
  std::vector<std::string> problems;
  for (const TableVariable& wanted : tableVariables()) {
    const VariableShape* found = named(wanted.name);
    if (found == nullptr) {
      problems.push_back("no variable " + wanted.name + "; it must be " + declaration(wanted));
    } else if (std::optional<std::string> problem = tableProblem(wanted, *found, named)) {
      problems.push_back(*problem);
    }
  }
  for (const Dimension& dimension : DIMENSIONS) {
    // A missing coordinate variable is no problem here. When TabC's last axis is na, that
    // coordinate is checked in both loops, so a bad one can give two messages.
    if (const VariableShape* found = named(dimension.name)) {
      if (std::optional<std::string> problem = coordinateProblem(dimension, *found)) {
        problems.push_back(*problem);
      }
    }
  }
  return problems;
}

}  // namespace co2dta::findings
