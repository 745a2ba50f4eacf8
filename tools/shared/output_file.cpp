/*
 * Gives a command one stream for its output, backed by standard output itself, by a scratch file
 * copied there at the end, or by a temporary file that takes the target's place. Bytes for a file
 * pass through a FileBuffer into a stdio stream, and the first error is kept until flush reports
 * it. A null buffer_ means direct standard output; a buffer_ with neither file left means the
 * output has failed or its scratch file has been copied out. commit comes last and flushes first.
 */
#include "tools/shared/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <utility>
#include <vector>

#include "tools/shared/text.h"

namespace co2tool {

// Passes what the command writes on to the temporary file's stream, keeping the first error.
class OutputFile::FileBuffer final : public std::streambuf {
 public:
  // No put area is set, so single characters come to overflow and blocks to xsputn, and stdio does
  // the buffering. The stream is borrowed and is not closed here.
  explicit FileBuffer(std::FILE* file) : file_(file) {}
  [[nodiscard]] int error() const { return error_; }
  // Drops what was written; false, the error kept, when the file cannot be emptied.
  bool dropContents() {
    if (error_ != 0) {
      return false;
    }
    errno = 0;
    // Buffered bytes must leave stdio before the cut, or they would land in the file after it.
    // ftruncate leaves the position alone, so without the seek the next write after 100 dropped
    // bytes would start at 100, behind a run of zeros.
    if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0 || ::fseeko(file_, 0, SEEK_SET) != 0) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  // Moves on from where the file is; bytes passed over read as zeros and take no room.
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
    if (error_ != 0 || direction != std::ios_base::cur || (which & std::ios_base::out) == 0) {
      return {off_type(-1)};
    }
    // An offset of 0 is how tellp asks for the position, so nothing is moved then. Moving past the
    // end does not lengthen the file: skipping 4096 bytes of an empty file and writing one gives
    // 4097, skipping alone gives 0.
    if (offset != 0 && ::fseeko(file_, static_cast<off_t>(offset), SEEK_CUR) != 0) {
      error_ = errno != 0 ? errno : EIO;
      return {off_type(-1)};
    }
    const off_t at = ::ftello(file_);
    return {off_type(at)};
  }

  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (error_ != 0) {
      return 0;
    }
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(size), file_);
    // A short count is a failure, and later calls return 0 at once, so the first cause stays. EIO
    // stands in when errno was left at 0.
    if (written != static_cast<std::size_t>(size)) {
      error_ = errno != 0 ? errno : EIO;
    }
    return static_cast<std::streamsize>(written);
  }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// recfile's writers write through the command's stream; a failure is kept there.
class OutputFile::StreamSink final : public co2dta::recfile::ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  // Never fails here: the stream keeps the error, for flush and commit to report.
  [[nodiscard]] co2dta::Result<co2dta::Done> append(std::span<const std::byte> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return co2dta::Result<co2dta::Done>(co2dta::Done{});
  }

 private:
  std::ostream& out_;
};

