// export and write from NetCDF, done in the process that runs them.
#include "tools/commands/netcdf_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "findings/table_dataset.h"
#include "loader/load.h"
#include "tools/commands/write.h"
#include "tools/render/netcdf_tables.h"
#include "tools/render/table_text.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {

// Exports a file's tables to NetCDF, and writes a record file from the tables of a NetCDF file.
// Both functions open the output first, so a refused output ends the command before the input is
// read. Both call commit only after everything has been written, and each failure on the way
// returns without it.
int exportCommand(const ExportOptions& options, CommandRun& run) {
  const std::unique_ptr<OutputFile> output =
      OutputFile::open("export", options.output, {{options.file, "the file being exported"}}, run, OutputKind::BINARY);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  const std::optional<co2dta::findings::LookedLoad> looked =
      lookAndLoadForCommand("export", options.framing, options.file, run.err);
  if (!looked) {
    return status::TROUBLE;
  }
  // Two failures are kept apart: no result at all above gives TROUBLE, while a file that was
  // looked at but did not load prints its report and gives LOAD_FAILED.
  if (!looked->load) {
    run.err << shownReport(looked->load.failure());
    return status::LOAD_FAILED;
  }
  const co2dta::findings::NetcdfProvenance provenance{
      co2dta::findings::historyTime() + " co2dat export " + shellWord(options.file) + " -o " +
          shellWord(options.output.target),
      co2dta::findings::sourceOf(options.file, looked->digest, looked->framing)};
  try {
    // The whole image is built in memory first, so a NetcdfError is raised before any byte goes to
    // the output.
    const std::vector<char> image = netcdfTablesImage(looked->load.tables(), provenance);
    output->out().write(image.data(), static_cast<std::streamsize>(image.size()));
  } catch (const NetcdfError& error) {
    run.err << "co2dat export: cannot make the NetCDF file: " << error.what() << '\n';
    return status::TROUBLE;
  }
  return output->commit();
}

int writeFromNetcdfCommand(const std::string& netcdfName, const OutputOptions& output, CommandRun& run) {
  const std::unique_ptr<OutputFile> file =
      OutputFile::open("write", output, {{netcdfName, "the text being read"}}, run, OutputKind::BINARY);
  if (file == nullptr) {
    return status::TROUBLE;
  }
  auto set = std::make_unique<co2dta::Co2TableSet>();
  const std::vector<std::string> problems = readNetcdfTables(netcdfName, *set);
  // A single problem is enough to stop here, so a partly filled set never reaches writeRecords.
  if (!problems.empty()) {
    std::vector<TextError> errors;
    errors.reserve(problems.size());
    for (const std::string& problem : problems) {
      errors.push_back({0, problem});
    }
    reportWriteErrors(shownName(netcdfName), errors, output, run);
    return status::NO;
  }
  co2dta::writeRecords(*set, file->sink());
  return file->commit();
}

}  // namespace co2tool
