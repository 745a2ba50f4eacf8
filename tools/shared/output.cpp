#include "tools/shared/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "recfile/replacing_file.h"

namespace co2tool {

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
      // The reader has stopped reading: whatever it wanted it has. The
      // command ends at once with the status it has reached, which for check
      // is its verdict, so a closed pipe never changes an answer.
      if (errno == EPIPE) {
        co2dta::recfile::removePendingTemporaryFiles();
        std::_Exit(closedPipeStatus_ != nullptr ? *closedPipeStatus_ : 0);
      }
      error_ = errno;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

namespace {

extern "C" void removeTemporaryFilesAndEnd(int signal) {
  co2dta::recfile::removePendingTemporaryFiles();
  // SA_RESETHAND has put the default action back: raised again, the signal
  // ends the process, as soon as this handler returns.
  (void)::raise(signal);
}

}  // namespace

void setUpSignals() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = removeTemporaryFilesAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      (void)::sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace co2tool