namespace {

// The file behind standard input, when it is one the output could replace.
bool standardInputIs(const std::filesystem::path& target) {
  struct stat input {};
  struct stat output {};
  // Device and inode are compared because standard input may have no name to go by. A target that
  // does not exist yet fails stat and so does not match.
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
  command.add_flag("--force", options.force,
                   "Replace a write-protected output, or one with other hard links; with -o -, write bytes to a "
                   "terminal");
}

OutputFile::OutputFile(std::string_view command, CommandRun& run, OutputKind kind)
    : command_(command), run_(run), kind_(kind) {}

// Defined here, where FileBuffer and StreamSink are complete, as their unique_ptr members need.
// Members go in reverse order, so the sink, stream and buffer are gone before the file they write
// to.
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::open(std::string_view command, const OutputOptions& options,
                                             const std::vector<CommandInput>& inputs, CommandRun& run,
                                             OutputKind kind) {
  std::unique_ptr<OutputFile> file(new OutputFile(command, run, kind));
  const std::string prefix = "co2dat " + file->command_ + ": ";
  if (options.target == "-") {
    // READ_BACK is refused here too: its bytes would reach the terminal only at commit, after all
    // the work is done.
    if (kind != OutputKind::TEXT && !options.force && ::isatty(STDOUT_FILENO) != 0) {
      run.err << prefix
              << "standard output is a terminal; binary output is not written to one (redirect it to a file or "
                 "a pipe, or give --force)\n";
      return nullptr;
    }
    if (kind != OutputKind::READ_BACK) {
      file->out_ = &run.out;
      file->sink_ = std::make_unique<StreamSink>(run.out);
      return file;
    }
    auto scratch = co2dta::recfile::ScratchFile::create(file->command_);
    if (!scratch) {
      run.err << prefix << "for standard output, " << escaped(scratch.failure().message) << '\n';
      return nullptr;
    }
    file->scratch_ = std::move(scratch.value());
    file->openStream(file->scratch_->stream());
    return file;
  }
  const std::filesystem::path target = options.target;
  // The inputs are checked before a temporary file is made, and --force does not lift this
  // refusal.
  for (const CommandInput& input : inputs) {
    const bool fromStandardInput = input.name == "-";
    if (fromStandardInput ? standardInputIs(target) : co2dta::recfile::sameFile(input.name, target)) {
      run.err << prefix << shownName(options.target) << " is " << input.role
              << (fromStandardInput ? " (on standard input)" : "") << "; refusing to overwrite it\n";
      return nullptr;
    }
  }
  auto replacing = co2dta::recfile::ReplacingFile::create(target, co2dta::recfile::ReplaceOptions{options.force});
  if (!replacing) {
    const co2dta::Failure& failure = replacing.failure();
    run.err << prefix << escaped(failure.message);
    if (co2dta::recfile::neverReplaced(failure)) {
      run.err << " (-o - writes to standard output)";
    } else if (co2dta::recfile::forceReplaces(failure)) {
      run.err << "; --force replaces it all the same";
    }
    run.err << '\n';
    return nullptr;
  }
  file->replacing_ = std::move(replacing.value());
  file->openStream(file->replacing_->stream());
  return file;
}

void OutputFile::openStream(std::FILE* stream) {
  // Each object holds a pointer or reference to an earlier one, so the order of these lines
  // matters.
  buffer_ = std::make_unique<FileBuffer>(stream);
  fileStream_ = std::make_unique<std::ostream>(buffer_.get());
  out_ = fileStream_.get();
  sink_ = std::make_unique<StreamSink>(*out_);
}

co2dta::recfile::ByteSink& OutputFile::sink() { return *sink_; }

std::optional<std::filesystem::path> OutputFile::writtenPath() const {
  if (kind_ != OutputKind::READ_BACK) {
    return std::nullopt;
  }
  // The contents stay under the temporary name until commit. One of the two files must still be
  // held, so ask before commit and not after a failure.
  return scratch_ != nullptr ? scratch_->path() : replacing_->temporaryPath();
}

int OutputFile::failed(int error) {
  run_.err << "co2dat " << command_ << ": cannot write "
           << (replacing_ != nullptr
                   ? shownName(replacing_->finalPath().string())
                   : "the temporary file " + shownName(scratch_->path().string()) + " for standard output")
           << ": " << writeErrorText(error) << '\n';
  // The message above reads its path from these objects, so they go only after it. Both being null
  // tells a later flush that the failure has been reported.
  replacing_.reset();
  scratch_.reset();
  return status::TROUBLE;
}

int OutputFile::flush() {
  // For a file this moves nothing, as FileBuffer has no sync of its own; the fflush below pushes
  // the bytes out. For direct standard output it is the whole job, and an error is left in the
  // stream.
  out_->flush();
  if (buffer_ == nullptr) {
    return status::OK;
  }
  if (replacing_ == nullptr && scratch_ == nullptr) {
    // Failed before, and said so then.
    return status::TROUBLE;
  }
  // The kept error comes first: after a failed write, fflush may still succeed and hide it.
  if (buffer_->error() != 0) {
    return failed(buffer_->error());
  }
  errno = 0;
  if (std::fflush(replacing_ != nullptr ? replacing_->stream() : scratch_->stream()) != 0) {
    return failed(errno != 0 ? errno : EIO);
  }
  return status::OK;
}

bool OutputFile::restart() {
  out_->flush();
  return buffer_ != nullptr && buffer_->dropContents();
}

int OutputFile::commit() {
  if (const int flushed = flush(); flushed != status::OK || buffer_ == nullptr) {
    return flushed;
  }
  if (scratch_ != nullptr) {
    return copyScratchOut();
  }
  const std::string prefix = "co2dat " + command_ + ": ";
  if (const co2dta::Result<co2dta::Done> committed = replacing_->commit(); !committed) {
    // The cause is named after what failed, where a person can act on it.
    const co2dta::Failure& failure = committed.failure();
    run_.err << prefix << escaped(failure.action + ": " + writeErrorText(failure.code)) << '\n';
    replacing_.reset();
    return status::TROUBLE;
  }
  return status::OK;
}

int OutputFile::copyScratchOut() {
  errno = 0;
  // Opened again by name to read from the start; commit has flushed, so the whole contents are
  // there. When fopen fails, the null pointer is not passed to fclose.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(scratch_->path().c_str(), "rb"), &std::fclose);
  std::vector<char> chunk(std::size_t{1} << 16U);
  while (in != nullptr) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
    run_.out.write(chunk.data(), static_cast<std::streamsize>(got));
    // A short read means the end or an error, told apart by ferror below. 150000 bytes come as
    // 65536, 65536 and 18928; a size that is an exact multiple takes one more read of 0.
    if (got < chunk.size()) {
      break;
    }
  }
  if (in == nullptr || std::ferror(in.get()) != 0) {
    run_.err << "co2dat " << command_ << ": cannot read the temporary file " << shownName(scratch_->path().string())
             << ": " << std::strerror(errno != 0 ? errno : EIO) << '\n';
    scratch_.reset();
    return status::TROUBLE;
  }
  scratch_.reset();
  // A failed write of standard output is main's to report; the command must not go on as if it had succeeded.
  run_.out.flush();
  return run_.out.good() ? status::OK : status::TROUBLE;
}

}  // namespace co2tool
