// SHA-256 (FIPS 180-4) of a file's bytes, for the provenance an export
// records about its input; the Python side gives the same. The digest is
// nettle's.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace co2dta::recfile {

class Sha256 {
 public:
  // Starts the digest of an empty message.
  Sha256();

  // Appends the bytes to the message.
  void update(std::span<const std::byte> bytes);
  // The digest of the message so far; the object starts an empty message afterwards.
  [[nodiscard]] std::array<std::uint8_t, SHA256_DIGEST_SIZE> finish();

 private:
  sha256_ctx context_{};
};

// The digest as 64 lower-case hex digits.
std::string hexDigest(const std::array<std::uint8_t, SHA256_DIGEST_SIZE>& digest);

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The size and SHA-256 of the stream's bytes from where it stands to its end; nothing when it cannot be read.
std::optional<FileDigest> streamSha256(std::FILE* stream);

// The size and SHA-256 of the file's contents, read from start to end; nothing when it cannot be read.
std::optional<FileDigest> fileSha256(const std::filesystem::path& file);

}  // namespace co2dta::recfile
