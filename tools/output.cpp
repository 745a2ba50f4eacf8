#include "tools/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace co2dat {

StandardOutputBuffer::StandardOutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

StandardOutputBuffer::~StandardOutputBuffer() { drain(); }

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StandardOutputBuffer::sync() {
  drain();
  return error_ == 0 ? 0 : -1;
}

void StandardOutputBuffer::drain() {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  while (left > 0 && error_ == 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The reader has stopped reading: whatever it wanted it has, so the
      // command ends at once, with nothing to say and nothing to report.
      if (errno == EPIPE) {
        std::_Exit(0);
      }
      error_ = errno;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void ignoreBrokenPipeSignal() { (void)std::signal(SIGPIPE, SIG_IGN); }

}  // namespace co2dat
