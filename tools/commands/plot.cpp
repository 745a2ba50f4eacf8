// co2dat plot: one table of a file, or its differences from the same table
// of another file, as a standalone SVG picture.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "co2dta/load.h"
#include "tools/commands/commands.h"
#include "tools/render/svg_plot.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// Draws one table, or its difference from the same table of a second file, as SVG text.
// buildPlotCommand binds the options and leaves to CLI11 the rules on which flags go together.
// plot then checks the table, range and scale, opens the output, loads the file or files through
// loadOrReport and picks the drawing function. The picture is held in a string until it is
// complete, and commit comes last.
struct PlotOptions {
  std::string file;
  std::string table;
  OutputOptions output;
  std::string scale = "linear";
  std::optional<std::string> range;
  std::optional<std::string> diff;
  bool ulp = false;
  bool histogram = false;
};

// MIN:MAX as two finite numbers, MIN below MAX; nothing for anything else.
std::optional<ValueRange> parseRange(const std::string& text) {
  // Splits at the first colon, so in 1:2:3 the upper part is "2:3", which parse refuses because it
  // is not used up.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  auto parse = [](std::string_view part) -> std::optional<double> {
    // from_chars takes no plus sign.
    if (part.starts_with('+') && part.size() > 1 && part[1] != '-') {
      // The plus is left on when a minus follows, so that from_chars refuses "+-5" instead of
      // reading it as -5. For "++5" one plus goes and the other is refused.
      part.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // end must reach the end of the part, which turns away "3x". from_chars also accepts inf and
    // nan, hence the test for a finite value.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) {
      return std::nullopt;
    }
    return value;
  };
  // parse sees a view of the temporary substr, which lasts to the end of this statement; it must
  // go on returning a plain number and no view.
  const std::optional<double> low = parse(text.substr(0, colon));
  const std::optional<double> high = parse(text.substr(colon + 1));
  // Two finite ends can still lie too far apart: -1e308:1e308 spans 2e308, which overflows a
  // double to infinity, so it is refused.
  if (!low || !high || !(*low < *high) || !std::isfinite(*high - *low)) {
    return std::nullopt;
  }
  return ValueRange{*low, *high};
}

// The file loaded for the command, or the status it ends with.
std::optional<co2dta::LoadResult> loadOrReport(const std::string& file, CommandRun& run, int& failed) {
  std::optional<co2dta::findings::LookedLoad> loaded =
      loadStep({"plot", file, "native", "--framing", LoadWay::DIRECT}, run, failed);
  if (!loaded) {
    return std::nullopt;
  }
  // Only the load is moved out; the rest of what loadStep returned is dropped.
  return std::move(loaded->load);
}

