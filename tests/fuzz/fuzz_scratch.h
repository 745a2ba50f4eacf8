// What the fuzz targets share: a scratch directory for their files, in memory
// when the machine has /dev/shm and removed when the fuzzer ends; the way a
// target reports a finding; and English report texts (LANG=C) for every target.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace fuzzing {

// The directory, made at the first call.
const std::filesystem::path& scratchDirectory();

// Replaces the file's contents with the bytes; aborts if it cannot.
void writeWhole(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Whether a file that a command makes while it writes (.NAME.XXXXXXXXXXXX) is
// left in the directory.
bool temporaryLeft(const std::filesystem::path& directory = scratchDirectory());

// Reports what the input broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzzing
