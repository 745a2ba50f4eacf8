/*
 * Turns the findings of co2dta::findings::checkFile into output and wires them to the command
 * line. Each run yields one CheckFindings value, which is written either as wrapped sentences or
 * as JSON made from the findings' document, and its verdict doubles as the exit status. The
 * command's callback first settles the options against each other, then takes one of three paths:
 * a manifest to verify, a batch for several files, a directory or a batch format, or a single file
 * checked and written here.
 */
#include "tools/commands/check.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/tables/layout.h"
#include "findings/check.h"
#include "findings/check_document.h"
#include "tools/commands/commands.h"
#include "tools/shared/batch.h"
#include "tools/shared/command.h"
#include "tools/shared/text.h"

namespace co2tool {

using co2dta::findings::CheckFindings;
using co2dta::findings::Verdict;

nlohmann::ordered_json checkJson(const CheckFindings& found) { return jsonOf(co2dta::findings::checkDocument(found)); }

namespace {

// Sentences wrapped, and a line beginning with two blanks, a command, on a
// line of its own, whole, so that it can be copied.
void writeWithCommands(std::string_view text, std::ostream& out) {
  // When no newline is left, find returns npos and the minimum clamps it to the end of the text.
  // Start then lands one past the end, which stops the loop, and a final newline adds no empty
  // line: "a\nb" gives start 0, 2, then 4.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    out << (line.starts_with("  ") ? std::string(line) + '\n' : wrapped(line));
    start = end + 1;
  }
}

}  // namespace

void writeCheckText(const CheckFindings& found, std::ostream& out, std::ostream& err) {
  if (found.verdict == Verdict::CANNOT_LOOK) {
    err << "co2dat check: " << found.error << '\n';
    return;
  }
  const std::string name = shownName(found.file);
  out << name << ": " << found.verdictText();
  // A file can be found to load without having been mapped, and then there is no size or record
  // count to print.
  if (found.verdict == Verdict::LOADS && found.mapped) {
    out << " (" << found.size << " bytes, " << plural(found.records, "whole record") << ")";
  }
  out << ".\n";
  if (found.foreign) {
    writeWithCommands(found.foreign->what + ". To " + found.foreign->purpose + ":\n  " + found.foreign->command, out);
  }
  if (found.failure) {
    // With a foreign file the sentence above has already said what it is, so the cause of the
    // failed load is left out.
    if (!found.foreign) {
      out << wrapped(found.cause);
    }
    out << wrapped(std::string(found.predicted ? "The utility's report, as le_escreve_co2 will print it"
                                               : "The utility's report, as le_escreve_co2 prints it") +
                   " with this file as co2.dat in its working directory:");
    // Written as it is, not wrapped, because it stands for the utility's own output line by line.
    out << found.report;
  }
  if (found.framing) {
    writeWithCommands(found.framing->text, out);
  }
  if (found.wideValues.wide) {
    writeWithCommands(found.wideValues.text, out);
  }
  for (const std::string& warning : found.warnings) {
    out << wrapped(warning, "warning: ");
  }
  // This sentence vouches for every record, so it needs a mapped file and no warnings; a verdict
  // of LOADS alone is not enough.
  if (found.verdict == Verdict::LOADS && found.warnings.empty() && found.mapped) {
    out << "Every record holds exactly the values the utility takes, and nothing follows record " << co2dta::CO2_RECORDS
        << ".\n";
  }
}

