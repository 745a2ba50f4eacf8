// Loading a file for a command, with the messages every command gives alike:
// "cannot open X: <the system's reason>" and "X is a FIFO (named pipe), not a
// regular file", both with status 2, decided before the loader opens
// anything, so that no command waits on a FIFO that has no writer; and the
// options that name a framing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/looked_load.h"
#include "findings/names.h"
#include "tools/shared/command.h"
#include "tools/shared/output_file.h"

namespace co2tool {

// Loads the file in the framing for the command through co2dta::load.
// Nothing, with one line on err, for a file that is not a regular file or
// cannot be opened.
std::optional<co2dta::LoadResult> loadForCommand(
    std::string_view command, const std::string& file, std::ostream& err,
    const co2dta::recfile::Framing& framing = co2dta::recfile::NATIVE_FRAMING);

// The file looked at once and loaded through co2dta::findings::lookAndLoad in
// the framing of the name (auto's with the line resolveFraming gives), for a
// command that records the file's digest; visit, when given, is told its
// records as the look maps them. Nothing, with one line on err, when
// the look refuses it; the load's own failure is in the result's load.
std::optional<co2dta::findings::LookedLoad> lookAndLoadForCommand(std::string_view command, const std::string& name,
                                                                  const std::string& file, std::ostream& err,
                                                                  std::string_view option = "--framing",
                                                                  const co2dta::recfile::RecordVisitor& visit = {});

// How a command reads the file it loads.
enum class LoadWay {
  LOOKED,    // looked at once and loaded (lookAndLoadForCommand): for a command that records what it read
  RESOLVED,  // its framing resolved (resolveFraming), then loaded as the utility loads it
  DIRECT,    // loaded in the utility's own framing as the utility loads it, nothing looked at first
};

// What a command does when the utility's load of its file fails.
enum class FailedLoad {
  END,   // the utility's report on err, and the command ends with the utility's status
  SHOW,  // the report on out, and the command ends with 0, as git's textconv filter shows a file
  KEEP,  // the failed load handed back, for the command to show
};

// One file a command loads: the command its messages name, the framing's
// name (LOOKED and RESOLVED) and the option that gives it, and for LOOKED the
// visitor told the records as the look maps them.
struct LoadStep {
  std::string_view command;
  std::string file;
  std::string framing = "native";
  std::string_view option = "--framing";
  LoadWay way = LoadWay::LOOKED;
  FailedLoad failed = FailedLoad::END;
  co2dta::recfile::RecordVisitor visit = {};
};

// The file loaded as the step says: of DIRECT and RESOLVED only the framing
// and the load are set. Nothing when the command ends there, with ended its
// status, said on run.err (or for SHOW the report on run.out): 2 for a file
// refused or that cannot be opened, the utility's 127 for a failed load.
std::optional<co2dta::findings::LookedLoad> loadStep(const LoadStep& step, CommandRun& run, int& ended);

// The output a command makes and the one file it makes it from.
struct OpenedAndLoaded {
  std::unique_ptr<OutputFile> output;
  co2dta::findings::LookedLoad looked;
};

// Opens the output (OutputFile::open, the file as its input, described so),
// then loads the file as the step says; nothing when the command ends there,
// with ended its status, said on run.err.
std::optional<OpenedAndLoaded> openAndLoad(const LoadStep& step, const OutputOptions& output,
                                           const std::string& described, OutputKind kind, CommandRun& run, int& ended);

// The framing of the name for the file: the named one, or for auto the one
// co2dta::findings::resolveFraming takes, with a line on err giving the values'
// evidence when they decided. Nothing, with its message on err, for a file
// that is not a record file (a NetCDF, compressed or text file, named for what
// it is), when auto cannot tell (the option, as the command spells it, named
// there), or when the file cannot be looked at.
std::optional<co2dta::recfile::Framing> resolveFraming(std::string_view command, const std::string& name,
                                                       const std::string& file, std::ostream& err,
                                                       std::string_view option = "--framing");

// The check of an option naming a framing: one of the named framings, a
// framing spelt by its parts (big-endian,4,negative), or auto when allowed.
CLI::Validator framingValidator(bool allowAuto);

// Adds an option taking a framing's name (native, swapped, ..., a spelling by
// parts, and auto when allowed) into name to the command.
CLI::Option* addFramingOption(CLI::App& command, const std::string& flags, std::string& name, const std::string& help,
                              bool allowAuto);

// The utility's report of a failed load, for a command to print: the file's
// name in it escaped for the terminal.
std::string shownReport(const co2dta::LoadFailure& failure);

using co2dta::findings::tableNamesHint;
using co2dta::findings::tableSuggestion;

}  // namespace co2tool
