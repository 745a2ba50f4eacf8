/*
 * Takes a file's stamp from a single stat call, prints it for test messages, and turns one content
 * into another with at most one write and one truncation. The rewrite keeps the inode, since it
 * opens the existing file without creating or replacing it. Failed system calls surface as
 * std::system_error.
 */
#include "tests/robustness/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace robustness {

FileStamp fileStamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
  // Seconds and nanoseconds become one count, so changes within the same second can still differ:
  // 2 s and 5 ns give 2000000005.
  return {static_cast<std::uintmax_t>(status.st_size),
          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
          static_cast<std::uintmax_t>(status.st_ino)};
}

std::ostream& operator<<(std::ostream& out, const FileStamp& stamp) {
  return out << "{size " << stamp.size << ", mtime " << stamp.modifiedNanoseconds << " ns, inode " << stamp.inode
             << "}";
}

void applyInPlace(const std::filesystem::path& path, std::span<const std::byte> from, std::span<const std::byte> to) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  const std::size_t common = std::min(from.size(), to.size());
  const auto [first, ignored] =
      std::mismatch(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(common), to.begin());
  std::size_t begin = static_cast<std::size_t>(first - from.begin());
  std::size_t end = common;
  while (end > begin && from[end - 1] == to[end - 1]) --end;
  // Bytes beyond the old end must all be written: growing from 4 bytes to 6 with the first
  // difference at 2 writes bytes 2 to 5.
  if (to.size() > common) end = to.size();
  bool ok = true;
  if (end > begin) {
    ok = ::pwrite(fd, to.data() + begin, end - begin, static_cast<off_t>(begin)) == static_cast<ssize_t>(end - begin);
  }
  if (ok && to.size() < from.size()) ok = ::ftruncate(fd, static_cast<off_t>(to.size())) == 0;
  // Saved first because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!ok) throw std::system_error(error, std::generic_category(), "cannot rewrite " + path.string());
}

}  // namespace robustness
