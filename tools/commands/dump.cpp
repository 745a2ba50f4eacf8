// co2dat dump: every table value of a file, loaded as le_escreve_co2 loads it.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "co2dta/load.h"
#include "findings/foreign_file.h"
#include "tools/commands/commands.h"
#include "tools/render/table_text.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// Prints the values of a file's tables, or of one chosen table or group, to run.out.
// buildDumpCommand binds the command-line options to a shared DumpOptions and registers a callback
// that runs dump and stores its result in run.status. dump settles the table selection first, then
// the foreign-file case of textconv mode, and loads the file only after both, so an unknown table
// name is reported before the file is looked at.
struct DumpOptions {
  std::string file = "co2.dat";
  std::optional<std::string> table;
  std::string formatName = "text";
  std::string framing = "native";
  bool textconv = false;
};

// Any name but csv and json falls through to text; the IsMember check on --format keeps other
// names from getting this far.
DumpFormat formatNamed(const std::string& name) {
  return name == "csv" ? DumpFormat::CSV : name == "json" ? DumpFormat::JSON : DumpFormat::TEXT;
}

int dump(const DumpOptions& options, CommandRun& run) {
  std::span<const co2dta::TableInfo> tables = co2dta::CO2_TABLES;
  if (options.table) {
    tables = co2dta::selectTables(*options.table);
    if (tables.empty()) {
      const std::string meant = tableSuggestion(*options.table, true);
      run.err << "co2dat dump: unknown table " << shown(*options.table)
              << (meant.empty() ? " (" + tableNamesHint() + ")" : meant) << '\n';
      return status::TROUBLE;
    }
  }
  // git shows a textconv filter's output, and nothing of a file it fails on.
  if (options.textconv) {
    // A foreign file is answered before the load is tried: its text takes the place of the table
    // listing, and the status is OK so that git shows it.
    if (const std::optional<co2dta::findings::ForeignFile> foreign = co2dta::findings::foreignFile(options.file)) {
      run.out << foreign->text << '\n';
      return status::OK;
    }
  }
  // git shows what a textconv filter prints, and nothing when it fails.
  int ended = status::OK;
  // When nothing comes back, ended holds the status loadStep chose, so it is passed on unchanged.
  const std::optional<co2dta::findings::LookedLoad> loaded =
      loadStep({"dump", options.file, options.framing, "--framing", LoadWay::RESOLVED,
                options.textconv ? FailedLoad::SHOW : FailedLoad::END},
               run, ended);
  if (!loaded) {
    return ended;
  }
  writeTables(loaded->load.tables(), tables, formatNamed(options.formatName), options.file, run.out);
  return status::OK;
}

}  // namespace

void buildDumpCommand(CLI::App& subcommand, CommandRun& run) {
  // The callback runs after this function has returned, and CLI11 writes into these fields while
  // parsing, so the callback's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<DumpOptions>();
  CLI::App* command = &subcommand;
  command->add_option("FILE", options->file, "The file to load (default co2.dat in the working directory)");
  command->add_option("--table", options->table,
                      "Print only this table (TabA1, TabB[2], TabC[3], ...) or group (TabC)");
  command->add_option("--format", options->formatName, "text (one 'TabA1(1) 0x3f800000 1' a line), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  addFramingOption(*command, "--framing", options->framing,
                   "Read FILE in this framing, as the utility would load it converted to its own, or auto to find "
                   "it from the whole file",
                   true);
  command->add_flag("--textconv", options->textconv,
                    "As git's textconv filter: a file that does not load prints the utility's report on standard "
                    "output, with status 0");
  command->footer(helpFooter("co2dat dump examples/co2.dat --table TabA1 | head -3",
                             "0 loaded, 2 bad usage, 127 the load failed: the utility's own report is printed"));
  command->callback([options, &run] { run.status = dump(*options, run); });
}

}  // namespace co2tool
