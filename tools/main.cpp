// co2dat: the companion tool for people who make and check co2.dat files.
// It reads and writes through recfile and loads through the utility's own
// loader, so what it says is what le_escreve_co2 will do.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/shared/command.h"
#include "tools/shared/output.h"
#include "tools/shared/output_file.h"
#include "tools/shared/text.h"

// co2dat's main and its NetCDF helper program's (handOverForNetcdf below).
#ifdef CO2DAT_NETCDF_HELPER
#include "tools/netcdf/netcdf_handoff.h"
#else
#include "tools/netcdf/netcdf_commands.h"
#endif

namespace {

using co2tool::status::TROUBLE;

#ifdef CO2DAT_NETCDF_HELPER
// co2dat has no NetCDF steps: once the command line is parsed and before the
// command's action, a command that needs them becomes the helper (or ends
// with its status when the helper cannot run).
constexpr const co2tool::NetcdfSteps* PROGRAM_STEPS = nullptr;

void handOverForNetcdf(CLI::App& app, const co2tool::Command& entry, const CLI::App& command,
                       co2tool::CommandRun& run) {
  if (entry.needsNetcdf == nullptr) {
    return;
  }
  app.parse_complete_callback([&entry, &command, &run] {
    if (entry.needsNetcdf(command)) {
      throw CLI::RuntimeError(co2tool::runNetcdfHelper(entry.name, run));
    }
  });
}
#else
// The helper runs the NetCDF steps itself.
constexpr const co2tool::NetcdfSteps* PROGRAM_STEPS = &co2tool::NETCDF_STEPS;

void handOverForNetcdf(CLI::App& /*app*/, const co2tool::Command& /*entry*/, const CLI::App& /*command*/,
                       co2tool::CommandRun& /*run*/) {}
#endif

// The first line of a parse error, without CLI11's hint to run --help.
std::string oneLine(const std::string& message) {
  const auto end = message.find('\n');
  return end == std::string::npos ? message : message.substr(0, end);
}

bool isHelpOrVersion(std::string_view word) { return word == "-h" || word == "--help" || word == "--version"; }

// The long option names a command (or the program) knows, with their dashes.
std::vector<std::string> optionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
  }
  return names;
}

// A mistyped option, "--jsno" or "--jsno=x", and the options it may have meant.
std::string unknownOption(std::string_view word, const CLI::App& app) {
  const std::string_view name = word.substr(0, word.find('='));
  return "unknown option " + co2tool::shownName(word) +
         (name.size() > 2 && name.starts_with("--") ? co2tool::didYouMean(name, optionNames(app)) : "");
}

// A number that CLI11's message holds after the text.
std::size_t countAfter(std::string_view message, std::string_view text) {
  const std::size_t at = message.find(text);
  return at == std::string_view::npos
             ? 0
             : std::strtoull(std::string(message.substr(at + text.size())).c_str(), nullptr, 10);
}

