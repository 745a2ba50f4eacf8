#include "recfile/framing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "recfile/format.h"

namespace recfile {
std::optional<Framing> framingNamed(std::string_view name) {
  const auto* found = std::find_if(NAMED_FRAMINGS.begin(), NAMED_FRAMINGS.end(),
                                   [&](const NamedFraming& named) { return named.name == name; });
  if (found == NAMED_FRAMINGS.end()) {
    return std::nullopt;
  }
  return found->framing;
}

std::string framingName(const Framing& framing) {
  for (const NamedFraming& named : NAMED_FRAMINGS) {
    if (named.framing == framing) {
      return std::string(named.name);
    }
  }
  if (framing.raw()) {
    return std::string(framing.byteOrder == ByteOrder::BIG ? "raw big-endian values" : "raw values");
  }
  std::string name = std::to_string(framing.wordBytes) + "-byte " +
                     (framing.byteOrder == ByteOrder::BIG ? "big-endian" : "little-endian") + " words";
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      return name + ", continuation bit";
    case LongRecords::NEGATIVE_LENGTHS:
      return name + ", negative lengths";
    case LongRecords::NONE:
      return name + ", no sub-records";
  }
  return name;
}

std::string describeFraming(const Framing& framing) {
  const std::string order = framing.byteOrder == ByteOrder::BIG ? "big-endian" : "little-endian";
  if (framing.raw()) {
    return order + " values without length words";
  }
  const std::string words = std::to_string(framing.wordBytes) + "-byte " + order + " length words";
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      return words + ", bit " + std::to_string(8 * framing.wordBytes - 1) + " continuing a record";
    case LongRecords::NEGATIVE_LENGTHS:
      return words + ", negative where a record goes on in another sub-record";
    case LongRecords::NONE:
      return words + ", one sub-record a record";
  }
  return words;
}

void storeWord(std::uint64_t word, std::byte* bytes, const Framing& framing) {
  const auto size = static_cast<std::size_t>(framing.wordBytes);
  for (std::size_t b = 0; b < size; ++b) {
    const std::size_t significance = framing.byteOrder == ByteOrder::BIG ? size - 1 - b : b;
    bytes[b] = static_cast<std::byte>(word >> (8U * significance));
  }
}

std::uint64_t longestSubrecord(const Framing& framing) {
  if (framing.raw()) {
    return ~std::uint64_t{0};
  }
  return framing.longRecords == LongRecords::NONE ? detail::wordMask(framing) : detail::topBit(framing) - 1U;
}

std::uint64_t writerSubrecordLimit(const Framing& framing) {
  if (framing.splitsRecords() && framing.wordBytes == static_cast<int>(LENGTH_WORD_BYTES)) {
    return MAX_SUBRECORD_BYTES;
  }
  return longestSubrecord(framing);
}

void swapValueBytes(std::span<std::byte> bytes) {
  // Two values at a time: reversing eight bytes and exchanging the halves
  // reverses each value's four.
  std::byte* at = bytes.data();
  std::size_t values = bytes.size() / VALUE_BYTES;
  for (; values >= 2; values -= 2, at += 2 * VALUE_BYTES) {
    std::uint64_t pair = 0;
    std::memcpy(&pair, at, sizeof pair);
    pair = std::rotl(__builtin_bswap64(pair), 32);
    std::memcpy(at, &pair, sizeof pair);
  }
  if (values == 1) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
  }
}

}  // namespace recfile
