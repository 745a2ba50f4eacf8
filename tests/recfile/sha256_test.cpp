// The SHA-256 an export records of its input: the standard's test vectors,
// every way of feeding a message in pieces, and coreutils' sha256sum for
// every length around the block and padding boundaries.
#include "recfile/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"

namespace {

// Hashes the message in a single update, which gives the piecewise test its reference value. The
// span covers the string's size, so the terminating null is not hashed.
std::string digestOf(const std::string& message) {
  co2dta::recfile::Sha256 sha;
  sha.update(std::as_bytes(std::span(message)));
  return co2dta::recfile::hexDigest(sha.finish());
}

TEST(Sha256, StandardTestVectors) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  // The lengths matter as much as the text: the empty message is hashed as padding alone, and the
  // 56-byte one leaves no room in its 64-byte block for the marker byte and the 8-byte length, so
  // padding spills into a second block.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& vector : vectors) {
    EXPECT_EQ(digestOf(vector.message), vector.digest) << vector.message.substr(0, 60);
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  // 300 bytes make four full 64-byte blocks and 44 bytes more. The cast keeps the low eight bits,
  // so n = 37 gives 262, stored as 6.
  for (int n = 0; n < 300; ++n) message += static_cast<char>(n * 7 + 3);
  const std::string whole = digestOf(message);
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (const std::size_t second :
         {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
      // Keeps the second piece inside the message: with first = 290 and second = 64, middle is 10
      // and the third piece is empty.
      const std::size_t middle = std::min(second, message.size() - first);
      co2dta::recfile::Sha256 sha;
      const auto bytes = std::as_bytes(std::span(message));
      sha.update(bytes.first(first));
      sha.update(bytes.subspan(first, middle));
      sha.update(bytes.subspan(first + middle));
      ASSERT_EQ(co2dta::recfile::hexDigest(sha.finish()), whole) << first << " + " << middle;
    }
  }
}

TEST(Sha256, FilesAgreeWithSha256sumAtEveryLengthAroundTheBlocks) {
  testsupport::ScratchDir dir;
  std::vector<std::byte> bytes;
  // The byte is appended after the checks, so each pass hashes a file of exactly `length` bytes,
  // beginning with the empty file.
  for (std::size_t length = 0; length <= 200; ++length) {
    testsupport::writeFile(dir / "f", bytes);
    const auto sum = testsupport::runProcess({"/usr/bin/sha256sum", (dir / "f").string()});
    ASSERT_EQ(sum.exitStatus, 0);
    const std::optional<co2dta::recfile::FileDigest> digest = co2dta::recfile::fileSha256(dir / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->bytes, length);
    // sha256sum prints the 64 hex digits first and the file name after them, so only the digits
    // are compared.
    EXPECT_EQ(digest->sha256, sum.out.substr(0, 64)) << length;
    bytes.push_back(static_cast<std::byte>(length * 31 + 0x80));
  }
  EXPECT_FALSE(co2dta::recfile::fileSha256(dir / "absent"));
}

}  // namespace
