// Every command of co2dat, in the order --help lists them. Each lives in a
// file of its own, with its options and its action; adding one is that file,
// its line here and its name in CMakeLists.txt.
#pragma once

#include <array>

#include "tools/shared/command.h"

namespace co2tool {

using AddCommand = void (*)(CLI::App& app, CommandRun& run);

void addRecordsCommand(CLI::App& app, CommandRun& run);
void addCheckCommand(CLI::App& app, CommandRun& run);
void addDumpCommand(CLI::App& app, CommandRun& run);
void addWriteCommand(CLI::App& app, CommandRun& run);
void addPlotCommand(CLI::App& app, CommandRun& run);
void addDiffCommand(CLI::App& app, CommandRun& run);
void addExportCommand(CLI::App& app, CommandRun& run);
void addConvertCommand(CLI::App& app, CommandRun& run);
void addRefsCommand(CLI::App& app, CommandRun& run);
void addReportCommand(CLI::App& app, CommandRun& run);
void addManifestCommand(CLI::App& app, CommandRun& run);

inline constexpr std::array<AddCommand, 11> COMMANDS = {
    &addRecordsCommand, &addCheckCommand,   &addDumpCommand, &addWriteCommand,  &addPlotCommand,     &addDiffCommand,
    &addExportCommand,  &addConvertCommand, &addRefsCommand, &addReportCommand, &addManifestCommand,
};

}  // namespace co2tool
