#include "tools/commands/write.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <vector>

#include "co2dta/load.h"
#include "findings/framing_resolution.h"
#include "tools/commands/commands.h"
#include "tools/netcdf/netcdf_signature.h"
#include "tools/netcdf/netcdf_steps.h"
#include "tools/render/table_text.h"
#include "tools/shared/text.h"

namespace co2tool {

namespace {

// Reads a stdio stream for the text's reader, keeping the error number of a
// failed read, which the reader would take for the end of the text.
class TextReadBuffer final : public std::streambuf {
 public:
  // The stream is borrowed: the buffer does not close it, and it must stay open as long as the
  // buffer is read.
  explicit TextReadBuffer(std::FILE* file) : file_(file) {}
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    // fread need not set errno, so it is cleared first; otherwise an old error number could be
    // reported for this read. EIO stands in when none was set.
    errno = 0;
    const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (got == 0) {
      if (std::ferror(file_) != 0) {
        error_ = errno != 0 ? errno : EIO;
      }
      return traits_type::eof();
    }
    // The get area covers just the bytes received, so a short read of 10 bytes exposes 10. Going
    // through to_int_type keeps a byte of 0xFF from being taken for eof.
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::FILE* file_;
  std::array<char, 65536> buffer_{};
  int error_ = 0;
};

// unique_ptr does not call its deleter on null, so with standard input, where no file is named,
// nothing is closed.
struct FileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

}  // namespace

void reportWriteErrors(const std::string& shownInput, const std::vector<TextError>& errors, const OutputOptions& output,
                       CommandRun& run) {
  for (const TextError& error : errors) {
    run.err << "co2dat write: " << shownInput;
    // A line of 0 marks an error that belongs to no line, and the number is left out.
    if (error.line > 0) {
      run.err << ':' << error.line;
    }
    run.err << ": " << error.message << '\n';
  }
  run.err << "co2dat write: "
          << (output.target == "-" ? "nothing written to standard output" : shownName(output.target) + " not written")
          << '\n';
}

namespace {

// When the file is a record file (one that a framing reads whole with values,
// zero bytes alone framing as empty records in every framing; one that several
// framings read with values of their own; one that the utility loads), the
// command that prints its tables as text, or that tells its framing.
std::optional<std::string> recordFileCommand(const std::string& file) {
  const co2dta::findings::FramingResult resolved = co2dta::findings::resolveFraming(file, "--framing");
  if (!resolved) {
    return resolved.failure().code == 0 ? std::optional("co2dat check " + shellWord(file) + " tells its framing")
                                        : std::nullopt;
  }
  const co2dta::findings::FramingDecision& decision = resolved.value();
  const bool holdsValues = std::any_of(
      decision.trials.begin(), decision.trials.end(),
      [](const co2dta::recfile::FramingTrial& trial) { return trial.fits && trial.records > trial.emptyRecords; });
  if (decision.ground != co2dta::findings::FramingDecision::NATIVE_LOADS && !holdsValues) {
    return std::nullopt;
  }
  const std::string framing = co2dta::recfile::framingName(decision.framing);
  return "co2dat dump " + shellWord(file) + (framing == "native" ? "" : " --framing " + framing) + " prints it";
}

// What a binary input is, in the one line that says write takes none: a
// record file by name, with the command that prints its text.
std::string binaryInput(const std::string& textName, const std::string& shownText) {
  const std::string notText = ", not the text that dump prints";
  if (textName != "-") {
    if (const std::optional<std::string> command = recordFileCommand(textName)) {
      return shownText + " is a record file" + notText + " (" + escaped(*command) + ")";
    }
  }
  return shownText + " holds binary data (a NUL byte on its first line)" + notText + " or a NetCDF file";
}

bool readsNetcdf(const std::string& textName) { return textName != "-" && looksLikeNetcdf(textName); }

}  // namespace

int writeCommand(const std::string& textName, const OutputOptions& output, ValuePreference prefer, CommandRun& run) {
  const bool fromStandardInput = textName == "-";
  // A NetCDF file is read by its NetCDF step, which opens the output only
  // once the file is read.
  if (readsNetcdf(textName)) {
    return netcdfSteps(run).writeFromNetcdf(textName, output, run);
  }
  // The output is checked and its temporary file made before the text is
  // read: a refused target costs no reading, and a signal while the text
  // comes removes the temporary file.
  const std::unique_ptr<OutputFile> file =
      OutputFile::open("write", output, {{textName, "the text being read"}}, run, OutputKind::BINARY);
  if (file == nullptr) {
    return status::TROUBLE;
  }
  std::unique_ptr<std::FILE, FileCloser> named;
  if (!fromStandardInput) {
    errno = 0;
    named.reset(std::fopen(textName.c_str(), "rb"));
    if (named == nullptr) {
      run.err << "co2dat write: cannot open " << shownName(textName) << ": " << std::strerror(errno != 0 ? errno : EIO)
              << '\n';
      return status::TROUBLE;
    }
  }
  TextReadBuffer buffer(fromStandardInput ? stdin : named.get());
  std::istream text(&buffer);
  const std::string shownText = fromStandardInput ? "<stdin>" : shownName(textName);
  auto set = std::make_unique<co2dta::Co2TableSet>();
  const std::vector<TextError> errors = readTablesText(text, *set, prefer);
  if (buffer.error() != 0) {
    run.err << "co2dat write: cannot read " << shownText << ": " << std::strerror(buffer.error()) << '\n';
    return status::TROUBLE;
  }
  if (errors.size() == 1 && errors.front().binary) {
    run.err << "co2dat write: " << binaryInput(textName, shownText) << "; "
            << (output.target == "-" ? "nothing written to standard output" : shownName(output.target) + " not written")
            << '\n';
    return status::NO;
  }
  if (!errors.empty()) {
    reportWriteErrors(shownText, errors, output, run);
    return status::NO;
  }
  if (const co2dta::Result<co2dta::Done> written = co2dta::writeRecords(*set, file->sink()); !written) {
    run.err << "co2dat write: " << escaped(written.failure().message) << '\n';
    return status::TROUBLE;
  }
  return file->commit();
}

void buildWriteCommand(CLI::App& subcommand, CommandRun& run) {
  struct Options {
    std::string text;
    OutputOptions output;
    std::string prefer;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = &subcommand;
  command
      ->add_option("TEXT", options->text,
                   "The text (each value its bits, its decimal or both, which dump prints), or - for standard "
                   "input, or a NetCDF file")
      ->required();
  addOutputOptions(*command, options->output, "The file to make");
  command
      ->add_option("--prefer", options->prefer,
                   "Where a line of the text gives both its bits and a decimal value that disagree, keep the "
                   "decimal (rounded to the nearest float) or the bits; without it such a line is an error")
      ->check(CLI::IsMember({"decimal", "bits"}));
  command->footer(
      helpFooter("co2dat write tables.txt -o new.dat   (tables.txt as 'co2dat dump old.dat' prints it)\n"
                 "  co2dat write tables.nc -o new.dat    (tables.nc as 'co2dat export old.dat' makes it)",
                 "0 written, 1 errors in the text or the NetCDF file, 2 bad usage, an input that cannot be read,\n"
                 "or an output that is refused or cannot be written"));
  command->callback([options, &run] {
    const ValuePreference prefer = options->prefer == "decimal" ? ValuePreference::DECIMAL
                                   : options->prefer == "bits"  ? ValuePreference::BITS
                                                                : ValuePreference::NEITHER;
    run.status = writeCommand(options->text, options->output, prefer, run);
  });
}

bool writeNeedsNetcdf(const CLI::App& parsed) {
  const CLI::Option* text = parsed.get_option_no_throw("TEXT");
  return text != nullptr && text->count() == 1 && readsNetcdf(text->as<std::string>());
}

}  // namespace co2tool
