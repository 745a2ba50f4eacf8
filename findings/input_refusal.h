// Why a command does not hand a file to the loader, in the words every
// command uses alike.
#pragma once

#include <filesystem>
#include <string>

#include "co2dta/export.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

// Whether a file that is not a regular file is refused, or left to the
// loader (as check leaves a device or a directory, to tell what it does).
enum class NonRegular { REFUSED, LOADED };

// Why the file is not loaded, without a prefix or a newline: "cannot open X:
// No such file or directory", "X is a FIFO (named pipe), not a regular file;
// it is not loaded", "X ends in a blank, which the utility trims from a file
// name"; empty when nothing keeps it from the loader.
CO2DTA_API std::string inputRefusal(const std::filesystem::path& path, const recfile::InputFile& input,
                                    NonRegular nonRegular = NonRegular::REFUSED);

}  // namespace co2dta::findings
