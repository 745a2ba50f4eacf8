// Loading a file for a command, with the messages every command gives alike,
// and the options that name a framing.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "loader/load.h"
#include "recfile/framing.h"

namespace co2dat {

// Loads the file in the framing for the command through co2dta::load.
// Nothing, with a message on err, for a file the loader cannot be given.
std::optional<co2dta::LoadResult> loadForCommand(std::string_view command, const std::string& file, std::ostream& err,
                                                 const recfile::Framing& framing = recfile::NATIVE_FRAMING);

// Adds an option taking a framing's name (native, swapped, ..., and auto
// when allowed) into name to the command.
CLI::Option* addFramingOption(CLI::App& command, const std::string& flags, std::string& name, const std::string& help,
                              bool allowAuto);

// The names --table takes, for a message about an unknown one.
std::string tableNamesHint();

}  // namespace co2dat
