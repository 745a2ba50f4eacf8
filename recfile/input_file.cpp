/*
 * Looks at a path, opens it if it is a regular file, and owns the descriptor until a stream made
 * from it takes over. The constructor settles the status and throws nothing for a failed look or
 * open; a moved-from object gives up its handles, so one object closes them.
 */
#include "recfile/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "co2dta/recfile/replacing_file.h"

namespace co2dta::recfile {

InputFile::InputFile(const std::filesystem::path& path) {
  if (::stat(path.c_str(), &info_) != 0) {
    error_ = errno;
    return;
  }
  // Set before the open, so info_ stays usable even when opening fails.
  looked_ = true;
  if (!S_ISREG(info_.st_mode)) {
    status_ = NOT_REGULAR;
    return;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  status_ = OPEN;
}

InputFile::InputFile(InputFile&& other) noexcept
    : status_(other.status_),
      error_(other.error_),
      looked_(other.looked_),
      info_(other.info_),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Releases the file held so far before its handles are overwritten; the self-check above keeps
    // an object from closing its own.
    close();
    status_ = other.status_;
    error_ = other.error_;
    looked_ = other.looked_;
    info_ = other.info_;
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

std::string InputFile::kindName() const { return fileKindName(info_.st_mode); }

std::FILE* InputFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    // If this fails, the descriptor stays owned here and a later call tries again.
    stream_ = ::fdopen(fd_, "rb");
  }
  return stream_;
}

std::int64_t InputFile::streamSize() {
  std::FILE* file = stream();
  if (file == nullptr) {
    return -1;
  }
  off_t size = -1;
  if (::fseeko(file, 0, SEEK_END) == 0) {
    size = ::ftello(file);
  }
  // A failed seek to the end leaves size at -1, so both failures end here.
  if (size < 0 || ::fseeko(file, 0, SEEK_SET) != 0) {
    return -1;
  }
  return size;
}

void InputFile::close() noexcept {
  // The stream, once made, owns the descriptor.
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);
  } else if (fd_ >= 0) {
    (void)::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
}

}  // namespace co2dta::recfile
