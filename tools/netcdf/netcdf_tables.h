// The tables as one NetCDF file, and back: the dataset of table_dataset.h,
// each kind of table one 32-bit float variable, each dimension with its
// coordinate variable.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "findings/table_dataset.h"
#include "tools/netcdf/netcdf_signature.h"

namespace co2tool {

// A NetCDF library call that failed, in the library's own words.
class NetcdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The NetCDF library (or HDF5 beneath it) ended or hung while reading a file:
// what() is the whole line, "the NetCDF library failed reading FILE: it ended
// with SIGSEGV".
class NetcdfLibraryFailure : public NetcdfError {
 public:
  using NetcdfError::NetcdfError;
};

// How long the library may take to read a file of the tables, some 50 KB:
// a few milliseconds are enough.
inline constexpr std::chrono::milliseconds NETCDF_READ_LIMIT{10'000};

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
//
// A NetCDF-4 file is read in a child process, within the limit: on some
// damaged files the HDF5 library faults (an overlapping copy in its global
// heap reader) or loops without end, which only the child then suffers.
// Throws NetcdfLibraryFailure when it does not hand the tables back.
std::vector<std::string> readNetcdfTables(const std::filesystem::path& file, co2dta::Co2TableSet& set,
                                          std::chrono::milliseconds limit = NETCDF_READ_LIMIT);

}  // namespace co2tool
