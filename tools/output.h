// Standard output for co2dat: a stream buffer over file descriptor 1 that
// ends the process quietly when the reader has gone (a closed pipe), and
// remembers any other write error for the exit status.
#pragma once

#include <array>
#include <streambuf>

namespace co2dat {

class StandardOutputBuffer final : public std::streambuf {
 public:
  // Starts with an empty buffer.
  StandardOutputBuffer();
  // Writes out what is still buffered.
  ~StandardOutputBuffer() override;
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // The error number of the first failed write other than a closed pipe, 0 if none.
  [[nodiscard]] int error() const { return error_; }

 protected:
  // Writes out the full buffer, then takes the character.
  int_type overflow(int_type c) override;
  // Writes out the buffer; -1 once a write has failed.
  int sync() override;

 private:
  // Writes the buffered bytes to descriptor 1, ending the process quietly on a closed pipe.
  void drain();

  std::array<char, 65536> buffer_{};
  int error_ = 0;
};

// Makes a write to a closed pipe fail with EPIPE instead of killing the process.
void ignoreBrokenPipeSignal();

}  // namespace co2dat