int plot(const PlotOptions& options, CommandRun& run) {
  const std::optional<co2dta::TableInfo> table = co2dta::findTable(options.table);
  if (!table) {
    const std::string meant = tableSuggestion(options.table, false);
    run.err << "co2dat plot: " << shown(options.table) << " is not one table"
            << (meant.empty() ? " (" + tableNamesHint() + ")" : meant) << '\n';
    return status::TROUBLE;
  }
  const std::map<std::string, ScaleKind> scales = {
      {"linear", ScaleKind::LINEAR}, {"log", ScaleKind::LOG}, {"symlog", ScaleKind::SYMLOG}};
  // at throws for a name missing from the map, so the names in the --scale check and in this map
  // must stay the same.
  PlotScale scale{scales.at(options.scale), std::nullopt};
  if (options.range) {
    scale.range = parseRange(*options.range);
    if (!scale.range) {
      run.err << "co2dat plot: --range takes MIN:MAX, two finite numbers with MIN below MAX, not "
              << shown(*options.range) << "\n";
      return status::TROUBLE;
    }
  }
  const bool log = scale.kind == ScaleKind::LOG;
  // The checks on the scale stand before the output is opened and a file is loaded, so a
  // contradictory command line costs neither.
  if (log && options.diff) {
    run.err << "co2dat plot: --diff draws differences of both signs, which --scale log cannot show; use --scale "
               "symlog\n";
    return status::TROUBLE;
  }
  if (log && scale.range && scale.range->low <= 0) {
    run.err << "co2dat plot: --scale log needs a range above zero, not " << shown(*options.range)
            << "; use --scale symlog for values of both signs\n";
    return status::TROUBLE;
  }
  // Without --diff the second entry simply names FILE again.
  const std::unique_ptr<OutputFile> output = OutputFile::open(
      "plot", options.output,
      {{options.file, "the file being plotted"}, {options.diff.value_or(options.file), "a file being plotted"}}, run,
      OutputKind::TEXT);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  int failed = status::OK;
  const std::optional<co2dta::LoadResult> loaded = loadOrReport(options.file, run, failed);
  if (!loaded) {
    return failed;
  }
  // A view into the tables of loaded, which must outlive the drawing below.
  const std::span<const float> values = co2dta::tableValues(loaded->tables(), *table);
  std::string svg;
  if (options.diff) {
    const std::optional<co2dta::LoadResult> other = loadOrReport(*options.diff, run, failed);
    if (!other) {
      return failed;
    }
    DiffInput input{
        values, co2dta::tableValues(other->tables(), *table), std::filesystem::path(options.file).filename().string(),
        std::filesystem::path(*options.diff).filename().string(), options.ulp ? DiffUnit::ULP : DiffUnit::VALUE};
    // File names alone make short labels, but a/co2.dat and b/co2.dat would both read co2.dat, so
    // the paths as given are used instead.
    if (input.aName == input.bName) {
      input.aName = options.file;
      input.bName = *options.diff;
    }
    // histogramSvg is given no scale, so --scale and --range are still checked but do not alter a
    // histogram.
    svg = options.histogram ? histogramSvg(*table, input) : diffSvg(*table, input, scale);
  } else {
    // With no range given, a log scale needs at least one finite value above zero in the table;
    // infinities and NaN do not count. A given range has already been checked to lie above zero,
    // so the values are not searched then.
    if (log && !scale.range &&
        std::none_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v > 0; })) {
      run.err << "co2dat plot: " << table->name() << " of " << shown(options.file)
              << " has no finite value above zero for --scale log; use --scale symlog or linear\n";
      return status::TROUBLE;
    }
    svg = plotSvg(*table, values,
                  std::string(table->name()) + " of " + std::filesystem::path(options.file).filename().string(), scale);
  }
  output->out() << svg;
  return output->commit();
}

}  // namespace

void buildPlotCommand(CLI::App& subcommand, CommandRun& run) {
  // Shared with the callback, which runs after this function has returned and needs the parsed
  // values.
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = &subcommand;
  command->add_option("FILE", options->file, "The file to load")->required();
  command->add_option("--table", options->table, "The table: a heat map for TabC[k], a line plot for a vector")
      ->required();
  addOutputOptions(*command, options->output, "The SVG file to make");
  command
      ->add_option("--scale", options->scale,
                   "linear (default), log (values not above zero drawn apart), or symlog (linear near zero, "
                   "logarithmic beyond)")
      ->check(CLI::IsMember({"linear", "log", "symlog"}));
  command->add_option("--range", options->range,
                      "MIN:MAX, the values the scale runs between; values beyond are drawn at its ends and marked");
  // The option pointers are kept so that CLI11 can refuse --ulp or --histogram without --diff, and
  // the two flags together, before plot runs.
  CLI::Option* diff = command->add_option(
      "--diff", options->diff, "Draw FILE's table less the same table of this file, on a scale centred on zero");
  CLI::Option* ulp =
      command->add_flag("--ulp", options->ulp, "With --diff: the differences in floats between the values (ULPs)")
          ->needs(diff);
  command
      ->add_flag("--histogram", options->histogram,
                 "With --diff: a bar chart of the distances in ULPs, in bins 0, 1, 2-3, 4-7, ..., and the digits "
                 "matching")
      ->needs(diff)
      ->excludes(ulp);
  command->footer(
      helpFooter("co2dat plot examples/co2.dat --table 'TabC[1]' -o tabc1.svg\n"
                 "  co2dat plot new.dat --diff old.dat --table 'TabE[3]' --ulp -o diff.svg",
                 "0 drawn, 2 bad usage, a file that cannot be loaded, or an output\n"
                 "that is refused or cannot be written; 127 a load failed"));
  command->callback([options, &run] { run.status = plot(*options, run); });
}

}  // namespace co2tool
