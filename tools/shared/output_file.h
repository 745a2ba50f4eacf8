// The file a command makes, the one way every command makes one: -o FILE
// goes through co2dta::recfile::ReplacingFile (never half-written, never a device, a
// FIFO or a directory, links followed, modes kept), -o - goes to standard
// output, and a refused target is one line and status 2.
//
//   OutputOptions output;                    // filled by addOutputOptions
//   auto file = OutputFile::open("plot", output, {{options.file, "the file being plotted"}}, run, OutputKind::TEXT);
//   if (!file) return status::TROUBLE;
//   file->out() << svg;
//   return file->commit();
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/recfile/record_writer.h"
#include "co2dta/recfile/replacing_file.h"
#include "tools/shared/command.h"

namespace co2tool {

// What -o and --force ask of a command's output.
struct OutputOptions {
  std::string target;  // a path, or - for standard output
  bool force = false;  // replace a write-protected file, or one with other hard links; bytes to a terminal
};

// Adds -o/--output (required) and --force to the command; `what` is -o's help.
void addOutputOptions(CLI::App& command, OutputOptions& options, const std::string& what);

// A file the command reads, which its output must never replace.
struct CommandInput {
  std::string name;       // a path, or - for standard input
  std::string_view role;  // what it is to the command: "the text being read"
};

// What a command writes, which decides what -o - does with it.
enum class OutputKind {
  TEXT,       // text, for a person too: -o - writes to a terminal as well
  BINARY,     // bytes: -o - refuses a terminal, as compressors do, unless --force
  READ_BACK,  // bytes the command reads back by name before they count: -o - makes
              // them in a scratch file first and copies them out on commit; as BINARY at a terminal
};

class OutputFile {
 public:
  // Opens the command's output. Nothing, with one line on run.err, when the
  // target is one of the inputs, is never to be replaced, needs --force, is
  // a terminal for bytes, or its temporary file cannot be made; the command
  // then ends with status 2.
  static std::unique_ptr<OutputFile> open(std::string_view command, const OutputOptions& options,
                                          const std::vector<CommandInput>& inputs, CommandRun& run, OutputKind kind);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the contents go. A failed write is kept and reported by flush or
  // commit. Of a file, seekp from the current position leaves a hole.
  [[nodiscard]] std::ostream& out() { return *out_; }
  // The same, for recfile's writers.
  [[nodiscard]] co2dta::recfile::ByteSink& sink();
  // For READ_BACK: the file the contents are in, to be read back once
  // flushed; nothing for the other kinds.
  [[nodiscard]] std::optional<std::filesystem::path> writtenPath() const;
  // Drops the contents written so far, for a command that makes them again
  // from the start; false when they cannot be dropped (the error is kept, for
  // flush to report), or go straight to standard output.
  [[nodiscard]] bool restart();
  // Writes out what is buffered. Returns 0, or 2 with one line on err naming
  // the cause (EFBIG, ENOSPC, ...) when writing failed; the command then ends
  // with that status, and no temporary file is left.
  [[nodiscard]] int flush();
  // Completes the output: flushes, then puts the file in place or copies it
  // to standard output. Returns 0, or 2 with one line on err as flush does.
  // Errors writing standard output are main's to report.
  [[nodiscard]] int commit();

 private:
  class FileBuffer;
  class StreamSink;
  OutputFile(std::string_view command, CommandRun& run, OutputKind kind);
  void openStream(std::FILE* stream);
  // Reports the write error, drops the temporary file and gives status 2.
  int failed(int error);
  int copyScratchOut();

  std::string command_;
  CommandRun& run_;
  OutputKind kind_;
  std::unique_ptr<co2dta::recfile::ReplacingFile> replacing_;
  std::unique_ptr<co2dta::recfile::ScratchFile> scratch_;
  std::unique_ptr<FileBuffer> buffer_;
  std::unique_ptr<std::ostream> fileStream_;
  std::ostream* out_ = nullptr;
  std::unique_ptr<StreamSink> sink_;
};

// The platform's text for a write error, with its cause named where a person
// can act on it: "File too large (EFBIG: the file-size limit, ulimit -f, is reached)".
std::string writeErrorText(int error);

}  // namespace co2tool
