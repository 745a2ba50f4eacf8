// export and write from NetCDF, done in the process that runs them.
#include "tools/netcdf/netcdf_commands.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "co2dta/load.h"
#include "findings/table_dataset.h"
#include "tools/commands/write.h"
#include "tools/netcdf/netcdf_tables.h"
#include "tools/render/table_text.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {

namespace {

int exportCommand(const ExportOptions& options, CommandRun& run) {
  int ended = status::OK;
  const std::optional<OpenedAndLoaded> opened = openAndLoad({"export", options.file, options.framing}, options.output,
                                                            "the file being exported", OutputKind::BINARY, run, ended);
  if (!opened) {
    return ended;
  }
  const std::unique_ptr<OutputFile>& output = opened->output;
  const co2dta::findings::LookedLoad& looked = opened->looked;
  const co2dta::findings::NetcdfProvenance provenance{
      co2dta::findings::historyTime() + " co2dat export " + shellWord(options.file) + " -o " +
          shellWord(options.output.target),
      co2dta::findings::sourceOf(options.file, looked.digest, looked.framing)};
  try {
    const std::vector<char> image = netcdfTablesImage(looked.load.tables(), provenance);
    output->out().write(image.data(), static_cast<std::streamsize>(image.size()));
  } catch (const NetcdfError& error) {
    run.err << "co2dat export: cannot make the NetCDF file: " << error.what() << '\n';
    return status::TROUBLE;
  }
  return output->commit();
}

// How long the NetCDF library may take to read the file. For the test suite
// alone, CO2DAT_TEST_NETCDF_LIMIT_MS may shorten it (1 to 10000 ms), so that a
// file that hangs the library is shown to end the read without a 10-second wait.
std::chrono::milliseconds netcdfReadLimit() {
  const char* given = std::getenv("CO2DAT_TEST_NETCDF_LIMIT_MS");
  if (given == nullptr) {
    return NETCDF_READ_LIMIT;
  }
  const std::string_view text(given);
  int milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size() || milliseconds < 1 ||
      milliseconds > NETCDF_READ_LIMIT.count()) {
    return NETCDF_READ_LIMIT;
  }
  return std::chrono::milliseconds(milliseconds);
}

int writeFromNetcdfCommand(const std::string& netcdfName, const OutputOptions& output, CommandRun& run) {
  // The file is read before the output's temporary file is made, so that
  // nothing is left behind whatever the reading comes to.
  auto set = std::make_unique<co2dta::Co2TableSet>();
  std::vector<std::string> problems;
  try {
    problems = readNetcdfTables(netcdfName, *set, netcdfReadLimit());
  } catch (const NetcdfLibraryFailure& failure) {
    run.err << "co2dat write: " << failure.what() << '\n';
    return status::TROUBLE;
  }
  if (!problems.empty()) {
    std::vector<TextError> errors;
    errors.reserve(problems.size());
    for (const std::string& problem : problems) {
      errors.push_back({0, problem});
    }
    reportWriteErrors(shownName(netcdfName), errors, output, run);
    return status::NO;
  }
  const std::unique_ptr<OutputFile> file =
      OutputFile::open("write", output, {{netcdfName, "the text being read"}}, run, OutputKind::BINARY);
  if (file == nullptr) {
    return status::TROUBLE;
  }
  if (const co2dta::Result<co2dta::Done> written = co2dta::writeRecords(*set, file->sink()); !written) {
    run.err << "co2dat write: " << escaped(written.failure().message) << '\n';
    return status::TROUBLE;
  }
  return file->commit();
}

}  // namespace

const NetcdfSteps NETCDF_STEPS{&exportCommand, &writeFromNetcdfCommand};

}  // namespace co2tool
