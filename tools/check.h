// co2dat check: whether le_escreve_co2 will load a file, and if not why.
#pragma once

#include <filesystem>
#include <ostream>

namespace co2dat {

// Runs the utility's loader on the file in-process, maps its records and says
// in plain words on out whether the utility will load it, which record fails
// and why, the report the utility will print, what the utility passes over
// silently and, for another framing, its likely cause. Messages on err.
// Returns 0 when the utility will load it, 1 when it will not, 2 when the file
// cannot be opened. Never modifies the file.
int checkFile(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

}  // namespace co2dat
