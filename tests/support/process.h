// Runs a program as a separate process and collects what it leaves behind.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path workingDirectory;
  // Variables to set (a value) or remove (nullopt) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::string input;  // written to its standard input, which is then closed
};

// Standard input and output elsewhere than the pipes runProcess makes.
struct ProcessStreams {
  // Standard input from this file instead of ProcessOptions::input, when given.
  std::filesystem::path inputFile;
  // Standard output into this file (opened for writing, as /dev/full), when given.
  std::filesystem::path outputFile;
  // Standard output a pipe whose reader has gone before the program starts.
  bool outputReaderGone = false;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         const ProcessStreams& streams = {});

// The path of a program of this build (le_escreve_co2, co2dat, ...).
std::filesystem::path builtProgram(const std::string& name);

}  // namespace testsupport
