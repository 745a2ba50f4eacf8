// What every co2dat command shares: its exit statuses, the streams it works
// on, and the way it registers itself with the command line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "findings/names.h"

// CLI11's types, named only: a file that includes <CLI/CLI.hpp> constructs
// a dozen of CLI11's validators at every start, so only those that build options do.
namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's own
class App;
class Option;
class Validator;
}  // namespace CLI

namespace co2tool {

struct NetcdfSteps;

// The exit statuses of every command.
namespace status {
inline constexpr int OK = 0;             // done; the file loads; no differences
inline constexpr int NO = 1;             // will not load, differs, bad input text, a failed write
inline constexpr int TROUBLE = 2;        // bad usage, or a file that cannot be opened or read
inline constexpr int LOAD_FAILED = 127;  // the utility's own status after its fatal report
}  // namespace status

// The streams a command works on, the status it ends with, and the NetCDF
// steps where the program has them (tools/netcdf/netcdf_steps.h).
struct CommandRun {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  int status = status::OK;
  const NetcdfSteps* netcdf = nullptr;
};

// The footer of a command's --help: an example, and what its statuses mean.
std::string helpFooter(const std::string& example, const std::string& statuses);

using co2dta::findings::didYouMean;
using co2dta::findings::nearestNames;

}  // namespace co2tool
