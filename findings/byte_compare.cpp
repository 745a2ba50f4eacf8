/*
 * Walks two block readers in step and compares what each holds, so memory use does not grow with
 * the files. Both public forms first settle the case of one and the same file, then hand their
 * readers to one loop, which ends at the first difference, at a failed read or when both files run
 * out together. A failure is told with the side it fell on.
 */
#include "findings/byte_compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert/block_file.h"

namespace co2dta::findings {
namespace {

// Reads the file's next block; false when the read fails.
bool readOn(BlockFile& file) {
  errno = 0;
  // Giving up all that is held makes the next block begin where this one ended, which the running
  // offset relies on.
  return file.advance(file.held().size());
}

// EIO stands in for a missing number, so a failure never carries 0.
int errorOf(const BlockFile& file) { return file.error() != 0 ? file.error() : EIO; }

ByteComparison compareOpen(BlockFile& first, BlockFile& second) {
  if (!first.isOpen()) {
    return {ByteComparison::CANNOT_READ_A, 0, errorOf(first)};
  }
  if (!second.isOpen()) {
    return {ByteComparison::CANNOT_READ_B, 0, errorOf(second)};
  }
  for (std::int64_t offset = 0;;) {
    if (!readOn(first)) {
      return {ByteComparison::CANNOT_READ_A, offset, errorOf(first)};
    }
    if (!readOn(second)) {
      return {ByteComparison::CANNOT_READ_B, offset, errorOf(second)};
    }
    const std::span<const std::byte> left = first.held();
    const std::span<const std::byte> right = second.held();
    const std::size_t both = std::min(left.size(), right.size());
    if (std::memcmp(left.data(), right.data(), both) != 0) {
      const auto at = std::mismatch(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(both), right.begin());
      return {ByteComparison::DIFFER, offset + (at.first - left.begin()), 0};
    }
    if (left.size() != right.size()) {
      // The shared bytes agree, so 100 and 60 bytes held at offset 4096 differ at 4156.
      return {ByteComparison::DIFFER, offset + static_cast<std::int64_t>(both), 0};
    }
    if (both == 0) {
      return {};
    }
    offset += static_cast<std::int64_t>(both);
  }
}

}  // namespace

ByteComparison compareBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (sameFile(a, b)) {
    return {};
  }
  BlockFile first(a);
  if (!first.isOpen()) {
    return {ByteComparison::CANNOT_READ_A, 0, errorOf(first)};
  }
  BlockFile second(b);
  return compareOpen(first, second);
}

ByteComparison compareBytes(int a, int b) {
  struct stat left {};
  struct stat right {};
  if (::fstat(a, &left) == 0 && ::fstat(b, &right) == 0 && left.st_dev == right.st_dev && left.st_ino == right.st_ino) {
    return {};
  }
  BlockFile first(a);
  BlockFile second(b);
  return compareOpen(first, second);
}

}  // namespace co2dta::findings
