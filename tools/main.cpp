// co2dat: the companion tool for people who make and check co2.dat files.
// It reads and writes through recfile and loads through the utility's own
// loader, so what it says is what le_escreve_co2 will do.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "tools/check.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/records.h"
#include "tools/write.h"

namespace {

constexpr int USAGE_STATUS = 2;

std::string example(const std::string& lines) { return "\nExample:\n" + lines + "\n"; }

// The first line of a parse error, without CLI11's hint to run --help.
std::string oneLine(const std::string& message) {
  const auto end = message.find('\n');
  return end == std::string::npos ? message : message.substr(0, end);
}

int run(int argc, char** argv) {
  co2dat::ignoreBrokenPipeSignal();
  co2dat::StandardOutputBuffer outputBuffer;
  std::ostream out(&outputBuffer);

  CLI::App app(
      "co2dat: see inside co2.dat files, find out why one fails, and make new ones.\n"
      "Every command loads or reads through the same code as le_escreve_co2.",
      "co2dat");
  app.require_subcommand(1);
  app.footer(
      example("  co2dat check co2.dat\n  co2dat dump co2.dat --table TabC[3]\n"
              "See 'co2dat COMMAND --help' for each command; exit status 2 for bad usage."));

  std::string file;
  bool json = false;
  CLI::App* records = app.add_subcommand("records", "List the records of any record file of this framing");
  records->add_flag("--json", json, "Print one JSON document instead of a table");
  records->add_option("FILE", file, "The record file")->required();
  records->footer(
      example("  co2dat records --json examples/co2.dat\n"
              "Exit status: 0 mapped, 1 a read failed, 2 the file cannot be opened."));

  CLI::App* check = app.add_subcommand("check", "Say whether le_escreve_co2 will load FILE, and if not why");
  check->add_option("FILE", file, "The file to check")->required();
  check->footer(
      example("  co2dat check co2.dat\n"
              "Exit status: 0 the utility will load it (warnings or not), 1 it will not,\n"
              "2 bad usage or the file cannot be opened."));

  std::string dumpFile = "co2.dat";
  std::optional<std::string> table;
  std::string format = "text";
  CLI::App* dump = app.add_subcommand("dump", "Load FILE as le_escreve_co2 does and print every table value");
  dump->add_option("FILE", dumpFile, "The file to load (default co2.dat in the working directory)");
  dump->add_option("--table", table, "Print only this table (TabA1, TabB[2], TabC[3], ...) or group (TabC)");
  dump->add_option("--format", format, "text (one 'TabA1(1) 0x3f800000 1' a line), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  dump->footer(
      example("  co2dat dump examples/co2.dat --table TabA1 | head -3\n"
              "A failed load prints the utility's own report and ends with status 127."));

  std::string text;
  std::string output;
  CLI::App* write = app.add_subcommand("write", "Make a co2.dat from the text that dump prints");
  write->add_option("TEXT", text, "The text, or - for standard input")->required();
  write->add_option("-o,--output", output, "The file to make")->required();
  write->footer(
      example("  co2dat write tables.txt -o new.dat   (tables.txt as 'co2dat dump old.dat' prints it)\n"
              "Exit status: 0 written, 1 errors in the text or in writing, 2 bad usage."));

  std::string plotTable;
  CLI::App* plot = app.add_subcommand("plot", "Draw one table as a standalone SVG picture");
  plot->add_option("FILE", file, "The file to load")->required();
  plot->add_option("--table", plotTable, "The table: a heat map for TabC[k], a line plot for a vector")->required();
  plot->add_option("-o,--output", output, "The SVG file to make")->required();
  plot->footer(example("  co2dat plot examples/co2.dat --table TabC[1] -o tabc1.svg"));

  // A word where the command belongs that names none: CLI11 would take it for
  // a stray argument and only say that a command is missing.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->check_name(argv[1]); })) {
    std::cerr << "co2dat: unknown command '" << argv[1] << "' (see co2dat --help)\n";
    return USAGE_STATUS;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, out, std::cerr);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, out, std::cerr);
  } catch (const CLI::ParseError& error) {
    std::cerr << "co2dat: " << oneLine(error.what()) << " (see co2dat --help)\n";
    return USAGE_STATUS;
  }

  int status = 0;
  if (records->parsed()) {
    status =
        co2dat::listRecords(file, json ? co2dat::RecordsFormat::JSON : co2dat::RecordsFormat::TEXT, out, std::cerr);
  } else if (check->parsed()) {
    status = co2dat::checkFile(file, out, std::cerr);
  } else if (dump->parsed()) {
    const std::map<std::string, co2dat::DumpFormat> formats = {
        {"text", co2dat::DumpFormat::TEXT}, {"csv", co2dat::DumpFormat::CSV}, {"json", co2dat::DumpFormat::JSON}};
    status = co2dat::dumpCommand(dumpFile, table, formats.at(format), out, std::cerr);
  } else if (write->parsed()) {
    status = co2dat::writeCommand(text, output, std::cin, std::cerr);
  } else if (plot->parsed()) {
    status = co2dat::plotCommand(file, plotTable, output, std::cerr);
  }
  out.flush();
  if (outputBuffer.error() != 0) {
    std::cerr << "co2dat: cannot write standard output: " << std::strerror(outputBuffer.error()) << '\n';
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace

// Whatever escapes a command (memory exhausted, a failing library call) is
// still an answer: one line and a status, never an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "co2dat: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "co2dat: unexpected failure\n";
  }
  return 1;
}
