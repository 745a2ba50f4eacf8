/*
 * Looks up a command by its exact name in COMMANDS and attaches a chosen one to a CLI11 app.
 */
#include "tools/commands/commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>

namespace co2tool {

const Command* findCommand(std::string_view name) {
  const auto* found =
      std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const Command& command) { return command.name == name; });
  return found == COMMANDS.end() ? nullptr : found;
}

// run must outlive the parsing of app, as callbacks such as convert's keep a reference to it.
CLI::App* addCommand(CLI::App& app, const Command& command, CommandRun& run) {
  CLI::App* subcommand = app.add_subcommand(std::string(command.name), std::string(command.help));
  command.build(*subcommand, run);
  return subcommand;
}

}  // namespace co2tool
