// What the fuzz targets of co2dat's commands share: a command line run
// in-process, as the program parses it, a check that a picture is
// well-formed XML, and one that a page is well-formed HTML.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <span>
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

// Whether the text is messages of the command: lines that each name it
// ("co2dat diff: ..."), or indented under one that does.
bool messagesOf(std::string_view text, std::string_view command);

// Whether the command refused one of the files as of another kind than
// records (a NetCDF file, say) before any reading: status 2, and messages of
// the command that say it is not a record file.
bool refusedAsAnotherKind(const CommandResult& result, std::string_view command,
                          std::initializer_list<std::span<const std::byte>> files);

// What makes the text not well-formed XML, or not an <svg> document; empty
// when it is one.
std::string xmlProblem(std::string_view text);

// What makes the text not a well-formed HTML page as co2dat writes one: a
// doctype, then one html element whose tags all close in order (but for
// the void elements), every attribute quoted, every & in text or an
// attribute an entity, no < that does not begin a tag, and all of it UTF-8;
// empty when it is one. The contents of its <script type="application/json">
// elements go into scripts by their id.
std::string htmlProblem(std::string_view text, std::map<std::string, std::string>& scripts);

// The input of a target that compares two files: a byte of flags, a
// little-endian 32-bit length whose top bit asks for --framing auto and
// whose rest is A's size, then A's bytes and B's. Too short an input is
// both files at once, its flags zero.
struct TwoFiles {
  unsigned flags = 0;
  bool detecting = false;
  std::span<const std::byte> a;
  std::span<const std::byte> b;
};
TwoFiles splitTwoFiles(std::span<const std::byte> bytes);

}  // namespace fuzzing
