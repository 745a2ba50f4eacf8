// co2dat plot: one table of a file as a standalone SVG picture.
#include <filesystem>
#include <memory>
#include <string>

#include "loader/load.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/loading.h"
#include "tools/output_file.h"
#include "tools/svg_plot.h"
#include "tools/text.h"

namespace co2dat {
namespace {

struct PlotOptions {
  std::string file;
  std::string table;
  OutputOptions output;
};

// An early return after the output is opened drops it without commit, so the target is not
// replaced by a missing or partial picture.
int plot(const PlotOptions& options, CommandRun& run) {
  const std::optional<co2dta::TableInfo> table = co2dta::findTable(options.table);
  if (!table) {
    run.err << "co2dat plot: " << shown(options.table) << " is not one table (" << tableNamesHint() << ")\n";
    return status::TROUBLE;
  }
  // Opened before the load, so a refused target is reported without loading the file; naming the
  // input here also stops -o from overwriting it.
  const std::unique_ptr<OutputFile> output =
      OutputFile::open("plot", options.output, {{options.file, "the file being plotted"}}, run);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  const std::optional<co2dta::LoadResult> loaded = loadForCommand("plot", options.file, run.err);
  if (!loaded) {
    return status::TROUBLE;
  }
  // Two levels of failure: an empty optional ended above with TROUBLE, while a result that tests
  // false carries a failure report and gets its own status.
  if (!*loaded) {
    run.err << shownReport(loaded->failure());
    return status::LOAD_FAILED;
  }
  // The title takes the last path component: for examples/co2.dat and a table named TabC[1] it is
  // "TabC[1] of co2.dat".
  const std::string svg =
      plotSvg(*table, co2dta::tableValues(loaded->tables(), *table),
              std::string(table->name()) + " of " + std::filesystem::path(options.file).filename().string());
  output->out() << svg;
  return output->commit();
}

}  // namespace

void addPlotCommand(CLI::App& app, CommandRun& run) {
  // Shared with the callback, since the parser fills these fields after this function has
  // returned. run is captured by reference and must outlive app.
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand("plot", "Draw one table as a standalone SVG picture");
  command->add_option("FILE", options->file, "The file to load")->required();
  command->add_option("--table", options->table, "The table: a heat map for TabC[k], a line plot for a vector")
      ->required();
  addOutputOptions(*command, options->output, "The SVG file to make");
  command->footer(helpFooter("co2dat plot examples/co2.dat --table TabC[1] -o tabc1.svg",
                             "0 drawn, 2 bad usage, a file that cannot be loaded, or an output\n"
                             "that is refused or cannot be written; 127 the load failed"));
  command->callback([options, &run] { run.status = plot(*options, run); });
}

}  // namespace co2dat
