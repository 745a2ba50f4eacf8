// SHA-256 (FIPS 180-4) of a file's bytes, for the provenance an export
// records about its input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace co2dat {

class Sha256 {
 public:
  // Starts the digest of an empty message.
  Sha256();

  // Appends the bytes to the message.
  void update(std::span<const std::byte> bytes);
  // The digest of the message so far; the object takes no more bytes afterwards.
  [[nodiscard]] std::array<std::uint8_t, 32> finish();

 private:
  // Mixes one 64-byte block into the state.
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockFill_ = 0;
  std::uint64_t messageBytes_ = 0;
};

// The digest as 64 lower-case hex digits.
std::string hexDigest(const std::array<std::uint8_t, 32>& digest);

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The size and SHA-256 of the file's contents, read from start to end; nothing when it cannot be read.
std::optional<FileDigest> digestFile(const std::filesystem::path& file);

}  // namespace co2dat