namespace {

std::string jsonText(const nlohmann::ordered_json& document) {
  // A path may hold bytes that are not UTF-8, on which dump throws by default; the replace handler
  // writes U+FFFD for them instead.
  return document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeFindings(const CheckFindings& found, CheckFormat format, std::ostream& out, std::ostream& err) {
  if (format == CheckFormat::TEXT) {
    // Text needs no case for CANNOT_LOOK here, since writeCheckText sends that to err itself. For
    // JSON the branch below does it, leaving out empty.
    writeCheckText(found, out, err);
  } else if (found.verdict == Verdict::CANNOT_LOOK) {
    err << "co2dat check: " << found.error << '\n';
  } else {
    out << jsonText(checkJson(found)) << '\n';
  }
}

}  // namespace

nlohmann::ordered_json checkDocument(const std::filesystem::path& path) {
  return checkJson(co2dta::findings::checkFile(path));
}

nlohmann::ordered_json checkDocument(const std::filesystem::path& path, co2dta::recfile::InputFile& input,
                                     const co2dta::LoadResult& load) {
  return checkJson(co2dta::findings::checkFile(path, input, load));
}

int checkFile(const std::filesystem::path& path, std::ostream& out, std::ostream& err, CheckFormat format) {
  const CheckFindings found = co2dta::findings::checkFile(path);
  writeFindings(found, format, out, err);
  return static_cast<int>(found.verdict);
}

void buildCheckCommand(CLI::App& subcommand, CommandRun& run) {
  struct Options {
    std::vector<std::string> files;
    bool json = false;
    BatchOptions batch;
    std::string manifest;
  };
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The callback's copy of the pointer keeps them alive; run is held by reference and
  // must outlive the parse.
  auto options = std::make_shared<Options>();
  CLI::App* command = &subcommand;
  command->add_option("FILE", options->files, "The files or directories to check (with --manifest: the directory)");
  command->add_flag("--json", options->json, "One JSON document: verdict, failing record, cause, warnings, report");
  command
      ->add_option("--format", options->batch.format,
                   "text (the default), json (one document), jsonl (a line a file, then the counts) or junit (a JUnit "
                   "XML report)")
      ->check(CLI::IsMember({"text", "json", "jsonl", "junit"}));
  addBatchOptions(*command, options->batch);
  command->add_option("--manifest", options->manifest,
                      "Verify the directory (default .) against this manifest of co2dat manifest, as sha256sum -c");
  command->footer(helpFooter("co2dat check co2.dat\n  co2dat check -j 8 --format junit runs/ > check.xml",
                             "0 the utility will load it (every file, for many; warnings or not), 1 it will not\n"
                             "(some file will not), 2 bad usage, a file that cannot be looked at, or an output\n"
                             "that cannot be written"));
  command->callback([options, &run] {
    if (options->json) {
      // The default "text" cannot be told from a "text" that was typed, so --json --format text is
      // accepted and gives JSON.
      if (options->batch.format != "text" && options->batch.format != "json") {
        throw CLI::ValidationError("--json is --format json; it cannot go with --format " + options->batch.format);
      }
      options->batch.format = "json";
    }
    // Comes after --json has been folded into the format, so --json with --manifest is refused
    // here too.
    if (!options->manifest.empty()) {
      if (options->batch.format != "text") {
        throw CLI::ValidationError("--manifest writes text only, not --format " + options->batch.format);
      }
      if (options->files.size() > 1) {
        throw CLI::ValidationError("--manifest verifies one directory; " + std::to_string(options->files.size()) +
                                   " are named");
      }
      run.status =
          verifyManifest(options->manifest, options->files.empty() ? "." : options->files.front(), options->batch, run);
      return;
    }
    // FILE is not declared required to CLI11 because --manifest can do without it; the demand is
    // made here, once that case is gone.
    if (options->files.empty()) {
      throw CLI::RequiredError("FILE");
    }
    // The error_code overload does not throw: a single name that cannot be examined counts as no
    // directory and goes on to checkFile, whose verdict covers it. The formats jsonl and junit
    // take the batch path even for one file.
    std::error_code error;
    const bool one = options->files.size() == 1 && !std::filesystem::is_directory(options->files.front(), error) &&
                     (options->batch.format == "text" || options->batch.format == "json");
    if (!one) {
      run.status = checkMany(options->files, options->batch, run);
      return;
    }
    const CheckFindings found = co2dta::findings::checkFile(options->files.front());
    // The verdict is the status before a word is written, so that a reader
    // who stops reading early leaves it as it is.
    run.status = static_cast<int>(found.verdict);
    writeFindings(found, options->batch.format == "json" ? CheckFormat::JSON : CheckFormat::TEXT, run.out, run.err);
  });
}

}  // namespace co2tool
