/*
 * Computes SHA-256 digests over byte spans, streams and files, and writes them as hex text. The
 * file version opens the file and passes it to the stream version, which feeds the hash in 64 KiB
 * blocks and counts the bytes.
 */
#include "recfile/sha256.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace co2dta::recfile {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::update(std::span<const std::byte> bytes) {
  sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::array<std::uint8_t, SHA256_DIGEST_SIZE> Sha256::finish() {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context_, digest.size(), digest.data());
  return digest;
}

std::string hexDigest(const std::array<std::uint8_t, SHA256_DIGEST_SIZE>& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    // High half first, so 0x3a gives "3" and then "a", and a small byte such as 0x05 keeps its
    // leading zero.
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0xf];
  }
  return text;
}

std::optional<FileDigest> streamSha256(std::FILE* stream) {
  Sha256 sha;
  FileDigest result;
  std::vector<std::byte> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
    sha.update(std::span(buffer).first(got));
    result.bytes += got;
    // A short read means end of file or an error, which ferror tells apart below. A stream of
    // exactly 65536 bytes takes a second read that returns 0.
    if (got < buffer.size()) {
      break;
    }
  }
  if (std::ferror(stream) != 0) {
    return std::nullopt;
  }
  result.sha256 = hexDigest(sha.finish());
  return result;
}

std::optional<FileDigest> fileSha256(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!stream) {
    return std::nullopt;
  }
  return streamSha256(stream.get());
}

}  // namespace co2dta::recfile
