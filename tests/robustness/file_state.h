// What a run must leave unchanged of its input file, and cheap in-place
// changes of a file between cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>

namespace robustness {

struct FileState {
  std::uintmax_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uintmax_t inode = 0;

  bool operator==(const FileState&) const = default;
};

// The file's size, modification time and inode number.
FileState fileState(const std::filesystem::path& path);

// Prints a state for test failure messages.
std::ostream& operator<<(std::ostream& out, const FileState& state);

// Turns the file holding `from` into one holding `to`, writing only the bytes that differ.
void applyInPlace(const std::filesystem::path& path, std::span<const std::byte> from, std::span<const std::byte> to);

}  // namespace robustness
