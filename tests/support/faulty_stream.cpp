/*
 * Replaces the unit table's stream opener with one that opens the file itself and wraps its
 * descriptor in a stream of custom callbacks. The open, read, seek and close paths each ask
 * strikes() whether the configured fault applies before or alongside the real system call.
 * Openings are counted across the process since installation, the other calls per stream in its
 * Cookie. The fault is one shared setting looked up at each call, so changing it also affects
 * streams already open.
 */
#include "tests/support/faulty_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "recfile/unit_table.h"

namespace testsupport {
namespace {

struct NamedError {
  std::string_view name;
  int error;
};

// The names parseFault accepts; other errors have to be given as decimal numbers.
constexpr NamedError ERROR_NAMES[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EBADF", EBADF},   {"EACCES", EACCES}, {"EROFS", EROFS},
    {"ENOENT", ENOENT}, {"EISDIR", EISDIR}, {"ESPIPE", ESPIPE}, {"EINTR", EINTR},   {"EPERM", EPERM},
    {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}, {"EINVAL", EINVAL}, {"EDQUOT", EDQUOT}, {"ESTALE", ESTALE},
};

constexpr std::pair<std::string_view, Fault::Call> CALL_NAMES[] = {
    {"open", Fault::Call::OPEN},
    {"read", Fault::Call::READ},
    {"seek", Fault::Call::SEEK},
    {"close", Fault::Call::CLOSE},
};

std::optional<Fault> activeFault;
int openings = 0;

// The calls a stream has made so far, against which the fault is counted.
struct Cookie {
  int fd = -1;
  int reads = 0;
  int seeks = 0;
  int closes = 0;
};

// Counts the call and says whether the fault strikes it; errno is then set.
bool strikes(Fault::Call call, int& count) {
  // Counting comes first, so the first call is number 1 and calls are counted even with no fault
  // set. With nth 2, call 2 fails; call 3 fails only if onward is set.
  ++count;
  if (!activeFault || activeFault->call != call || count < activeFault->nth ||
      (count > activeFault->nth && !activeFault->onward)) {
    return false;
  }
  errno = activeFault->error;
  return true;
}

ssize_t readCookie(void* cookie, char* buffer, std::size_t size) {
  auto* state = static_cast<Cookie*>(cookie);
  if (strikes(Fault::Call::READ, state->reads)) {
    return -1;
  }
  return ::read(state->fd, buffer, size);
}

// There is no fault kind for writing, so writes are neither counted nor made to fail.
ssize_t writeCookie(void* cookie, const char* buffer, std::size_t size) {
  return ::write(static_cast<Cookie*>(cookie)->fd, buffer, size);
}

int seekCookie(void* cookie, off64_t* offset, int whence) {
  auto* state = static_cast<Cookie*>(cookie);
  if (strikes(Fault::Call::SEEK, state->seeks)) {
    return -1;
  }
  // The stream expects the resulting position back through offset, which is therefore updated only
  // after a successful seek.
  const off64_t reached = ::lseek64(state->fd, *offset, whence);
  if (reached < 0) {
    return -1;
  }
  *offset = reached;
  return 0;
}

int closeCookie(void* cookie) {
  auto* state = static_cast<Cookie*>(cookie);
  // A struck close still releases the descriptor and the Cookie. The fault's errno is saved first
  // because the real close may overwrite it.
  const bool fails = strikes(Fault::Call::CLOSE, state->closes);
  const int error = errno;
  const int closed = ::close(state->fd);
  delete state;
  if (fails) {
    errno = error;
    return -1;
  }
  return closed;
}

std::FILE* openFaulty(const char* path, const char* mode) {
  int count = openings;
  // The attempt is counted before the mode is looked at, so an "r+" attempt and a following "r"
  // attempt are openings 1 and 2.
  const bool fails = strikes(Fault::Call::OPEN, count);
  openings = count;
  if (fails) {
    return nullptr;
  }
  int flags = 0;
  if (std::strcmp(mode, "r") == 0) {
    flags = O_RDONLY;
  } else if (std::strcmp(mode, "r+") == 0) {
    flags = O_RDWR;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = ::open(path, flags);
  if (fd < 0) {
    return nullptr;
  }
  // From here the stream owns the Cookie and the descriptor, and closeCookie frees them. If no
  // stream is made, that callback never runs, so both are released below with errno preserved.
  auto* cookie = new Cookie{fd};
  std::FILE* stream = ::fopencookie(cookie, mode, {&readCookie, &writeCookie, &seekCookie, &closeCookie});
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    delete cookie;
    errno = error;
  }
  return stream;
}

std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in int range: "", "2x" and "+2" give nothing. "-1" does parse,
  // so callers check the lower bound.
  if (problem != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<Fault> parseFault(std::string_view text) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  // For "read:2+:EIO" the parts are "read", "2+" and "EIO". A third colon stays in the error part,
  // which then matches no name or number.
  const std::string_view kind = text.substr(0, first);
  const std::string_view call = text.substr(first + 1, second - first - 1);
  const std::string_view error = text.substr(second + 1);

  Fault fault;
  bool known = false;
  for (const auto& [name, value] : CALL_NAMES) {
    if (name == kind) {
      fault.call = value;
      known = true;
    }
  }
  std::string_view count = call;
  // Only one plus is taken off, so "2++" leaves "2+", which parseNumber rejects.
  if (count.ends_with('+')) {
    fault.onward = true;
    count.remove_suffix(1);
  }
  const std::optional<int> nth = parseNumber(count);
  if (!known || !nth || *nth < 1) {
    return std::nullopt;
  }
  fault.nth = *nth;
  std::optional<int> number = parseNumber(error);
  for (const NamedError& named : ERROR_NAMES) {
    if (named.name == error) {
      number = named.error;
    }
  }
  if (!number || *number < 1) {
    return std::nullopt;
  }
  fault.error = *number;
  return fault;
}

void installFaultyOpener(std::optional<Fault> fault) {
  activeFault = fault;
  openings = 0;
  co2dta::recfile::setStreamOpener(&openFaulty);
}

void removeFaultyOpener() {
  // The opener goes first, then the fault; streams still open keep their callbacks but no longer
  // fail on demand.
  co2dta::recfile::setStreamOpener(nullptr);
  activeFault.reset();
}

}  // namespace testsupport
