#include "tools/netcdf_tables.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "tables/layout.h"

namespace co2dat {
namespace {

using co2dta::TableInfo;

struct Dimension {
  std::string_view name;
  int length = 0;
};

constexpr std::array<Dimension, 5> DIMENSIONS = {{
    {"na", co2dta::NA},
    {"nb", co2dta::NB},
    {"i", co2dta::NA},
    {"j", co2dta::NA},
    {"set", co2dta::SET_SIZE},
}};

int dimensionLength(std::string_view name) {
  return std::find_if(DIMENSIONS.begin(), DIMENSIONS.end(), [&](const Dimension& d) { return d.name == name; })->length;
}

// One variable of the file: the tables it holds, one after the other, and its dimensions in C order.
struct Variable {
  std::string name;
  std::span<const TableInfo> tables;
  std::vector<std::string_view> dimensions;

  [[nodiscard]] std::size_t size() const {
    std::size_t values = 0;
    for (const TableInfo& table : tables) {
      values += static_cast<std::size_t>(table.size());
    }
    return values;
  }
};

// The variables, in the order of the records: TabA1, TabA2, TabB, TabC, TabD, TabE.
std::vector<Variable> variables() {
  std::vector<Variable> result;
  for (const co2dta::GroupLayout& group : co2dta::CO2_GROUPS) {
    const std::span<const TableInfo> tables = co2dta::selectTables(group.name);
    std::vector<std::string_view> row;
    if (group.columns > 1) {
      row = {"j", "i"};
    } else {
      row = {group.rows == co2dta::NA ? "na" : "nb"};
    }
    if (group.bracketedNames) {
      std::vector<std::string_view> dimensions{"set"};
      dimensions.insert(dimensions.end(), row.begin(), row.end());
      result.push_back({std::string(group.name), tables, dimensions});
    } else {
      for (std::size_t t = 0; t < tables.size(); ++t) {
        result.push_back({std::string(tables[t].name()), tables.subspan(t, 1), row});
      }
    }
  }
  return result;
}

// What a reader is told the variable holds: its tables and the records they came from.
std::string longName(const Variable& variable) {
  const TableInfo& first = variable.tables.front();
  if (variable.tables.size() == 1) {
    return std::string(first.name()) + ", from record " + std::to_string(first.record);
  }
  const std::string group(first.layout().name);
  return group + "[1.." + std::to_string(variable.tables.size()) + "], from records " + std::to_string(first.record) +
         " to " + std::to_string(variable.tables.back().record) + ": " + group + "[k] from record " +
         std::to_string(first.record - 1) + "+k";
}

// The variable as its declaration reads: float TabC(set = 6, j = 39, i = 39).
std::string declaration(const Variable& variable) {
  std::string text = "float " + variable.name + "(";
  for (std::size_t d = 0; d < variable.dimensions.size(); ++d) {
    text += (d == 0 ? "" : ", ") + std::string(variable.dimensions[d]) + " = " +
            std::to_string(dimensionLength(variable.dimensions[d]));
  }
  return text + ")";
}

constexpr std::string_view CONVENTIONS = "CF-1.10";
constexpr std::string_view TITLE = "CO2 tables of the co2dta table module";
constexpr std::string_view LAYOUT_COMMENT =
    "Each variable holds one kind of table as 32-bit floats, bit for bit as le_escreve_co2 loads them. "
    "Dimensions are listed in C order, the last varying fastest: a Fortran reader sees the table module's "
    "shapes, TabC(i, j, k), TabB(i, k), TabD(i, k); a C or Python reader their transpose, with TabC[k](i, j) "
    "at TabC[k-1, j-1, i-1] and TabB[k](i) at TabB[k-1, i-1] (indices from 0). No value is missing and none "
    "should be masked: a variable has a _FillValue only when one of its values is at or next to NetCDF's "
    "default fill value, and then one that none of its values is near.";
constexpr std::string_view FILL_COMMENT =
    "A value of this table is at or next to NetCDF's default fill value (9.96921e+36); _FillValue is set to "
    "a value that none of the table's values is near, so that readers mask none.";

// Whether a reader that compares with a tolerance could take the one for the
// other: ncdump counts finite values of the same sign within a relative 2^-23
// as equal; this takes a margin eight times as wide.
bool near(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b) || (a > 0.0F) != (b > 0.0F)) {
    return false;
  }
  const double larger = std::max(std::abs(static_cast<double>(a)), std::abs(static_cast<double>(b)));
  return std::abs(static_cast<double>(a) - static_cast<double>(b)) <= std::ldexp(larger, -20);
}

