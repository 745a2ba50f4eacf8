// co2dat plot: one table of a file as a standalone SVG picture.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "loader/load.h"
#include "recfile/replacing_file.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/loading.h"
#include "tools/svg_plot.h"
#include "tools/text.h"

namespace co2dat {
namespace {

struct PlotOptions {
  std::string file;
  std::string table;
  std::string output;
};

int plot(const PlotOptions& options, CommandRun& run) {
  const std::optional<co2dta::TableInfo> table = co2dta::findTable(options.table);
  if (!table) {
    run.err << "co2dat plot: " << shown(options.table) << " is not one table (" << tableNamesHint() << ")\n";
    return status::TROUBLE;
  }
  if (recfile::sameFile(options.file, options.output)) {
    run.err << "co2dat plot: " << options.output << " is the file being plotted; refusing to overwrite it\n";
    return status::TROUBLE;
  }
  const std::optional<co2dta::LoadResult> loaded = loadForCommand("plot", options.file, run.err);
  if (!loaded) {
    return status::TROUBLE;
  }
  if (!*loaded) {
    run.err << loaded->failure().report();
    return status::LOAD_FAILED;
  }
  const std::string svg =
      plotSvg(*table, co2dta::tableValues(loaded->tables(), *table),
              std::string(table->name()) + " of " + std::filesystem::path(options.file).filename().string());
  try {
    recfile::ReplacingFile replacing(options.output);
    if (std::fwrite(svg.data(), 1, svg.size(), replacing.stream()) != svg.size()) {
      throw std::system_error(errno, std::generic_category(), "cannot write " + options.output);
    }
    replacing.commit();
  } catch (const std::system_error& error) {
    run.err << "co2dat plot: " << error.what() << '\n';
    return status::NO;
  }
  return status::OK;
}

}  // namespace

void addPlotCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand("plot", "Draw one table as a standalone SVG picture");
  command->add_option("FILE", options->file, "The file to load")->required();
  command->add_option("--table", options->table, "The table: a heat map for TabC[k], a line plot for a vector")
      ->required();
  command->add_option("-o,--output", options->output, "The SVG file to make")->required();
  command->footer(helpFooter("co2dat plot examples/co2.dat --table TabC[1] -o tabc1.svg",
                             "0 drawn, 1 the picture cannot be written, 2 bad usage, 127 the load failed"));
  command->callback([options, &run] { run.status = plot(*options, run); });
}

}  // namespace co2dat
