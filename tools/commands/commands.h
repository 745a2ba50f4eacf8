// Every command of co2dat, in the order --help lists them: its name, its line
// in --help, what builds its options and action, and whether it needs the
// NetCDF library. Each lives in a file of its own, with its options and its
// action; adding one is that file, its entry here and its name in
// CMakeLists.txt.
//
// A command's options are built only when it is the one run: co2dat's --help
// lists the commands from the names and lines here, and a start that built
// every command's options would cost five times the work of checking a file.
#pragma once

#include <array>
#include <string_view>

#include "tools/shared/command.h"

namespace co2tool {

struct Command {
  std::string_view name;
  std::string_view help;
  // Adds the command's options and its action to its (sub)command.
  void (*build)(CLI::App& command, CommandRun& run);
  // Whether the command, as parsed, runs NetCDF steps (CommandRun::netcdf);
  // none when it never does. co2dat, which does not link them, hands such a
  // command to its NetCDF helper program before its action.
  bool (*needsNetcdf)(const CLI::App& parsed) = nullptr;
};

void buildRecordsCommand(CLI::App& command, CommandRun& run);
void buildCheckCommand(CLI::App& command, CommandRun& run);
void buildDumpCommand(CLI::App& command, CommandRun& run);
void buildWriteCommand(CLI::App& command, CommandRun& run);
void buildPlotCommand(CLI::App& command, CommandRun& run);
void buildDiffCommand(CLI::App& command, CommandRun& run);
void buildExportCommand(CLI::App& command, CommandRun& run);
void buildConvertCommand(CLI::App& command, CommandRun& run);
void buildRefsCommand(CLI::App& command, CommandRun& run);
void buildReportCommand(CLI::App& command, CommandRun& run);
void buildManifestCommand(CLI::App& command, CommandRun& run);

// export always; write when its TEXT is a NetCDF file.
bool exportNeedsNetcdf(const CLI::App& parsed);
bool writeNeedsNetcdf(const CLI::App& parsed);

inline constexpr std::array<Command, 11> COMMANDS{{
    {"records", "List the records of a record file, in the utility's framing or another", &buildRecordsCommand},
    {"check", "Say whether le_escreve_co2 will load FILE (or each file below DIR), and if not why", &buildCheckCommand},
    {"dump", "Load FILE as le_escreve_co2 does and print every table value", &buildDumpCommand},
    {"write", "Make a co2.dat from the text that dump prints or the NetCDF file that export makes", &buildWriteCommand,
     &writeNeedsNetcdf},
    {"plot", "Draw one table, or its differences from the same table of another file, as an SVG picture",
     &buildPlotCommand},
    {"diff", "Say whether two table files are the same, and where they differ", &buildDiffCommand},
    {"export", "Load FILE as le_escreve_co2 does and write every table to one NetCDF file", &buildExportCommand,
     &exportNeedsNetcdf},
    {"convert", "Rewrite a record file of one framing in another", &buildConvertCommand},
    {"refs", "Map every table of FILE as Zarr arrays in fsspec's reference format, read in place from FILE",
     &buildRefsCommand},
    {"report",
     "One HTML page to look at a file's tables, or at two files' differences, in a browser; of a directory "
     "(or two), a folder of pages with an index of the files that do not load (the pairs not alike)",
     &buildReportCommand},
    {"manifest", "List every file below DIR: path, size, SHA-256, framing, whether le_escreve_co2 loads it",
     &buildManifestCommand},
}};

// The command of that name; none when no command has it.
const Command* findCommand(std::string_view name);

// Adds the command to app as its subcommand, with its options and action.
CLI::App* addCommand(CLI::App& app, const Command& command, CommandRun& run);

}  // namespace co2tool
