// co2dat write: a co2.dat made from the text that dump prints.
#pragma once

#include <string>
#include <vector>

#include "tools/render/table_text.h"
#include "tools/shared/command.h"
#include "tools/shared/output_file.h"

namespace co2tool {

// Reads the text (standard input for "-"), or the NetCDF file when the named
// file begins like one, and makes the output from it, which
// appears only when complete and never replaces the text itself. Messages on
// run.err. Returns 0, 1 for errors in the text (binary data, a record file
// for one, in one line), 2 when the text cannot be opened or read or the
// output cannot be made.
int writeCommand(const std::string& textName, const OutputOptions& output, ValuePreference prefer, CommandRun& run);

// Prints the errors found in the input, each with its line where it has one,
// and that the output is not written.
void reportWriteErrors(const std::string& shownInput, const std::vector<TextError>& errors, const OutputOptions& output,
                       CommandRun& run);

}  // namespace co2tool
