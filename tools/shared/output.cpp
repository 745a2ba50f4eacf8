#include "tools/shared/output.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "co2dta/recfile/replacing_file.h"

namespace co2tool {

StandardOutputBuffer::StandardOutputBuffer() { setp(buffer_.get(), buffer_.get() + SIZE); }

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
  setp(buffer_.get(), buffer_.get() + SIZE);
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

// The signals that end the process after its temporary files are removed.
constexpr std::array<int, 4> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs with every signal held back, so that a second one (a second Ctrl-C,
// timeout's signal to the process and then to its group) waits until the
// temporary files are gone instead of cutting their removal short. Only then
// does the first signal's own default action end the process: unblocked
// alone, the signal raised again is delivered at once, and the others stay
// held until the end.
extern "C" void removeTemporaryFilesAndEnd(int signal) {
  co2dta::recfile::removePendingTemporaryFiles();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)::sigaction(signal, &byDefault, nullptr);
  (void)::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void setUpSignals() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // Not SA_RESETHAND: the kernel would put the default action back as it
  // takes the signal, before it holds the signals back for the handler, and a
  // second signal in between would end the process with its files in place.
  struct sigaction action {};
  action.sa_handler = removeTemporaryFilesAndEnd;
  sigfillset(&action.sa_mask);
  for (const int signal : ENDING_SIGNALS) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      (void)::sigaction(signal, &action, nullptr);
    }
  }
}

void resetSignalsInChild() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const int signal : ENDING_SIGNALS) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == removeTemporaryFilesAndEnd) {
      (void)::sigaction(signal, &byDefault, nullptr);
    }
  }
}

}  // namespace co2tool
