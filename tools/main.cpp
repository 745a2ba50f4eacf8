// co2dat: the companion tool for people who make and check co2.dat files.
// It reads and writes through recfile and loads through the utility's own
// loader, so what it says is what le_escreve_co2 will do.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/command.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace {

using co2dat::status::TROUBLE;

// The first line of a parse error, without CLI11's hint to run --help.
std::string oneLine(const std::string& message) {
  const auto end = message.find('\n');
  return end == std::string::npos ? message : message.substr(0, end);
}

int run(int argc, char** argv) {
  co2dat::ignoreBrokenPipeSignal();
  co2dat::StandardOutputBuffer outputBuffer;
  std::ostream out(&outputBuffer);
  co2dat::CommandRun command{out, std::cerr, std::cin};

  CLI::App app(
      "co2dat: see inside co2.dat files, find out why one fails, and make new ones.\n"
      "Every command loads or reads through the same code as le_escreve_co2.",
      "co2dat");
  app.require_subcommand(1);
  app.set_version_flag("--version", "co2dat " CO2DTA_VERSION);
  app.footer(
      "\nExample:\n  co2dat check co2.dat\n  co2dat dump co2.dat --table TabC[3]\n"
      "See 'co2dat COMMAND --help' for each command; exit status 2 for bad usage.\n");
  for (const co2dat::AddCommand add : co2dat::COMMANDS) {
    add(app, command);
  }

  // A word where the command belongs that names none: CLI11 would take it for
  // a stray argument and only say that a command is missing.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->check_name(argv[1]); })) {
    std::cerr << "co2dat: unknown command '" << argv[1] << "' (see co2dat --help)\n";
    return TROUBLE;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, out, std::cerr);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, out, std::cerr);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, out, std::cerr);
  } catch (const CLI::ParseError& error) {
    std::cerr << "co2dat: " << oneLine(error.what()) << " (see co2dat --help)\n";
    return TROUBLE;
  }

  out.flush();
  if (outputBuffer.error() != 0) {
    std::cerr << "co2dat: cannot write standard output: " << std::strerror(outputBuffer.error()) << '\n';
    return command.status == 0 ? 1 : command.status;
  }
  return command.status;
}

}  // namespace

// Whatever escapes a command (memory exhausted, a failing library call) is
// still an answer: one line and a status, never an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "co2dat: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "co2dat: unexpected failure\n";
  }
  return 1;
}