// What an option is for, as its --help says it, starting in lower case.
std::string purpose(const CLI::Option* option) {
  std::string text = option != nullptr ? option->get_description() : std::string();
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// CLI11's message of a value that is not one of a set ("SUBJECT: VALUE not in
// {a,b,c}REST") in the tool's words, with the nearest names; empty when it is another.
std::string notInSet(const std::string& subject, std::string_view complaint) {
  const std::size_t notIn = complaint.find(" not in {");
  const std::size_t close = complaint.find('}', notIn);
  if (notIn == std::string_view::npos || close == std::string_view::npos) {
    return {};
  }
  const std::string_view value = complaint.substr(0, notIn);
  std::vector<std::string> names;
  std::string list;
  for (std::string_view set = complaint.substr(notIn + 9, close - notIn - 9); !set.empty();) {
    const std::size_t comma = std::min(set.find(','), set.size());
    names.emplace_back(set.substr(0, comma));
    set.remove_prefix(std::min(comma + 1, set.size()));
  }
  // The framings' validator goes on with " nor" what else it takes.
  std::string_view rest = complaint.substr(close + 1);
  const bool more = rest.starts_with(" nor ");
  for (std::size_t n = 0; n < names.size(); ++n) {
    list += (n == 0 ? "" : n + 1 == names.size() && !more ? " or " : ", ") + names[n];
  }
  if (more) {
    list += " or " + co2tool::escaped(rest.substr(5));
  }
  return subject + " takes " + list + ", not " + co2tool::shown(value) + co2tool::didYouMean(value, names);
}

// CLI11's message of an option given the wrong number of values, or of too
// many or too few arguments, in the tool's words; empty when it is another.
std::string wrongCount(const std::string& subject, std::string_view complaint, const CLI::App* command) {
  const CLI::Option* option = command != nullptr ? command->get_option_no_throw(subject) : nullptr;
  const bool tooMany = complaint.starts_with("At Most ");
  if (!tooMany && !complaint.starts_with("At least ") && !complaint.ends_with(" missing")) {
    return {};
  }
  if (option != nullptr && option->get_positional() && subject == "GIT") {
    // diff's arguments after A and B are git's.
    return "compares two files, A and B, not " + std::to_string(countAfter(complaint, "received ") + 2) +
           " (as git's external diff driver it takes 7 or 9 arguments)";
  }
  if (tooMany) {
    const std::size_t given = countAfter(complaint, "received ");
    return subject + " is given " + std::to_string(given) + " times; give it once";
  }
  if (complaint.starts_with("At least ")) {
    return subject + " takes at least " + std::to_string(countAfter(complaint, "At least ")) + " values, not " +
           std::to_string(countAfter(complaint, "received "));
  }
  const std::string what = purpose(option);
  return subject + " needs a value" + (what.empty() ? "" : " (" + what + ")");
}

// What a parse error says, in the words of a person: an unknown option by
// name, a stray argument quoted, a value not one of those allowed with the
// nearest, an option without its value or given twice.
std::string usageMessage(const CLI::ParseError& error, CLI::App& app, CLI::App* command) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = command != nullptr ? command->remaining() : std::vector<std::string>{};
    const std::vector<std::string> atTop = app.remaining();
    extras.insert(extras.end(), atTop.begin(), atTop.end());
    if (!extras.empty()) {
      const std::string& first = extras.front();
      return first.size() > 1 && first[0] == '-' ? unknownOption(first, command != nullptr ? *command : app)
                                                 : "unexpected argument " + co2tool::shown(first);
    }
  }
  const std::string message = oneLine(error.what());
  if (const std::size_t colon = message.find(": "); colon != std::string::npos) {
    const std::string subject = message.substr(0, colon);
    const std::string_view complaint = std::string_view(message).substr(colon + 2);
    std::string words = dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr
                            ? wrongCount(subject, complaint, command)
                            : notInSet(subject, complaint);
    if (!words.empty()) {
      return words;
    }
  }
  return co2tool::escaped(message);
}

