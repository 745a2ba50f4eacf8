#include "co2dta/recfile/content_kind.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "co2dta/recfile/framing.h"

namespace co2dta::recfile {
namespace {

// Reads up to the buffer's size at the offset; the bytes read.
std::size_t readAt(int descriptor, std::span<std::byte> into, std::int64_t offset) noexcept {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(descriptor, into.data() + got, into.size() - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Whether the file's first sub-record is whole in words of the width and order.
bool firstRecordWhole(int descriptor, std::int64_t size, std::span<const std::byte> head, std::size_t wordBytes,
                      bool bigEndian) noexcept {
  if (head.size() < wordBytes) {
    return false;
  }
  // The continuation bit of the first sub-record is no part of its length.
  const Framing framing{bigEndian ? ByteOrder::BIG : ByteOrder::LITTLE, static_cast<int>(wordBytes),
                        wordBytes == 4 ? LongRecords::CONTINUATION_BIT : LongRecords::NONE};
  const std::uint64_t length = decodeLeadingWord(loadWord(head.data(), framing), framing).length;
  const auto words = static_cast<std::uint64_t>(2 * wordBytes);
  if (size < 0 || length > static_cast<std::uint64_t>(size) || length + words > static_cast<std::uint64_t>(size)) {
    return false;
  }
  std::array<std::byte, 8> trailing{};
  const std::span<std::byte> word = std::span(trailing).first(wordBytes);
  const auto at = static_cast<std::int64_t>(wordBytes + length);
  return readAt(descriptor, word, at) == wordBytes && loadWord(word.data(), framing) == length;
}

bool tableTextStart(std::string_view text) noexcept {
  // A table name (TabA1, TabB[2], TabC[3]) and an index in parentheses, then its bits.
  if (text.size() < 6 || !text.starts_with("Tab") || text[3] < 'A' || text[3] > 'E') {
    return false;
  }
  const std::string_view line = text.substr(0, text.find('\n'));
  const std::size_t open = line.find('(');
  const std::size_t bits = line.find(") 0x");
  return open != std::string_view::npos && open <= 8 && bits != std::string_view::npos && bits > open;
}

}  // namespace

ContentKind contentKind(std::span<const std::byte> head) noexcept {
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
  if (bytes.starts_with("\x89HDF\r\n\x1a\n")) {
    return ContentKind::NETCDF_HDF5;
  }
  if (bytes.size() >= 4 && bytes.starts_with("CDF") && (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 5)) {
    return ContentKind::NETCDF_CLASSIC;
  }
  // gzip: its magic, deflate (the one method) and flags with the reserved bits clear.
  if (bytes.size() >= 4 && bytes.starts_with("\x1f\x8b\x08") && (static_cast<unsigned char>(bytes[3]) & 0xe0U) == 0) {
    return ContentKind::GZIP;
  }
  if (bytes.starts_with(std::string_view("\xfd"
                                         "7zXZ\0",
                                         6))) {
    return ContentKind::XZ;
  }
  if (bytes.starts_with("\x28\xb5\x2f\xfd")) {
    return ContentKind::ZSTD;
  }
  // bzip2: "BZh", the block size 1 to 9, then a block's or the stream end's magic.
  if (bytes.size() >= 10 && bytes.starts_with("BZh") && bytes[3] >= '1' && bytes[3] <= '9' &&
      (bytes.substr(4, 6) == "\x31\x41\x59\x26\x53\x59" || bytes.substr(4, 6) == "\x17\x72\x45\x38\x50\x90")) {
    return ContentKind::BZIP2;
  }
  if (tableTextStart(bytes)) {
    return ContentKind::TABLE_TEXT;
  }
  return ContentKind::RECORDS;
}

ContentKind contentKindOf(int descriptor, std::int64_t size) noexcept {
  std::array<std::byte, CONTENT_HEAD_BYTES> buffer{};
  const std::span<const std::byte> head = std::span(buffer).first(readAt(descriptor, buffer, 0));
  const ContentKind kind = contentKind(head);
  if (kind == ContentKind::RECORDS) {
    return kind;
  }
  for (const std::size_t wordBytes : {std::size_t{4}, std::size_t{8}}) {
    for (const bool bigEndian : {false, true}) {
      if (firstRecordWhole(descriptor, size, head, wordBytes, bigEndian)) {
        return ContentKind::RECORDS;
      }
    }
  }
  return kind;
}

}  // namespace co2dta::recfile
