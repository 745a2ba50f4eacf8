/*
 * Runs co2dat commands inside the fuzzing process and checks text as an SVG document. For a run,
 * string streams stand in for the standard ones, a fresh parser gets every command, and the status
 * left in the shared run is read once parsing has carried the command out. The XML check is
 * independent of that: expat calls two handlers that keep depth and root in one XmlState, and the
 * first problem found becomes the returned message.
 */
#include "tests/fuzz/fuzz_command.h"

#include <expat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <sstream>

#include "tools/commands/commands.h"
#include "tools/shared/command.h"

namespace fuzzing {

CommandResult runCo2dat(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  co2tool::CommandRun run{out, err, in};
  CLI::App app("co2dat", "co2dat");
  app.require_subcommand(1);
  for (const co2tool::AddCommand add : co2tool::COMMANDS) {
    add(app, run);
  }
  // CLI11 takes a vector of arguments last one first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  CommandResult result;
  try {
    app.parse(reversed);
    result.status = run.status;
  } catch (const CLI::ParseError& error) {
    err << error.what() << '\n';
    result.status = co2tool::status::TROUBLE;
    result.refusedByParser = true;
  }
  result.out = out.str();
  result.err = err.str();
  return result;
}

namespace {

struct XmlState {
  int depth = 0;
  bool rootIsSvg = false;
};

void startElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* state = static_cast<XmlState*>(data);
  if (state->depth++ == 0) {
    // Expat hands over a namespaced name as the namespace, a blank and the local name, so svg is
    // accepted in any namespace or in none.
    state->rootIsSvg = std::string_view(name) == "svg" || std::string_view(name).ends_with(" svg");
  }
}

void endElement(void* data, const XML_Char* /*name*/) { --static_cast<XmlState*>(data)->depth; }

}  // namespace

std::string xmlProblem(std::string_view text) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, ' '),
                                                                            &XML_ParserFree);
  XmlState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), startElement, endElement);
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::string("not well-formed XML at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
           XML_ErrorString(XML_GetErrorCode(parser.get()));
  }
  if (!state.rootIsSvg) {
    return "the document is not an svg element";
  }
  return {};
}

}  // namespace fuzzing
