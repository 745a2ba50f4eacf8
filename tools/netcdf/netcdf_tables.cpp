#include "tools/netcdf/netcdf_tables.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>

#include "co2dta/tables/layout.h"
#include "tools/netcdf/netcdf_signature.h"
#include "tools/shared/child_process.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

constexpr std::string_view HDF5_SIGNATURE = "\x89HDF\r\n\x1a\n";

using co2dta::TableInfo;

// Throws NetcdfError for a failed library call, naming what was being done.
void check(int status, const std::string& doing) {
  if (status != NC_NOERR) {
    throw NetcdfError(doing + ": " + nc_strerror(status));
  }
}

void putText(int ncid, int varid, const char* name, std::string_view text) {
  check(nc_put_att_text(ncid, varid, name, text.size(), text.data()), std::string("writing the attribute ") + name);
}

// Where an HDF5 file image ends: the end-of-file address its superblock
// states. The library's memory holds the file in blocks, and the rest of the
// last block is no part of it. The whole image when its superblock is not
// one of 8-byte addresses at the start.
std::size_t hdf5FileEnd(std::span<const char> image) {
  if (image.size() < 64 || !std::string_view(image.data(), image.size()).starts_with(HDF5_SIGNATURE)) {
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

// Every variable of the file as a reader describes it, coordinate variables with their values.
std::vector<co2dta::findings::VariableShape> describeVariables(int ncid) {
  int count = 0;
  check(nc_inq_nvars(ncid, &count), "reading the variables");
  std::vector<co2dta::findings::VariableShape> described;
  for (int varid = 0; varid < count; ++varid) {
    std::array<char, NC_MAX_NAME + 1> name{};
    nc_type type = NC_NAT;
    int dimensionCount = 0;
    std::array<int, NC_MAX_VAR_DIMS> dimensionIds{};
    check(nc_inq_var(ncid, varid, name.data(), &type, &dimensionCount, dimensionIds.data(), nullptr),
          "reading a variable");
    co2dta::findings::VariableShape& variable = described.emplace_back();
    variable.name = name.data();
    variable.type = typeName(ncid, type);
    for (int d = 0; d < dimensionCount; ++d) {
      std::array<char, NC_MAX_NAME + 1> dimension{};
      std::size_t length = 0;
      check(nc_inq_dim(ncid, dimensionIds[static_cast<std::size_t>(d)], dimension.data(), &length),
            "reading the dimensions of " + variable.name);
      variable.dimensions.emplace_back(dimension.data());
      variable.shape.push_back(length);
    }
    // A coordinate's values are read only where there are few enough to be one
    // of the tables' (a damaged file may claim any length); any other is
    // refused for its shape, or not needed.
    if (co2dta::findings::isNumberType(variable.type) &&
        variable.dimensions == std::vector<std::string>{variable.name} &&
        variable.shape.front() <= static_cast<std::size_t>(co2dta::NA)) {
      std::vector<double> values(variable.shape.front());
      if (const int status = nc_get_var_double(ncid, varid, values.data()); status != NC_NOERR) {
        throw NetcdfError("the values of the coordinate variable " + variable.name +
                          " cannot be read, the file is cut short or damaged (" + nc_strerror(status) + ")");
      }
      variable.coordinateValues = std::move(values);
    }
  }
  return described;
}

// Checks every variable the tables need, then reads them all into the set; what is wrong, none when all fit.
std::vector<std::string> readVariables(int ncid, co2dta::Co2TableSet& set) {
  std::vector<std::string> errors = co2dta::findings::datasetProblems(describeVariables(ncid));
  if (!errors.empty()) {
    return errors;
  }
  for (const co2dta::findings::TableVariable& variable : co2dta::findings::tableVariables()) {
    int varid = 0;
    check(nc_inq_varid(ncid, variable.name.c_str(), &varid), "finding the variable " + variable.name);
    std::vector<float> values(variable.size());
    const int status = nc_get_var_float(ncid, varid, values.data());
    if (status != NC_NOERR) {
      errors.push_back("the values of " + variable.name + " cannot be read, the file is cut short or damaged (" +
                       nc_strerror(status) + ")");
      continue;
    }
    std::size_t at = 0;
    for (const TableInfo& table : variable.tables) {
      const std::span<float> storage = co2dta::tableValues(set, table);
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), storage.size(), storage.begin());
      at += storage.size();
    }
  }
  return errors;
}

