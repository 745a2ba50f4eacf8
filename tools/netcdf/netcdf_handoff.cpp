// co2dat's side of the commands that need NetCDF: the process becomes the
// NetCDF helper program, so that co2dat itself binds no NetCDF or HDF5 library.
//
// The helper is co2dat built with the NetCDF code in it: the same main, the
// same commands. co2dat parses the command line and, once it knows that the
// command needs NetCDF (its registration's needsNetcdf, tools/commands/commands.h)
// and before any of its steps, executes the helper with
// the very same arguments and environment in the same process. The helper
// then runs the whole command as co2dat did when it held that code, so the
// messages, output, files made, exit statuses and what a signal does are
// those of one program: nothing is copied between co2dat and the helper, and
// there is no protocol between them to keep in step. A module opened
// in-process would instead bring a second C++ runtime beside co2dat's static one.
//
// The helper has one child of its own since the HDF5 library was found to
// fault, and to loop without end, on some damaged NetCDF-4 files: write reads
// such a file in a child process of the helper that hands the tables back
// over a pipe (tools/shared/child_process.h), so that a crash or a hang
// inside the library is one line and status 2 instead of the helper's own
// death. The helper waits for that child at most 10 s and kills it then; the
// child dies with the helper whatever signal ends it. Signals to co2dat need
// no passing on still: the helper is co2dat's process.
//
// The helper is looked for only where this package puts it, relative to the
// running executable as the kernel names it (/proc/self/exe, links resolved):
// never through PATH, the current directory or the environment, so whoever
// can change which helper runs could as well have changed co2dat.
#include "tools/netcdf/netcdf_handoff.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/shared/text.h"

namespace co2tool {
namespace {

// From the directory of co2dat to the helper: beside it in the build tree as
// in the installed tree (bin/ and libexec/co2dta/).
constexpr std::string_view HELPER = CO2DAT_NETCDF_HELPER;

// The arguments co2dat was started with, as the kernel keeps them.
std::vector<std::string> commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  return arguments;
}

// Executes the helper in this process; returns the reason it cannot be.
int executeHelper(const std::filesystem::path& helper) {
  std::vector<std::string> arguments = commandLine();
  if (arguments.empty()) {
    return EIO;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  ::execv(helper.c_str(), argv.data());
  return errno;
}

}  // namespace

int runNetcdfHelper(std::string_view command, CommandRun& run) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path helper = (self.parent_path() / HELPER).lexically_normal();
  run.out.flush();
  const int failure = error ? error.value() : executeHelper(helper);
  run.err << "co2dat " << command << ": cannot run co2dat's NetCDF helper " << shownName(helper.string()) << ": "
          << std::strerror(failure) << '\n';
  return status::TROUBLE;
}

}  // namespace co2tool
