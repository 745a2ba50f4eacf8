/*
 * Slides one buffer along a file: both constructors go through take, which fixes the size and
 * allocates, and each advance then drops the front of the buffer and refills the rest.
 */
#include "convert/block_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace co2dta::findings {

BlockFile::BlockFile(const std::filesystem::path& path, std::size_t capacity) : file_(path), capacity_(capacity) {
  if (file_->status() != recfile::InputFile::OPEN) {
    error_ = file_->status() == recfile::InputFile::CANNOT_OPEN ? file_->error() : EINVAL;
    return;
  }
  take(file_->descriptor());
}

BlockFile::BlockFile(int descriptor, std::size_t capacity) : capacity_(capacity) { take(descriptor); }

void BlockFile::take(int descriptor) {
  descriptor_ = descriptor;
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    error_ = errno != 0 ? errno : EIO;
    // A negative descriptor makes isOpen() false; the caller's own descriptor is not closed.
    descriptor_ = -1;
    return;
  }
  size_ = status.st_size;
  // A small file needs no more than itself.
  if (static_cast<std::uint64_t>(size_) < capacity_) {
    // The spare byte keeps held_ below capacity_: a 10-byte file gets 11, so BlockRecords::readOn
    // never mistakes it for a full block.
    capacity_ = static_cast<std::size_t>(size_) + 1;
  }
  buffer_ = std::make_unique_for_overwrite<std::byte[]>(capacity_);
}

bool BlockFile::startAt(std::int64_t offset) {
  if (offset < 0) {
    error_ = EINVAL;
    return false;
  }
  start_ = offset;
  return true;
}

bool BlockFile::advance(std::size_t keep) {
  // keep must not exceed held_, or the unsigned subtraction wraps. With 100 held and keep 70, the
  // last 30 move to the front and start_ grows by 70.
  const std::size_t kept = held_ - keep;
  if (kept > 0 && keep > 0) {
    std::memmove(buffer_.get(), buffer_.get() + keep, kept);
  }
  start_ += static_cast<std::int64_t>(keep);
  held_ = kept;
  while (held_ < capacity_ && !atEnd()) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(capacity_ - held_), size_ - start_ - static_cast<std::int64_t>(held_)));
    // Read at an offset of its own, so that a descriptor lent is left where it stands.
    const ssize_t got = ::pread(descriptor_, buffer_.get() + held_, wanted,
                                static_cast<off_t>(start_ + static_cast<std::int64_t>(held_)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // Zero bytes before size_ means the file shrank; error_ is then 0, unlike a failed read.
      error_ = got < 0 ? errno : 0;
      return false;
    }
    held_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  // stat follows symbolic links, so a link matches its target; a name that cannot be looked up
  // gives false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace co2dta::findings
