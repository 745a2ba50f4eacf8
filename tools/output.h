// Standard output for co2dat: a stream buffer over file descriptor 1 that
// ends the process quietly when the reader has gone (a closed pipe), and
// remembers any other write error for the exit status.
#pragma once

#include <array>
#include <streambuf>

namespace co2dat {

class StandardOutputBuffer final : public std::streambuf {
 public:
  StandardOutputBuffer();
  ~StandardOutputBuffer() override;
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // The error number of the first failed write other than a closed pipe, 0 if none.
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void drain();

  std::array<char, 65536> buffer_{};
  int error_ = 0;
};

// Makes a write to a closed pipe fail with EPIPE instead of killing the process.
void ignoreBrokenPipeSignal();

}  // namespace co2dat
