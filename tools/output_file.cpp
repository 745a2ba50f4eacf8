/*
 * Gives a command one output stream that leads either to its standard output or to a temporary
 * file meant to replace the target. open chooses the route and refuses a target that is also an
 * input; a null result means the message is already on run.err. Bytes from recfile writers go
 * through sink_ to out_, then through buffer_ to the temporary file's stream. A write error stays
 * in buffer_ until commit reads it, so the command must call commit to get its status and to put
 * the file in place. A null replacing_ marks the standard-output route throughout.
 */
#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <system_error>

#include "tools/text.h"

namespace co2dat {

// Passes what the command writes on to the temporary file's stream, keeping the first error.
class OutputFile::FileBuffer final : public std::streambuf {
 public:
  // No put area is set, so nothing waits in this object: single characters arrive through overflow
  // and blocks through xsputn.
  explicit FileBuffer(std::FILE* file) : file_(file) {}
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    // Goes through xsputn so that single characters obey the same first-error rule as blocks.
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* data, std::streamsize size) override {
    // After a failure nothing more is handed to fwrite, which keeps the first cause and leaves no
    // later bytes behind a gap.
    if (error_ != 0) {
      return 0;
    }
    // Cleared first, since fwrite may fall short without setting errno and an older value would
    // then be reported.
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(size), file_);
    if (written != static_cast<std::size_t>(size)) {
      // EIO stands in for an unset errno: error_ must not stay 0 here, because commit reads 0 as
      // success.
      error_ = errno != 0 ? errno : EIO;
    }
    return static_cast<std::streamsize>(written);
  }

 private:
  // Borrowed from the ReplacingFile and not closed here; nothing may be written through it once
  // replacing_ is reset.
  std::FILE* file_;
  int error_ = 0;
};

// recfile's writers write through the command's stream; a failure is kept there.
class OutputFile::StreamSink final : public recfile::ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void append(std::span<const std::byte> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::ostream& out_;
};

namespace {

// The file behind standard input, when it is one the output could replace.
bool standardInputIs(const std::filesystem::path& target) {
  // Device and inode are compared, not names, so a link to the input is recognised too. A target
  // that does not exist yet makes stat fail and gives false.
  struct stat input {};
  struct stat output {};
  return ::fstat(STDIN_FILENO, &input) == 0 && ::stat(target.c_str(), &output) == 0 && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

}  // namespace

std::string writeErrorText(int error) {
  std::string text = std::strerror(error);
  switch (error) {
    case EFBIG:
      return text + " (EFBIG: the file-size limit, ulimit -f, is reached)";
    case ENOSPC:
      return text + " (ENOSPC: the file system is full)";
    case EDQUOT:
      return text + " (EDQUOT: the disk quota is used up)";
    default:
      return text;
  }
}

void addOutputOptions(CLI::App& command, OutputOptions& options, const std::string& what) {
  command.add_option("-o,--output", options.target, what + "; - for standard output")->required();
  command.add_flag("--force", options.force, "Replace a write-protected output, or one with other hard links");
}

OutputFile::OutputFile(std::string_view command, CommandRun& run) : command_(command), run_(run) {}

// Defined here because the unique_ptr members need the complete FileBuffer and StreamSink types to
// destroy them.
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::open(std::string_view command, const OutputOptions& options,
                                             const std::vector<CommandInput>& inputs, CommandRun& run) {
  std::unique_ptr<OutputFile> file(new OutputFile(command, run));
  const std::string prefix = "co2dat " + file->command_ + ": ";
  if (options.target == "-") {
    file->out_ = &run.out;
    file->sink_ = std::make_unique<StreamSink>(run.out);
    return file;
  }
  const std::filesystem::path target = options.target;
  for (const CommandInput& input : inputs) {
    const bool fromStandardInput = input.name == "-";
    // An input named "-" has no path to compare, so its descriptor is examined instead. This runs
    // before the ReplacingFile is created.
    if (fromStandardInput ? standardInputIs(target) : recfile::sameFile(input.name, target)) {
      run.err << prefix << shownName(options.target) << " is " << input.role
              << (fromStandardInput ? " (on standard input)" : "") << "; refusing to overwrite it\n";
      return nullptr;
    }
  }
  try {
    file->replacing_ = std::make_unique<recfile::ReplacingFile>(target, recfile::ReplaceOptions{options.force});
  } catch (const recfile::RefusedTarget& refused) {
    run.err << prefix << escaped(refused.what());
    // At most one hint is printed: for these two reasons the advice is standard output, even if
    // --force might apply.
    if (refused.reason() == recfile::RefusedTarget::NOT_A_REGULAR_FILE ||
        refused.reason() == recfile::RefusedTarget::OPEN_DESCRIPTOR) {
      run.err << " (-o - writes to standard output)";
    } else if (refused.forceReplaces()) {
      run.err << "; --force replaces it all the same";
    }
    run.err << '\n';
    return nullptr;
  } catch (const std::system_error& error) {
    run.err << prefix << escaped(error.what()) << '\n';
    return nullptr;
  }
  // Built in this order because the buffer uses the ReplacingFile's stream, the ostream uses the
  // buffer, and the sink uses the ostream.
  file->buffer_ = std::make_unique<FileBuffer>(file->replacing_->stream());
  file->fileStream_ = std::make_unique<std::ostream>(file->buffer_.get());
  file->out_ = file->fileStream_.get();
  file->sink_ = std::make_unique<StreamSink>(*file->out_);
  return file;
}

recfile::ByteSink& OutputFile::sink() { return *sink_; }

std::optional<std::filesystem::path> OutputFile::temporaryPath() const {
  if (replacing_ == nullptr) {
    return std::nullopt;
  }
  return replacing_->temporaryPath();
}

int OutputFile::commit() {
  const std::string prefix = "co2dat " + command_ + ": ";
  if (replacing_ == nullptr) {
    out_->flush();
    return status::OK;
  }
  // Checked before the replacement, so an incompletely written temporary file does not take the
  // target's place.
  if (buffer_->error() != 0) {
    run_.err << prefix << "cannot write " << shownName(replacing_->finalPath().string()) << ": "
             << writeErrorText(buffer_->error()) << '\n';
    replacing_.reset();
    return status::TROUBLE;
  }
  try {
    replacing_->commit();
  } catch (const std::system_error& error) {
    // The message ends in the system's text for the error; the cause is added to it.
    std::string message = error.what();
    const std::string systemText = error.code().message();
    // The length test keeps the subtraction from wrapping when the message is shorter than the
    // system text.
    if (message.size() >= systemText.size() &&
        message.compare(message.size() - systemText.size(), systemText.size(), systemText) == 0) {
      // The old ending is cut because writeErrorText begins with the system's text again: "x: No
      // space left on device" becomes "x: No space left on device (ENOSPC: the file system is
      // full)".
      message.resize(message.size() - systemText.size());
      message += writeErrorText(error.code().value());
    }
    run_.err << prefix << escaped(message) << '\n';
    replacing_.reset();
    return status::TROUBLE;
  }
  return status::OK;
}

}  // namespace co2dat
