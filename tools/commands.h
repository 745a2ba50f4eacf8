// The commands of co2dat that load a file through the utility's loader.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tools/table_text.h"

namespace co2dat {

// Loads the file through the same loader as le_escreve_co2; a failed load
// writes the utility's own report to standard error and ends the process with
// its status 127. Returns false, with a message on err, for a name the loader
// cannot be given.
bool loadOrEnd(const std::string& file, std::ostream& err);

// co2dat dump: prints the tables (all of them, or those the name selects).
// Returns the exit status.
int dumpCommand(const std::string& file, const std::optional<std::string>& table, DumpFormat format, std::ostream& out,
                std::ostream& err);

// co2dat plot: writes the SVG picture of one table to output. Returns the exit status.
int plotCommand(const std::string& file, const std::string& table, const std::filesystem::path& output,
                std::ostream& err);

}  // namespace co2dat
