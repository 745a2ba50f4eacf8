// The two commands of co2dat that read or write NetCDF, the only code of the
// tool that needs the NetCDF library (and HDF5 behind it, some 40 shared
// libraries that would cost every command ten times its own start-up).
//
// Two definitions, one per program: co2dat's own (netcdf_handoff.cpp) runs
// the NetCDF helper program in its place, which is co2dat built with the
// definitions of netcdf_commands.cpp; co2dat_core, which the helper, the tests
// and the fuzzers link, has those too and runs them in-process.
#pragma once

#include <string>

#include "tools/shared/command.h"
#include "tools/shared/output_file.h"

namespace co2tool {

struct ExportOptions {
  std::string file;
  OutputOptions output;
  std::string framing = "native";
};

// co2dat export, from its first step: loads the file and writes every table to one NetCDF file.
int exportCommand(const ExportOptions& options, CommandRun& run);

// co2dat write of a file that looksLikeNetcdf, from its first step: the
// tables are read from the NetCDF file (a NetCDF-4 one in a child process),
// then the output is opened and written.
int writeFromNetcdfCommand(const std::string& netcdfName, const OutputOptions& output, CommandRun& run);

}  // namespace co2tool
