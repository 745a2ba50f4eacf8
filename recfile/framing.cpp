/*
 * Gives each framing its text forms and finds a framing again from its text, and supplies the
 * byte-level helpers for its length words and values. A spelling is put together from byte order,
 * word width and convention; the table of named framings is consulted before spellings in both
 * directions, so a name wins where a framing has one. The functions share no state and can be
 * called in any order.
 */
#include "co2dta/recfile/framing.h"

#include <bit>
#include <cstring>

#include "co2dta/recfile/format.h"

namespace co2dta::recfile {
namespace {

constexpr std::string_view orderWord(ByteOrder order) {
  return order == ByteOrder::BIG ? "big-endian" : "little-endian";
}

constexpr std::string_view conventionWord(LongRecords convention) {
  switch (convention) {
    case LongRecords::CONTINUATION_BIT:
      return "continuation";
    case LongRecords::NEGATIVE_LENGTHS:
      return "negative";
    case LongRecords::NONE:
      return "none";
  }
  return "none";
}

}  // namespace

std::optional<Framing> framingNamed(std::string_view name) {
  for (const NamedFraming& named : NAMED_FRAMINGS) {
    if (named.name == name) {
      return named.framing;
    }
  }
  // Spellings are generated and compared rather than parsed, so only the exact text
  // framingSpelling gives is accepted: other case or added spaces yield nullopt.
  for (const Framing& framing : ALL_FRAMINGS) {
    if (framingSpelling(framing) == name) {
      return framing;
    }
  }
  return std::nullopt;
}

// Four-byte big-endian words with a continuation bit give "big-endian,4,continuation"; a raw
// framing has no width or convention to add.
std::string framingSpelling(const Framing& framing) {
  std::string spelling(orderWord(framing.byteOrder));
  if (framing.raw()) {
    return spelling + ",raw";
  }
  return spelling + "," + std::to_string(framing.wordBytes) + "," + std::string(conventionWord(framing.longRecords));
}

std::string framingName(const Framing& framing) {
  for (const NamedFraming& named : NAMED_FRAMINGS) {
    if (named.framing == framing) {
      return std::string(named.name);
    }
  }
  return framingSpelling(framing);
}

std::string describeFraming(const Framing& framing) {
  const std::string order = framing.byteOrder == ByteOrder::BIG ? "big-endian" : "little-endian";
  if (framing.raw()) {
    return order + " values without length words";
  }
  std::string words = std::to_string(framing.wordBytes) + "-byte " + order + " length words";
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      // The top bit of the word, counted from 0: 31 for 4-byte words, 63 for 8-byte ones.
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
    // For a 4-byte big-endian word, byte 0 takes the shift of 24 and byte 3 the shift of 0. Bits
    // of the word above its width are dropped.
    const std::size_t significance = framing.byteOrder == ByteOrder::BIG ? size - 1 - b : b;
    bytes[b] = static_cast<std::byte>(word >> (8U * significance));
  }
}

std::uint64_t longestSubrecord(const Framing& framing) {
  if (framing.raw()) {
    return ~std::uint64_t{0};
  }
  // A convention that splits records gives up the top bit as its mark, so lengths stop just below
  // it.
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
  // Bytes after the last whole value are left as they are.
  std::size_t values = bytes.size() / VALUE_BYTES;
  for (; values >= 2; values -= 2, at += 2 * VALUE_BYTES) {
    std::uint64_t pair = 0;
    std::memcpy(&pair, at, sizeof pair);
    // Bytes 0 1 2 3 4 5 6 7 become 7 6 5 4 3 2 1 0, then 3 2 1 0 7 6 5 4.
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

}  // namespace co2dta::recfile
