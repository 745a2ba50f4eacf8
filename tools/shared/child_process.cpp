#include "tools/shared/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

#include "tools/shared/output.h"

namespace co2tool {
namespace {

// The first byte the child writes: how the work came out.
constexpr char RETURNED = 'R';
constexpr char THREW = 'T';

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

[[noreturn]] void beTheChild(pid_t parent, int readEnd, int writeEnd, const std::function<std::string()>& work) {
  (void)::close(readEnd);
  // Killed when the parent goes, whatever ends it; a parent already gone
  // before this took effect is seen as a new parent.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(EXIT_FAILURE);
  }
  resetSignalsInChild();
  // A fault in the work ends the child by its own signal, whatever handlers
  // this process has (a sanitizer's, a fuzzer's) for faults of its own.
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    (void)std::signal(fault, SIG_DFL);
  }
  std::string message;
  try {
    message = RETURNED + work();
  } catch (const std::exception& error) {
    message = THREW + std::string(error.what());
  } catch (...) {
    message = THREW + std::string("unexpected failure");
  }
  // Only what the work handed back leaves the child: no buffered output
  // flushed twice, no exit handlers of the parent's run.
  ::_exit(writeAll(writeEnd, message) ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Waits for the child to end; its wait status.
int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string signalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string ChildEnd::said() const {
  switch (how) {
    case How::HANDED_BACK:
      return "it finished";
    case How::THREW:
      return bytes;
    case How::SIGNALLED:
      return "it ended with " + signalName(signal);
    case How::EXITED:
      return "it ended with status " + std::to_string(status);
    case How::TIMED_OUT: {
      const auto tenths = (limit.count() + 50) / 100;
      // Appended piece by piece: GCC 12 takes "." + std::string for an
      // overlapping copy (-Wrestrict, a false positive of its inlining at -O3).
      std::string text = "it did not finish within " + std::to_string(tenths / 10);
      if (tenths % 10 != 0) {
        text += '.';
        text += std::to_string(tenths % 10);
      }
      return text + " s";
    }
    case How::NOT_STARTED:
      break;
  }
  return std::string("it could not be started: ") + std::strerror(error);
}

ChildEnd runInChild(const std::function<std::string()>& work, std::chrono::milliseconds limit) {
  ChildEnd end;
  end.limit = limit;
  std::array<int, 2> pipe{};
  if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
    end.error = errno;
    return end;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    end.error = errno;
    (void)::close(pipe[0]);
    (void)::close(pipe[1]);
    return end;
  }
  if (child == 0) {
    beTheChild(parent, pipe[0], pipe[1], work);
  }
  (void)::close(pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{pipe[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      timedOut = true;
      break;
    }
    std::array<char, 65536> chunk{};
    const ssize_t got = ready < 0 ? -1 : ::read(pipe[0], chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
  (void)::close(pipe[0]);
  if (timedOut) {
    (void)::kill(child, SIGKILL);
    (void)reap(child);
    end.how = ChildEnd::How::TIMED_OUT;
    return end;
  }
  const int status = reap(child);
  if (WIFSIGNALED(status)) {
    end.how = ChildEnd::How::SIGNALLED;
    end.signal = WTERMSIG(status);
  } else if (WEXITSTATUS(status) != EXIT_SUCCESS || received.empty()) {
    end.how = ChildEnd::How::EXITED;
    end.status = WEXITSTATUS(status);
  } else {
    end.how = received.front() == RETURNED ? ChildEnd::How::HANDED_BACK : ChildEnd::How::THREW;
    end.bytes = received.substr(1);
  }
  return end;
}

}  // namespace co2tool