// The _FillValue the values need: none when none of them is near NetCDF's
// default fill value, which readers mask even in a variable written without
// fill; else a value that none of them is near. Candidates go down from
// -FLT_MAX 32 steps of the last bit apart, so each value rules out at most one.
std::optional<float> fillValueFor(std::span<const float> values) {
  const auto taken = [&](float fill) {
    return std::any_of(values.begin(), values.end(), [&](float value) { return near(value, fill); });
  };
  if (!taken(NC_FILL_FLOAT)) {
    return std::nullopt;
  }
  for (std::uint32_t bits = 0xff7f'ffffU;; bits -= 32) {
    const float candidate = std::bit_cast<float>(bits);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

// Throws NetcdfError for a failed library call, naming what was being done.
void check(int status, const std::string& doing) {
  if (status != NC_NOERR) {
    throw NetcdfError(doing + ": " + nc_strerror(status));
  }
}

void putText(int ncid, int varid, const char* name, std::string_view text) {
  check(nc_put_att_text(ncid, varid, name, text.size(), text.data()), std::string("writing the attribute ") + name);
}

// The values of the variable's tables, one table after the other, each in storage order.
std::vector<float> gather(const co2dta::Co2TableSet& set, const Variable& variable) {
  std::vector<float> values;
  values.reserve(variable.size());
  for (const TableInfo& table : variable.tables) {
    const std::span<const float> storage = co2dta::tableValues(set, table);
    values.insert(values.end(), storage.begin(), storage.end());
  }
  return values;
}

// Where an HDF5 file image ends: the end-of-file address its superblock
// states. The library's memory holds the file in blocks, and the rest of the
// last block is no part of it. The whole image when its superblock is not
// one of 8-byte addresses at the start.
std::size_t hdf5FileEnd(std::span<const char> image) {
  constexpr std::string_view SIGNATURE = "\x89HDF\r\n\x1a\n";
  if (image.size() < 64 || std::string_view(image.data(), SIGNATURE.size()) != SIGNATURE) {
    return image.size();
  }
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(image[at]); };
  const int version = byte(8);
  // Versions 0 and 1 list the sizes at 13, versions 2 and 3 at 9; the address follows the base address.
  const std::size_t sizes = version <= 1 ? 13 : 9;
  const std::size_t address = version == 0 ? 40 : version == 1 ? 44 : 28;
  if (version > 3 || byte(sizes) != 8) {
    return image.size();
  }
  std::uint64_t end = 0;
  for (std::size_t b = 0; b < 8; ++b) {
    end |= static_cast<std::uint64_t>(byte(address + b)) << (8 * b);
  }
  return end >= address + 8 && end <= image.size() ? static_cast<std::size_t>(end) : image.size();
}

// An open NetCDF dataset, closed when it goes: abandoned (and, while still being defined, deleted) unless closed.
class Dataset {
 public:
  explicit Dataset(int ncid) : ncid_(ncid) {}
  ~Dataset() {
    if (open_) {
      (void)nc_abort(ncid_);
    }
  }
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  [[nodiscard]] int id() const { return ncid_; }
  // Closes a dataset made in memory and gives its bytes, the whole file; throws NetcdfError.
  std::vector<char> closeImage() {
    open_ = false;
    NC_memio image{};
    check(nc_close_memio(ncid_, &image), "closing the file");
    const std::unique_ptr<void, decltype(&std::free)> memory(image.memory, &std::free);
    const char* bytes = static_cast<const char*>(image.memory);
    return {bytes, bytes + hdf5FileEnd({bytes, image.size})};
  }

 private:
  int ncid_;
  bool open_ = true;
};

std::string typeName(int ncid, nc_type type) {
  std::array<char, NC_MAX_NAME + 1> name{};
  if (nc_inq_type(ncid, type, name.data(), nullptr) != NC_NOERR) {
    return "of type " + std::to_string(type);
  }
  return name.data();
}

// What is wrong with the variable of the file that should hold these tables; nothing when it fits.
std::optional<std::string> mismatch(int ncid, int varid, const Variable& variable) {
  nc_type type = NC_NAT;
  int dimensionCount = 0;
  std::array<int, NC_MAX_VAR_DIMS> dimensionIds{};
  check(nc_inq_var(ncid, varid, nullptr, &type, &dimensionCount, dimensionIds.data(), nullptr),
        "reading the variable " + variable.name);
  if (type != NC_FLOAT) {
    return variable.name + " is " + typeName(ncid, type) + "; it must be " + declaration(variable) + " (32-bit floats)";
  }
  std::string found = "(";
  bool fits = static_cast<std::size_t>(dimensionCount) == variable.dimensions.size();
  for (int d = 0; d < dimensionCount; ++d) {
    std::array<char, NC_MAX_NAME + 1> name{};
    std::size_t length = 0;
    check(nc_inq_dim(ncid, dimensionIds[static_cast<std::size_t>(d)], name.data(), &length),
          "reading the dimensions of " + variable.name);
    found += (d == 0 ? "" : ", ") + std::string(name.data()) + " = " + std::to_string(length);
    if (fits) {
      const std::string_view wanted = variable.dimensions[static_cast<std::size_t>(d)];
      fits = wanted == name.data() && length == static_cast<std::size_t>(dimensionLength(wanted));
    }
  }
  if (!fits) {
    return variable.name + " has the dimensions " + found + "); it must be " + declaration(variable);
  }
  return std::nullopt;
}

std::optional<std::vector<char>> readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

// Checks every variable the tables need, then reads them all into the set; what is wrong, none when all fit.
std::vector<std::string> readVariables(int ncid, co2dta::Co2TableSet& set) {
  std::vector<std::string> errors;
  const std::vector<Variable> layout = variables();
  std::vector<int> varids;
  for (const Variable& variable : layout) {
    int varid = 0;
    if (nc_inq_varid(ncid, variable.name.c_str(), &varid) != NC_NOERR) {
      errors.push_back("no variable " + variable.name + "; it must be " + declaration(variable));
    } else if (std::optional<std::string> wrong = mismatch(ncid, varid, variable)) {
      errors.push_back(*wrong);
    }
    varids.push_back(varid);
  }
  if (!errors.empty()) {
    return errors;
  }
  for (std::size_t v = 0; v < layout.size(); ++v) {
    std::vector<float> values(layout[v].size());
    const int status = nc_get_var_float(ncid, varids[v], values.data());
    if (status != NC_NOERR) {
      errors.push_back("the values of " + layout[v].name + " cannot be read, the file is cut short or damaged (" +
                       nc_strerror(status) + ")");
      continue;
    }
    std::size_t at = 0;
    for (const TableInfo& table : layout[v].tables) {
      const std::span<float> storage = co2dta::tableValues(set, table);
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), storage.size(), storage.begin());
      at += storage.size();
    }
  }
  return errors;
}

}  // namespace

