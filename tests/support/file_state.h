// What a run could change about a file: its bytes, its size and its
// modification time, taken to compare before and after the run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/co2_files.h"

namespace testsupport {

struct FileState {
  std::vector<std::byte> bytes;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileState& other) const {
    return bytes == other.bytes && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The state of the file now.
inline FileState fileState(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return {readFile(path), info.st_size, info.st_mtim};
}

// Dates the file in the past, so that a write during the run would show in its time however coarse the clock.
inline void backdate(const std::filesystem::path& path) {
  const timespec past[2] = {{978'307'200, 123'456'789}, {978'307'200, 123'456'789}};
  if (::utimensat(AT_FDCWD, path.c_str(), past, 0) != 0) throw std::runtime_error("cannot date " + path.string());
}

}  // namespace testsupport