// Reads the tables from the file's image; what is wrong with it, none when the set is complete.
std::vector<std::string> readImage(const std::filesystem::path& file, std::vector<char>& image,
                                   co2dta::Co2TableSet& set) {
  if (!classicHeaderFits(image)) {
    return {
        "not a NetCDF file that can be read, or cut short (its header claims more bytes than the file holds, "
        "or names what the format does not have)"};
  }
  int ncid = 0;
  const int opened = nc_open_mem(file.c_str(), NC_NOWRITE, image.size(), image.data(), &ncid);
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

// What the child that read a file hands back: the problems, each its length
// and its bytes after their count, then the set's bytes.
std::string packed(const std::vector<std::string>& problems, const co2dta::Co2TableSet& set) {
  std::string bytes;
  const auto putCount = [&](std::uint32_t count) { bytes.append(reinterpret_cast<const char*>(&count), sizeof count); };
  putCount(static_cast<std::uint32_t>(problems.size()));
  for (const std::string& problem : problems) {
    putCount(static_cast<std::uint32_t>(problem.size()));
    bytes += problem;
  }
  bytes.append(reinterpret_cast<const char*>(&set), sizeof set);
  return bytes;
}

std::vector<std::string> unpacked(std::string_view bytes, co2dta::Co2TableSet& set) {
  const auto fail = [] {
    return NetcdfLibraryFailure("the process that read the NetCDF file handed back garbled data");
  };
  const auto takeCount = [&] {
    std::uint32_t count = 0;
    if (bytes.size() < sizeof count) {
      throw fail();
    }
    std::memcpy(&count, bytes.data(), sizeof count);
    bytes.remove_prefix(sizeof count);
    return count;
  };
  std::vector<std::string> problems(takeCount());
  for (std::string& problem : problems) {
    const std::uint32_t length = takeCount();
    if (bytes.size() < length) {
      throw fail();
    }
    problem = bytes.substr(0, length);
    bytes.remove_prefix(length);
  }
  if (bytes.size() != sizeof set) {
    throw fail();
  }
  std::memcpy(&set, bytes.data(), sizeof set);
  return problems;
}

}  // namespace

std::vector<char> netcdfTablesImage(const co2dta::Co2TableSet& set,
                                    const co2dta::findings::NetcdfProvenance& provenance) {
  int ncid = 0;
  check(nc_create_mem("tables.nc", NC_NETCDF4 | NC_CLASSIC_MODEL, 0, &ncid), "creating the file");
  Dataset dataset(ncid);
  for (const co2dta::findings::Attribute& attribute : globalAttributes(provenance)) {
    putText(ncid, NC_GLOBAL, attribute.name.c_str(), attribute.text);
  }
  std::map<std::string_view, int> dimensionIds;
  std::vector<std::pair<int, std::vector<int>>> coordinates;
  for (const co2dta::findings::Dimension& dimension : co2dta::findings::dimensions()) {
    const std::string name(dimension.name);
    int id = 0;
    check(nc_def_dim(ncid, name.c_str(), static_cast<std::size_t>(dimension.length), &id),
          "defining the dimension " + name);
    dimensionIds[dimension.name] = id;
    int varid = 0;
    check(nc_def_var(ncid, name.c_str(), NC_INT, 1, &id, &varid), "defining the coordinate variable " + name);
    for (const co2dta::findings::Attribute& attribute : coordinateAttributes(dimension)) {
      putText(ncid, varid, attribute.name.c_str(), attribute.text);
    }
    std::vector<int> values(static_cast<std::size_t>(dimension.length));
    std::iota(values.begin(), values.end(), 1);
    coordinates.emplace_back(varid, std::move(values));
  }
  const std::vector<co2dta::findings::TableVariable> layout = co2dta::findings::tableVariables();
  std::vector<int> varids;
  for (const co2dta::findings::TableVariable& variable : layout) {
    std::vector<int> ids;
    for (const std::string_view name : variable.dimensions) {
      ids.push_back(dimensionIds.at(name));
    }
    int varid = 0;
    check(nc_def_var(ncid, variable.name.c_str(), NC_FLOAT, static_cast<int>(ids.size()), ids.data(), &varid),
          "defining the variable " + variable.name);
    check(nc_def_var_fill(ncid, varid, NC_NOFILL, nullptr), "defining the variable " + variable.name);
    const std::optional<float> fill = co2dta::findings::fillValueFor(gather(set, variable));
    if (fill) {
      check(nc_put_att_float(ncid, varid, "_FillValue", NC_FLOAT, 1, &*fill),
            "writing the _FillValue of " + variable.name);
    }
    for (const co2dta::findings::Attribute& attribute : variableAttributes(variable, fill.has_value())) {
      putText(ncid, varid, attribute.name.c_str(), attribute.text);
    }
    varids.push_back(varid);
  }
  check(nc_enddef(ncid), "ending the definitions");
  for (const auto& [varid, values] : coordinates) {
    check(nc_put_var_int(ncid, varid, values.data()), "writing a coordinate variable");
  }
  for (std::size_t v = 0; v < layout.size(); ++v) {
    const std::vector<float> values = co2dta::findings::gather(set, layout[v]);
    check(nc_put_var_float(ncid, varids[v], values.data()), "writing the values of " + layout[v].name);
  }
  return dataset.closeImage();
}

std::vector<std::string> readNetcdfTables(const std::filesystem::path& file, co2dta::Co2TableSet& set,
                                          std::chrono::milliseconds limit) {
  // Read through memory: a classic file cut short inside its data reads from
  // a file as zeros, from memory as an error.
  std::optional<std::vector<char>> image = readWhole(file);
  if (!image) {
    return {"cannot read the file"};
  }
  if (!std::string_view(image->data(), image->size()).starts_with(HDF5_SIGNATURE)) {
    return readImage(file, *image, set);
  }
  const ChildEnd end = runInChild([&] { return packed(readImage(file, *image, set), set); }, limit);
  if (end.how == ChildEnd::How::NOT_STARTED) {
    throw NetcdfLibraryFailure("cannot read " + shownName(file.string()) + ": no process to read it in can be made (" +
                               std::strerror(end.error) + ")");
  }
  if (end.how != ChildEnd::How::HANDED_BACK) {
    throw NetcdfLibraryFailure("the NetCDF library failed reading " + shownName(file.string()) + ": " + end.said());
  }
  return unpacked(end.bytes, set);
}

}  // namespace co2tool