bool hasNetcdfSignature(std::span<const char> head) {
  constexpr std::string_view HDF5 = "\x89HDF\r\n\x1a\n";
  const std::string_view bytes(head.data(), head.size());
  if (bytes.starts_with(HDF5)) {
    return true;
  }
  return bytes.size() >= 4 && bytes.starts_with("CDF") && (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 5);
}

bool looksLikeNetcdf(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::array<char, 8> head{};
  in.read(head.data(), head.size());
  return hasNetcdfSignature(std::span(head).first(static_cast<std::size_t>(in.gcount())));
}

std::vector<char> netcdfTablesImage(const co2dta::Co2TableSet& set, const NetcdfProvenance& provenance) {
  int ncid = 0;
  check(nc_create_mem("tables.nc", NC_NETCDF4 | NC_CLASSIC_MODEL, 0, &ncid), "creating the file");
  Dataset dataset(ncid);
  putText(ncid, NC_GLOBAL, "Conventions", CONVENTIONS);
  putText(ncid, NC_GLOBAL, "title", TITLE);
  putText(ncid, NC_GLOBAL, "history", provenance.history);
  putText(ncid, NC_GLOBAL, "source", provenance.source);
  putText(ncid, NC_GLOBAL, "comment", LAYOUT_COMMENT);

  std::vector<int> dimensionIds;
  for (const Dimension& dimension : DIMENSIONS) {
    int id = 0;
    check(nc_def_dim(ncid, std::string(dimension.name).c_str(), static_cast<std::size_t>(dimension.length), &id),
          "defining the dimension " + std::string(dimension.name));
    dimensionIds.push_back(id);
  }
  const std::vector<Variable> layout = variables();
  std::vector<int> varids;
  for (const Variable& variable : layout) {
    std::vector<int> ids;
    for (const std::string_view name : variable.dimensions) {
      const auto at =
          std::find_if(DIMENSIONS.begin(), DIMENSIONS.end(), [&](const Dimension& d) { return d.name == name; });
      ids.push_back(dimensionIds[static_cast<std::size_t>(at - DIMENSIONS.begin())]);
    }
    int varid = 0;
    check(nc_def_var(ncid, variable.name.c_str(), NC_FLOAT, static_cast<int>(ids.size()), ids.data(), &varid),
          "defining the variable " + variable.name);
    check(nc_def_var_fill(ncid, varid, NC_NOFILL, nullptr), "defining the variable " + variable.name);
    putText(ncid, varid, "long_name", longName(variable));
    if (const std::optional<float> fill = fillValueFor(gather(set, variable))) {
      check(nc_put_att_float(ncid, varid, "_FillValue", NC_FLOAT, 1, &*fill),
            "writing the _FillValue of " + variable.name);
      putText(ncid, varid, "comment", FILL_COMMENT);
    }
    varids.push_back(varid);
  }
  check(nc_enddef(ncid), "ending the definitions");
  for (std::size_t v = 0; v < layout.size(); ++v) {
    const std::vector<float> values = gather(set, layout[v]);
    check(nc_put_var_float(ncid, varids[v], values.data()), "writing the values of " + layout[v].name);
  }
  return dataset.closeImage();
}

std::vector<std::string> readNetcdfTables(const std::filesystem::path& file, co2dta::Co2TableSet& set) {
  // Read through memory: a classic file cut short inside its data reads from
  // a file as zeros, from memory as an error.
  std::optional<std::vector<char>> image = readWhole(file);
  if (!image) {
    return {"cannot read the file"};
  }
  int ncid = 0;
  const int opened = nc_open_mem(file.c_str(), NC_NOWRITE, image->size(), image->data(), &ncid);
  if (opened != NC_NOERR) {
    return {std::string("not a NetCDF file that can be read, or cut short (") + nc_strerror(opened) + ")"};
  }
  Dataset dataset(ncid);
  try {
    return readVariables(ncid, set);
  } catch (const NetcdfError& error) {
    return {error.what()};
  }
}

}  // namespace co2dat
