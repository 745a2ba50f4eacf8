// Runs the built co2dat as a separate program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace co2dattest {

// Options that run a program in the directory, with the input on its standard input.
inline testsupport::ProcessOptions inDirectory(const std::filesystem::path& directory, std::string input = {}) {
  testsupport::ProcessOptions options;
  options.workingDirectory = directory;
  options.input = std::move(input);
  return options;
}

// Runs the built co2dat with the arguments.
inline testsupport::ProcessResult co2dat(const std::vector<std::string>& args,
                                         const testsupport::ProcessOptions& options = {},
                                         const testsupport::ProcessStreams& streams = {}) {
  std::vector<std::string> argv{testsupport::builtProgram("co2dat").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv, options, streams);
}

}  // namespace co2dattest
