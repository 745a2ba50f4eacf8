// co2dat export: every table of a file in one NetCDF file, for ncdump, ncview,
// xarray and the model's own NetCDF readers. Its options are here; what it
// does is a NetCDF step (tools/netcdf/netcdf_steps.h), run by co2dat's NetCDF helper.
#include <CLI/CLI.hpp>
#include <memory>

#include "tools/commands/commands.h"
#include "tools/netcdf/netcdf_steps.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"

namespace co2tool {

void buildExportCommand(CLI::App& subcommand, CommandRun& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = &subcommand;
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
  command->callback([options, &run] { run.status = netcdfSteps(run).exportTables(*options, run); });
}

bool exportNeedsNetcdf(const CLI::App& /*parsed*/) { return true; }

}  // namespace co2tool
