// A scratch directory for the fuzz targets' files, in memory when the machine
// has /dev/shm, removed when the fuzzer ends.
#pragma once

#include <filesystem>
#include <span>

namespace fuzzing {

// The directory, made at the first call.
const std::filesystem::path& scratchDirectory();

// Replaces the file's contents with the bytes; aborts if it cannot.
void writeWhole(const std::filesystem::path& path, std::span<const std::byte> bytes);

}  // namespace fuzzing
