// The tables as one NetCDF file, and back: the dataset of table_dataset.h,
// each kind of table one 32-bit float variable, each dimension with its
// coordinate variable.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "findings/table_dataset.h"
#include "tables/co2dta.h"
#include "tools/render/netcdf_signature.h"

namespace co2tool {

// A NetCDF library call that failed, in the library's own words.
class NetcdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a NetCDF-4 classic-model file holding every table of the set
// bit for bit. The library makes it in memory: the file itself is written as
// every output is, and a failed write (EFBIG, ENOSPC) never reaches the
// library, whose clean-up after a failed close of a file on disk walks freed
// objects and crashes. Throws NetcdfError.
std::vector<char> netcdfTablesImage(const co2dta::Co2TableSet& set,
                                    const co2dta::findings::NetcdfProvenance& provenance);

// Reads every table of the set from the NetCDF file, with or without its
// coordinate variables (checked where they are). Returns what is wrong with
// the file, one message each, none when the set is complete.
std::vector<std::string> readNetcdfTables(const std::filesystem::path& file, co2dta::Co2TableSet& set);

}  // namespace co2tool
