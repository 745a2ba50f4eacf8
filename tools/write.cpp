/*
 * Implements the write command: it reads a complete table set from text or NetCDF into memory and
 * only then hands it to co2dta::write. writeCommand rules out an output that is its own input,
 * chooses the reader by the content of the input, and stops before writing if the reader reports
 * any problem. Both paths meet in writeSet, and the outcome travels back as a status value that
 * the callback stores in the CommandRun.
 */
#include "tools/write.h"

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "loader/load.h"
#include "recfile/replacing_file.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/netcdf_tables.h"
#include "tools/table_text.h"
#include "tools/text.h"

namespace co2dat {

namespace {

// Prints the errors found in the input, each with its line where it has one, and that the output is not written.
void reportErrors(const std::string& shownName, const std::vector<TextError>& errors,
                  const std::filesystem::path& output, std::ostream& err) {
  for (const TextError& error : errors) {
    err << "co2dat write: " << shownName;
    if (error.line > 0) {
      err << ':' << error.line;
    }
    err << ": " << error.message << '\n';
  }
  err << "co2dat write: " << output.string() << " not written\n";
}

// Makes the file from the complete set.
int writeSet(const co2dta::Co2TableSet& set, const std::filesystem::path& output, std::ostream& err) {
  // Only std::system_error becomes a message and a status; any other exception passes on to the
  // caller.
  try {
    co2dta::write(set, output);
  } catch (const std::system_error& error) {
    err << "co2dat write: " << error.what() << '\n';
    return status::NO;
  }
  return status::OK;
}

// Reads the tables from a NetCDF file as export makes it and makes the file from them.
int writeFromNetcdf(const std::string& netcdfName, const std::filesystem::path& output, std::ostream& err) {
  auto set = std::make_unique<co2dta::Co2TableSet>();
  const std::vector<std::string> problems = readNetcdfTables(netcdfName, *set);
  if (!problems.empty()) {
    std::vector<TextError> errors;
    for (const std::string& problem : problems) {
      errors.push_back({0, problem});
    }
    reportErrors(netcdfName, errors, output, err);
    return status::NO;
  }
  return writeSet(*set, output, err);
}

}  // namespace

int writeCommand(const std::string& textName, const std::filesystem::path& output, std::istream& standardInput,
                 std::ostream& err) {
  const bool fromStandardInput = textName == "-";
  // This must come before any reading or writing, while the input is still intact. Standard input
  // has no name to compare, so "-" skips the test, and the NetCDF test below as well.
  if (!fromStandardInput && recfile::sameFile(textName, output)) {
    err << "co2dat write: " << output.string() << " is the text being read; refusing to overwrite it\n";
    return status::TROUBLE;
  }
  if (!fromStandardInput && looksLikeNetcdf(textName)) {
    return writeFromNetcdf(textName, output, err);
  }
  std::ifstream file;
  if (!fromStandardInput) {
    file.open(textName);
    if (!file) {
      err << "co2dat write: cannot open " << textName << '\n';
      return status::TROUBLE;
    }
  }
  // Binds to whichever stream is in use; the file stays unopened when the text comes from standard
  // input.
  std::istream& text = fromStandardInput ? standardInput : file;
  const std::string shownName = fromStandardInput ? "<stdin>" : textName;
  auto set = std::make_unique<co2dta::Co2TableSet>();
  const std::vector<TextError> errors = readTablesText(text, *set);
  // Tested before the errors found in the text, because a failed read can cut the text short and
  // cause errors that the text itself doesn't have.
  if (text.bad()) {
    err << "co2dat write: cannot read " << shownName << '\n';
    return status::NO;
  }
  if (!errors.empty()) {
    reportErrors(shownName, errors, output, err);
    return status::NO;
  }
  return writeSet(*set, output, err);
}

void addWriteCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    std::string text;
    std::string output;
  };
  // The parser fills these strings after this function has returned, so they live on the heap, and
  // the callback's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<Options>();
  CLI::App* command =
      app.add_subcommand("write", "Make a co2.dat from the text that dump prints or the NetCDF file that export makes");
  command->add_option("TEXT", options->text, "The text, or - for standard input, or a NetCDF file")->required();
  command->add_option("-o,--output", options->output, "The file to make")->required();
  command->footer(
      helpFooter("co2dat write tables.txt -o new.dat   (tables.txt as 'co2dat dump old.dat' prints it)\n"
                 "  co2dat write tables.nc -o new.dat    (tables.nc as 'co2dat export old.dat' makes it)",
                 "0 written, 1 errors in the text or the NetCDF file, or in writing, 2 bad usage"));
  // The callback runs during parsing, once both required options are filled. It holds run by
  // reference, so run must outlive the parsing of app.
  command->callback([options, &run] { run.status = writeCommand(options->text, options->output, run.in, run.err); });
}

}  // namespace co2dat
