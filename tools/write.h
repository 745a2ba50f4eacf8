// co2dat write: a co2.dat made from the text that dump prints.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "recfile/record_writer.h"
#include "tables/co2dta.h"

namespace co2dat {

// Writes the 26 records of the set as the utility reads them: each holds
// exactly the values taken, a matrix with its second index running fastest.
void writeCo2Records(const co2dta::Co2TableSet& set, recfile::ByteSink& sink);

// Reads the text (standard input for "-") and makes the file from it, which
// appears only when complete and never replaces the text itself. Messages on
// err. Returns 0, 1 for errors in the text or in writing, 2 when the text
// cannot be opened or the output would replace it.
int writeCommand(const std::string& textName, const std::filesystem::path& output, std::istream& standardInput,
                 std::ostream& err);

}  // namespace co2dat
