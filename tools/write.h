// co2dat write: a co2.dat made from the text that dump prints, or from the
// NetCDF file that export makes.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

namespace co2dat {

// Reads the text (standard input for "-"), or the NetCDF file when the named
// file begins like one, and makes the file from it, which appears only when
// complete and never replaces its input. Messages on err. Returns 0, 1 for
// errors in the input or in writing, 2 when the input cannot be opened or the
// output would replace it.
int writeCommand(const std::string& textName, const std::filesystem::path& output, std::istream& standardInput,
                 std::ostream& err);

}  // namespace co2dat
