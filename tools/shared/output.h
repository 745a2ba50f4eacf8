// Standard output for co2dat: a stream buffer over file descriptor 1 that
// ends the process when the reader has gone (a closed pipe), with the status
// the command has reached, and remembers any other write error, which makes
// the command's status 2.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace co2tool {

class StandardOutputBuffer final : public std::streambuf {
 public:
  // Starts with an empty buffer.
  StandardOutputBuffer();
  // Writes out what is still buffered.
  ~StandardOutputBuffer() override;
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // On a closed pipe the process is to end with *status, the status the
  // command has reached by then; 0 until this is called.
  void endOnClosedPipeWith(const int* status) { closedPipeStatus_ = status; }
  // The error number of the first failed write other than a closed pipe, 0 if none.
  [[nodiscard]] int error() const { return error_; }

 protected:
  // Writes out the full buffer, then takes the character.
  int_type overflow(int_type c) override;
  // Writes out the buffer; -1 once a write has failed.
  int sync() override;

 private:
  // Writes the buffered bytes to descriptor 1, ending the process on a closed pipe.
  void drain();

  static constexpr std::size_t SIZE = 65536;
  // Not cleared: a start that zeroed it would cost a tenth of co2dat --version.
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(SIZE);
  const int* closedPipeStatus_ = nullptr;
  int error_ = 0;
};

// Sets the signals up for a command that writes files: a write to a closed
// pipe fails with EPIPE and one past the file-size limit with EFBIG instead of
// killing the process, and SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the
// temporary files of outputs not yet complete before they end the process.
void setUpSignals();

// In a child process of a command that ran setUpSignals: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT end the child at once, as if setUpSignals had never
// run (those ignored from the start stay ignored), so that it never removes
// the temporary files that are its parent's.
void resetSignalsInChild();

}  // namespace co2tool
