// co2dat export: every table of a file in one NetCDF file, for ncdump, ncview,
// xarray and the model's own NetCDF readers.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "loader/load.h"
#include "recfile/sha256.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/loading.h"
#include "tools/netcdf_tables.h"
#include "tools/output_file.h"
#include "tools/text.h"

namespace co2dat {
namespace {

struct ExportOptions {
  std::string file;
  OutputOptions output;
  std::string framing = "native";
};

// The time now in UTC as ISO 8601: 2026-03-01T12:00:00Z.
std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The text takes 20 characters and a closing zero, which fit in 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Goes on only while each step succeeds: a failure returns its status at once, so commit() is
// reached only after the tables have been written.
int exportTables(const ExportOptions& options, CommandRun& run) {
  // The NetCDF library writes a file by its name, not a stream.
  if (options.output.target == "-") {
    run.err << "co2dat export: a NetCDF file cannot be written to standard output; name the file with -o\n";
    return status::TROUBLE;
  }
  // Opened before the load, so that a refused output ends the command before FILE is loaded.
  const std::unique_ptr<OutputFile> output =
      OutputFile::open("export", options.output, {{options.file, "the file being exported"}}, run);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  // One resolved framing serves both the load and the source text below, so the two cannot
  // disagree.
  const std::optional<recfile::Framing> framing = resolveFraming("export", options.framing, options.file, run.err);
  if (!framing) {
    return status::TROUBLE;
  }
  const std::optional<co2dta::LoadResult> loaded = loadForCommand("export", options.file, run.err, *framing);
  if (!loaded) {
    return status::TROUBLE;
  }
  // There are two layers of failure: an empty optional above means the loader was not run, while a
  // false result here means that it ran and failed, which has a status of its own and prints the
  // loader's report.
  if (!*loaded) {
    run.err << shownReport(loaded->failure());
    return status::LOAD_FAILED;
  }
  const std::optional<recfile::FileDigest> digest = recfile::fileSha256(options.file);
  if (!digest) {
    run.err << "co2dat export: cannot read " << shownName(options.file) << '\n';
    return status::TROUBLE;
  }
  // The history text gives the command without its --framing; the source text carries the framing
  // instead, after the size and digest.
  const NetcdfProvenance provenance{
      utcNow() + " co2dat export " + shellWord(options.file) + " -o " + shellWord(options.output.target),
      options.file + ": " + std::to_string(digest->bytes) + " bytes, SHA-256 " + digest->sha256 + ", framing " +
          recfile::framingName(*framing)};
  try {
    // The tables go to the temporary path, but the message below names the target, the name the
    // user gave.
    writeNetcdfTables(loaded->tables(), *output->temporaryPath(), provenance);
  } catch (const NetcdfError& error) {
    run.err << "co2dat export: cannot write " << shownName(options.output.target) << ": " << error.what() << '\n';
    return status::TROUBLE;
  }
  return output->commit();
}

}  // namespace

void addExportCommand(CLI::App& app, CommandRun& run) {
  // Shared with the callback, which holds its own pointer: CLI11 fills the fields while parsing,
  // after this function has returned. run is held by reference and must outlive the parse.
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      app.add_subcommand("export", "Load FILE as le_escreve_co2 does and write every table to one NetCDF file");
  command->add_option("FILE", options->file, "The file to load")->required();
  addOutputOptions(*command, options->output, "The NetCDF file to make (NetCDF-4, classic model)");
  addFramingOption(*command, "--framing", options->framing,
                   "Read FILE in this framing, as the utility would load it converted to its own", true);
  command->footer(
      helpFooter("co2dat export examples/co2.dat -o tables.nc && ncdump -h tables.nc\n"
                 "  (TabC[k](i,j) is TabC(i,j,k) in Fortran, ds[\"TabC\"][k-1, j-1, i-1] in Python;\n"
                 "  co2dat write tables.nc -o co2.dat makes the record file back, bit for bit)",
                 "0 written, 2 bad usage, FILE cannot be read, or the output is refused or cannot\n"
                 "be written; 127 the load failed: the utility's own report is printed"));
  // The callback returns nothing to CLI11, so the exit status travels through run.status.
  command->callback([options, &run] { run.status = exportTables(*options, run); });
}

}  // namespace co2dat
