// Loading a file for a command, with the messages every command gives alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "loader/load.h"

namespace co2dat {

// Loads the file for the command through co2dta::load. Nothing, with a
// message on err, for a file the loader cannot be given.
std::optional<co2dta::LoadResult> loadForCommand(std::string_view command, const std::string& file, std::ostream& err);

// The names --table takes, for a message about an unknown one.
std::string tableNamesHint();

}  // namespace co2dat
