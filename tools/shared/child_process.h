// Work done in a child process, for a library that may fault or loop forever
// on a hostile file: what goes wrong ends the child, never the command, which
// gets back what the work made, over a pipe, or how the child ended.
//
//   const ChildEnd end = runInChild([&] { return readTheFile(); }, std::chrono::seconds(10));
//   if (end.how != ChildEnd::How::HANDED_BACK) report(end.said());
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace co2tool {

struct ChildEnd {
  enum class How {
    HANDED_BACK,  // the work returned: bytes is what it returned
    THREW,        // the work threw: bytes is what the exception said
    SIGNALLED,    // a signal ended the child (a fault inside the work, for one)
    EXITED,       // the child exited before the work had returned, with status
    TIMED_OUT,    // the work did not return within the limit; the child was killed
    NOT_STARTED,  // no pipe or no child could be made: error says why
  };
  How how = How::NOT_STARTED;
  std::string bytes;
  int signal = 0;
  int status = 0;
  int error = 0;
  std::chrono::milliseconds limit{0};

  // How the child ended, for a message that names the work:
  // "it ended with SIGSEGV", "it did not finish within 10 s".
  [[nodiscard]] std::string said() const;
};

// Runs the work in a child process of this one and waits for it at most
// `limit`. The child dies with this process (by whatever signal ends it), is
// killed once the limit is reached, ends at once on SIGINT, SIGTERM, SIGHUP
// and SIGQUIT as a process without setUpSignals does, and leaves this
// process's temporary files and buffered output alone. The work must not
// need other threads of this process.
ChildEnd runInChild(const std::function<std::string()>& work, std::chrono::milliseconds limit);

// The signal's name: SIGSEGV, SIGABRT; "signal N" for one without a name.
std::string signalName(int signal);

}  // namespace co2tool
