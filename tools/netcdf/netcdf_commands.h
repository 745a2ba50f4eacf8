// The NetCDF steps of export and write (tools/netcdf/netcdf_steps.h), done in
// the process that runs them: co2dat's NetCDF helper program, and the tests
// and fuzzers that run commands in-process, give them to CommandRun::netcdf.
#pragma once

#include "tools/netcdf/netcdf_steps.h"

namespace co2tool {

extern const NetcdfSteps NETCDF_STEPS;

}  // namespace co2tool
