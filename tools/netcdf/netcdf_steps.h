// The steps of co2dat's commands that read or write NetCDF, the only code of
// the tool that needs the NetCDF library (and HDF5 behind it, some 40 shared
// libraries that would cost every command ten times its own start-up).
//
// They are defined once (tools/netcdf/netcdf_commands.cpp, NETCDF_STEPS) in
// co2dat_core, which co2dat's NetCDF helper program, the tests and the
// fuzzers link; a command reaches them through CommandRun::netcdf. co2dat
// itself links none: a command whose registration says it needs them
// (Command::needsNetcdf, tools/commands/commands.h) is handed to the helper
// once parsed, before its action (tools/netcdf/netcdf_handoff.h).
#pragma once

#include <stdexcept>
#include <string>

#include "tools/shared/command.h"
#include "tools/shared/output_file.h"

namespace co2tool {

struct ExportOptions {
  std::string file;
  OutputOptions output;
  std::string framing = "native";
};

struct NetcdfSteps {
  // co2dat export, from its first step: loads the file and writes every table to one NetCDF file.
  int (*exportTables)(const ExportOptions& options, CommandRun& run);
  // co2dat write of a file that looksLikeNetcdf, from its first step: the
  // tables are read from the NetCDF file (a NetCDF-4 one in a child process),
  // then the output is opened and written.
  int (*writeFromNetcdf)(const std::string& netcdfName, const OutputOptions& output, CommandRun& run);
};

// The run's NetCDF steps; a failure (std::logic_error) in a program without
// them, which must have handed the command to its helper.
inline const NetcdfSteps& netcdfSteps(const CommandRun& run) {
  if (run.netcdf == nullptr) {
    throw std::logic_error("a NetCDF step in a program without them");
  }
  return *run.netcdf;
}

}  // namespace co2tool
