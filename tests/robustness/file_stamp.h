// A file's stamp: what tells, without reading the file, that a run wrote or
// replaced it (testsupport::FileState compares the bytes as well, for files
// small enough to read). And cheap in-place changes of a file between cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>

namespace robustness {

struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uintmax_t inode = 0;

  bool operator==(const FileStamp&) const = default;
};

// The file's size, modification time and inode number.
FileStamp fileStamp(const std::filesystem::path& path);

// Prints a stamp for test failure messages.
std::ostream& operator<<(std::ostream& out, const FileStamp& stamp);

// Turns the file holding `from` into one holding `to`, writing only the bytes that differ.
void applyInPlace(const std::filesystem::path& path, std::span<const std::byte> from, std::span<const std::byte> to);

}  // namespace robustness
