// co2dat export: every table of a file in one NetCDF file, for ncdump, ncview,
// xarray and the model's own NetCDF readers.
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "inspect/table_dataset.h"
#include "loader/load.h"
#include "tools/commands/commands.h"
#include "tools/render/netcdf_tables.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

struct ExportOptions {
  std::string file;
  OutputOptions output;
  std::string framing = "native";
};

int exportTables(const ExportOptions& options, CommandRun& run) {
  const std::unique_ptr<OutputFile> output =
      OutputFile::open("export", options.output, {{options.file, "the file being exported"}}, run, OutputKind::BINARY);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  const std::optional<co2dta::recfile::Framing> framing =
      resolveFraming("export", options.framing, options.file, run.err);
  if (!framing) {
    return status::TROUBLE;
  }
  const std::optional<co2dta::LoadResult> loaded = loadForCommand("export", options.file, run.err, *framing);
  if (!loaded) {
    return status::TROUBLE;
  }
  if (!*loaded) {
    run.err << shownReport(loaded->failure());
    return status::LOAD_FAILED;
  }
  const std::optional<std::string> source = co2dta::inspect::sourceOf(options.file, *framing);
  if (!source) {
    run.err << "co2dat export: cannot read " << shownName(options.file) << '\n';
    return status::TROUBLE;
  }
  const co2dta::inspect::NetcdfProvenance provenance{co2dta::inspect::historyTime() + " co2dat export " +
                                                         shellWord(options.file) + " -o " +
                                                         shellWord(options.output.target),
                                                     *source};
  try {
    const std::vector<char> image = netcdfTablesImage(loaded->tables(), provenance);
    output->out().write(image.data(), static_cast<std::streamsize>(image.size()));
  } catch (const NetcdfError& error) {
    run.err << "co2dat export: cannot make the NetCDF file: " << error.what() << '\n';
    return status::TROUBLE;
  }
  return output->commit();
}

}  // namespace

void addExportCommand(CLI::App& app, CommandRun& run) {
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
  command->callback([options, &run] { run.status = exportTables(*options, run); });
}

}  // namespace co2tool