int parseAndRun(CLI::App& app, int argc, char** argv, co2tool::CommandRun& run) {
  std::string names;
  std::vector<std::string> commandNames;
  for (std::size_t c = 0; c < co2tool::COMMANDS.size(); ++c) {
    const std::string name(co2tool::COMMANDS[c].name);
    names += (c == 0 ? "" : c + 1 == co2tool::COMMANDS.size() ? " or " : ", ") + name;
    commandNames.push_back(name);
  }
  if (argc < 2) {
    run.err << "co2dat: a command is required: " << names << " (see co2dat --help)\n";
    return TROUBLE;
  }
  // "co2dat help COMMAND" is "co2dat COMMAND --help", and "co2dat help" is "co2dat --help".
  std::vector<const char*> args(argv, argv + argc);
  const bool help = args[1] == std::string_view("help");
  const bool helpFor = help && argc >= 3 && !isHelpOrVersion(args[2]);
  const std::string where = helpFor ? "co2dat help" : "co2dat";
  if (help) {
    if (argc > 3) {
      run.err << "co2dat help: unexpected argument " << co2tool::shown(args[3]) << " (see co2dat --help)\n";
      return TROUBLE;
    }
    args = helpFor ? std::vector<const char*>{argv[0], argv[2], "--help"} : std::vector<const char*>{argv[0], "--help"};
  }
  const std::string_view first = args[1];
  const co2tool::Command* entry = co2tool::findCommand(first);
  // A word where the command belongs that names none: CLI11 would take it for
  // a stray argument and only say that a command is missing.
  if (entry == nullptr && (helpFor || (!first.empty() && first[0] != '-'))) {
    const std::string nearest = co2tool::didYouMean(first, commandNames);
    run.err << where << ": unknown command " << co2tool::shown(first)
            << (nearest.empty() ? " (" + names + "; see co2dat --help)\n" : nearest + " (see co2dat --help)\n");
    return TROUBLE;
  }
  if (entry == nullptr && !isHelpOrVersion(first)) {
    run.err << "co2dat: " << unknownOption(first, app) << " (see co2dat --help)\n";
    return TROUBLE;
  }
  // Only the command that is run is built, options and all. Alone, --help
  // lists the commands by name and line (the completion asks it at every
  // command it completes) and --version needs none; what follows either may
  // name a command, whose help is then shown, so all are built.
  CLI::App* command = nullptr;
  if (entry != nullptr) {
    command = co2tool::addCommand(app, *entry, run);
    handOverForNetcdf(app, *entry, *command, run);
  } else if (args.size() > 2) {
    for (const co2tool::Command& each : co2tool::COMMANDS) {
      co2tool::addCommand(app, each, run);
    }
  } else if (first != "--version") {
    for (const co2tool::Command& each : co2tool::COMMANDS) {
      app.add_subcommand(std::string(each.name), std::string(each.help));
    }
  }
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, run.out, run.err);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, run.out, run.err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, run.out, run.err);
  } catch (const CLI::RuntimeError& handedOver) {
    return handedOver.get_exit_code();
  } catch (const CLI::ParseError& error) {
    const std::string where = command != nullptr ? "co2dat " + command->get_name() : "co2dat";
    run.err << where << ": " << usageMessage(error, app, command) << " (see " << where << " --help)\n";
    return TROUBLE;
  }
  return run.status;
}

int run(int argc, char** argv) {
  co2tool::setUpSignals();
  co2tool::StandardOutputBuffer outputBuffer;
  std::ostream out(&outputBuffer);
  co2tool::CommandRun command{out, std::cerr, std::cin, co2tool::status::OK, PROGRAM_STEPS};
  outputBuffer.endOnClosedPipeWith(&command.status);

  CLI::App app(
      "co2dat: see inside co2.dat files, find out why one fails, and make new ones.\n"
      "Every command loads or reads through the same code as le_escreve_co2.",
      "co2dat");
  app.require_subcommand(1);
  app.set_version_flag("--version", "co2dat " CO2DTA_VERSION);
  app.footer(
      "\nExample:\n  co2dat check co2.dat\n  co2dat dump co2.dat --table 'TabC[3]'\n"
      "See 'co2dat help COMMAND' (or 'co2dat COMMAND --help') for each command;\n"
      "exit status 2 for bad usage and for an output that cannot be written.\n");
  const int status = parseAndRun(app, argc, argv, command);
  // Whatever the command answered, an answer that did not reach standard
  // output is no answer.
  out.flush();
  if (outputBuffer.error() != 0) {
    std::cerr << "co2dat: cannot write standard output: " << co2tool::writeErrorText(outputBuffer.error()) << '\n';
    return TROUBLE;
  }
  return status;
}

}  // namespace

// Whatever escapes a command (memory exhausted, a failing library call) is
// still an answer: one line and status 2, never an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "co2dat: " << co2tool::escaped(error.what()) << '\n';
  } catch (...) {
    std::cerr << "co2dat: unexpected failure\n";
  }
  return TROUBLE;
}
