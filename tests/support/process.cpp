/*
 * Runs one child process with its standard streams on pipes or on the files asked for, and returns
 * its output and how it ended. The argument and environment arrays are built before the fork; the
 * child then only redirects, changes directory and executes. The parent closes the child's pipe
 * ends, serves the remaining ones in a poll loop until both outputs end, and then reaps the child.
 * Ignoring SIGPIPE is a lasting change to the calling process.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         const ProcessStreams& streams) {
  // A child that exits before taking all its input must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    // Variables named in the options are left out here whether they are to be set or removed; the
    // next loop adds back those with a value, so no name appears twice.
    if (options.environment.count(name) == 0) environment.push_back(variable);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // Taken only once the environment is complete, since a later push_back could move the strings
  // and leave these pointers dangling.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int readerGone[2] = {-1, -1};
  // With the read end closed before the fork, no process can read this pipe. The ignored SIGPIPE
  // is inherited through exec, so the program's writes fail with EPIPE unless it resets the
  // signal.
  if (streams.outputReaderGone) {
    if (::pipe2(readerGone, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(readerGone[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Relative file names are opened before the chdir below and so refer to the caller's
    // directory, whereas a relative program path is resolved after it.
    const int input = streams.inputFile.empty() ? in[0] : ::open(streams.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = streams.outputReaderGone     ? readerGone[1]
                       : streams.outputFile.empty() ? out[1]
                                                    : ::open(streams.outputFile.c_str(), O_WRONLY | O_CLOEXEC);
    // Status 126 reports a failed setup or exec. _exit avoids flushing stdio buffers copied from
    // the parent.
    if (input < 0 || output < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(err[1], 2);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(126);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  closeQuietly(readerGone[1]);

  ProcessResult result;
  std::size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  // poll skips negative descriptors, so -1 marks a stream that is finished.
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so reading goes on until read returns no
      // more.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(fds[2].fd, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A program that stopped reading makes the write fail with EPIPE, which ends the input
      // without an error.
      if (n <= 0 || written == options.input.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  // The program may have closed its outputs while input was left; closing the pipe lets it see end
  // of file before the wait.
  closeQuietly(fds[2].fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::filesystem::path builtProgram(const std::string& name) { return std::filesystem::path(CO2DTA_BIN_DIR) / name; }

}  // namespace testsupport
