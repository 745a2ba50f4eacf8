// co2dat's hand-over of a command that needs NetCDF to its NetCDF helper
// program (tools/netcdf/netcdf_handoff.cpp says how and why), linked in co2dat alone.
#pragma once

#include <string_view>

#include "tools/shared/command.h"

namespace co2tool {

// Runs the helper in co2dat's place, with co2dat's very arguments; returns
// only when it cannot, with one line on run.err and status 2.
int runNetcdfHelper(std::string_view command, CommandRun& run);

}  // namespace co2tool
