// What the fuzz targets of co2dat's commands share: a command line run
// in-process, as the program parses it, and a check that a picture is
// well-formed XML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct CommandResult {
  int status = 0;
  std::string out;
  std::string err;
  bool refusedByParser = false;  // the command line itself was refused, before the command ran
};

// Runs co2dat with the arguments (the command first), its standard input
// empty; a usage error ends it with status 2, as the program does.
CommandResult runCo2dat(const std::vector<std::string>& args);

// What makes the text not well-formed XML, or not an <svg> document; empty
// when it is one.
std::string xmlProblem(std::string_view text);

}  // namespace fuzzing
