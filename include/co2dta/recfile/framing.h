// The framings record files come in: how the records of a file are marked on
// disk. The utility reads one of them, NATIVE_FRAMING (format.h); the tools
// read and write the others that record files are found in, by name.
//
// A worded framing frames each record as one or more sub-records
// [leading word | payload | trailing word]; its length words are 4 or 8 bytes
// in the framing's byte order, and a long-record convention says how a record
// goes on from one sub-record into the next. A raw framing has no length words
// at all: the file is the records' payloads one after another, and the reader
// is told their lengths.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "co2dta/export.h"

namespace co2dta::recfile {

enum class ByteOrder { LITTLE, BIG };

// How a sub-record says that its record goes on in the next one.
enum class LongRecords {
  // The top bit of a leading word: another sub-record follows; of a trailing
  // word: the sub-record is not its record's first. The rest is the length.
  CONTINUATION_BIT,
  // Length words as signed numbers: a leading word is -L when another
  // sub-record follows, a trailing word -L when the sub-record is not its
  // record's first, +L otherwise.
  NEGATIVE_LENGTHS,
  // A record is a single sub-record whose words hold its whole length.
  NONE,
};

struct CO2DTA_API Framing {
  ByteOrder byteOrder = ByteOrder::LITTLE;  // of the length words and of the 32-bit values
  int wordBytes = 4;                        // of a length word, 4 or 8; 0 for raw values
  LongRecords longRecords = LongRecords::CONTINUATION_BIT;

  friend constexpr bool operator==(const Framing&, const Framing&) = default;

  // Whether the file is payloads alone, without length words.
  [[nodiscard]] constexpr bool raw() const { return wordBytes == 0; }
  // Whether a record may take more than one sub-record.
  [[nodiscard]] constexpr bool splitsRecords() const { return !raw() && longRecords != LongRecords::NONE; }
};

// The utility's framing: 4-byte little-endian words, bit 31 continuing a record.
inline constexpr Framing NATIVE_FRAMING{};
inline constexpr Framing SWAPPED_FRAMING{ByteOrder::BIG, 4, LongRecords::CONTINUATION_BIT};
inline constexpr Framing EIGHT_BYTE_FRAMING{ByteOrder::LITTLE, 8, LongRecords::NONE};
inline constexpr Framing SWAPPED_EIGHT_BYTE_FRAMING{ByteOrder::BIG, 8, LongRecords::NONE};
inline constexpr Framing NEGATIVE_FRAMING{ByteOrder::LITTLE, 4, LongRecords::NEGATIVE_LENGTHS};
inline constexpr Framing RAW_FRAMING{ByteOrder::LITTLE, 0, LongRecords::NONE};

struct CO2DTA_API NamedFraming {
  std::string_view name;
  Framing framing;
};

// The framings the tools know by name, the native one first.
inline constexpr std::array<NamedFraming, 6> NAMED_FRAMINGS = {{
    {"native", NATIVE_FRAMING},
    {"swapped", SWAPPED_FRAMING},
    {"8-byte", EIGHT_BYTE_FRAMING},
    {"swapped-8-byte", SWAPPED_EIGHT_BYTE_FRAMING},
    {"negative", NEGATIVE_FRAMING},
    {"raw", RAW_FRAMING},
}};

// Every framing that can hold records, in the order of preference that
// settles which of several framings reading a file alike is named: the named
// framings in their order, then the others by byte order (little-endian
// first), words (4, 8, raw values) and long-record convention (continuation
// bit, negative lengths, none).
inline constexpr std::array<Framing, 14> ALL_FRAMINGS = {{
    NATIVE_FRAMING,
    SWAPPED_FRAMING,
    EIGHT_BYTE_FRAMING,
    SWAPPED_EIGHT_BYTE_FRAMING,
    NEGATIVE_FRAMING,
    RAW_FRAMING,
    {ByteOrder::LITTLE, 4, LongRecords::NONE},
    {ByteOrder::LITTLE, 8, LongRecords::CONTINUATION_BIT},
    {ByteOrder::LITTLE, 8, LongRecords::NEGATIVE_LENGTHS},
    {ByteOrder::BIG, 4, LongRecords::NEGATIVE_LENGTHS},
    {ByteOrder::BIG, 4, LongRecords::NONE},
    {ByteOrder::BIG, 8, LongRecords::CONTINUATION_BIT},
    {ByteOrder::BIG, 8, LongRecords::NEGATIVE_LENGTHS},
    {ByteOrder::BIG, 0, LongRecords::NONE},
}};

// A framing of ALL_FRAMINGS fixed when compiling. Code written over a framing
// of any type (`auto framing`) and reached through withFraming is compiled
// once for each, so that its length words are read with a load and the
// tests of its long-record convention are gone.
template <std::size_t Index>
struct KnownFraming {
  static constexpr Framing VALUE = ALL_FRAMINGS[Index];
  // NOLINTNEXTLINE(google-explicit-constructor): stands wherever a Framing does
  constexpr operator Framing() const { return VALUE; }
};

// The framing as the type Known, a KnownFraming or Framing itself.
template <class Known>
constexpr Known knownAs(const Framing& framing) {
  if constexpr (std::is_same_v<Known, Framing>) {
    return framing;
  } else {
    return Known{};
  }
}

namespace detail {

template <std::size_t Index, class Function>
decltype(auto) withFramingFrom(const Framing& framing, Function& function) {
  if constexpr (Index == ALL_FRAMINGS.size()) {
    return function(framing);
  } else {
    if (framing == ALL_FRAMINGS[Index]) {
      return function(KnownFraming<Index>{});
    }
    return withFramingFrom<Index + 1>(framing, function);
  }
}

}  // namespace detail

// Calls the function with the framing as its KnownFraming, or as it is when
// it is none of ALL_FRAMINGS; what the function returns for each must be of
// one type. The one dispatch over framings: a new word size or long-record
// convention is a new entry of ALL_FRAMINGS. It tries the framings in turn,
// so a walk takes it once, not for every record.
template <class Function>
decltype(auto) withFraming(const Framing& framing, Function&& function) {
  return detail::withFramingFrom<0>(framing, function);
}

// The name that asks for the framing to be found from the file instead.
inline constexpr std::string_view AUTO_FRAMING_NAME = "auto";

// How a framing is spelt by its parts, for one that has no name:
// ORDER,WORDS,LONG with ORDER little-endian or big-endian, WORDS 4 or 8 and
// LONG continuation, negative or none ("big-endian,4,negative"), and
// ORDER,raw for raw values ("big-endian,raw").
inline constexpr std::string_view FRAMING_SPELLING = "ORDER,WORDS,LONG";

// The framing of the name, or of its spelling by parts (which every framing
// has, named or not); nothing for text that names no framing.
CO2DTA_API std::optional<Framing> framingNamed(std::string_view name);

// The framing's name, or for one without a name its spelling by parts:
// "swapped", "big-endian,4,negative".
CO2DTA_API std::string framingName(const Framing& framing);

// The framing's spelling by parts, whether it has a name or not.
CO2DTA_API std::string framingSpelling(const Framing& framing);

// The framing in a few words: "4-byte big-endian length words, bit 31 continuing a record".
CO2DTA_API std::string describeFraming(const Framing& framing);

// The byte order of the machine's own values.
constexpr ByteOrder hostByteOrder() {
  return std::endian::native == std::endian::big ? ByteOrder::BIG : ByteOrder::LITTLE;
}

// A decoded leading word.
struct CO2DTA_API LeadingWord {
  std::uint64_t length = 0;
  bool continued = false;  // another sub-record of the record follows
};

namespace detail {

constexpr std::uint64_t topBit(const Framing& framing) {
  return std::uint64_t{1} << (8U * static_cast<unsigned>(framing.wordBytes) - 1U);
}

// All the bits of a word of the framing.
constexpr std::uint64_t wordMask(const Framing& framing) {
  return framing.wordBytes >= 8 ? ~std::uint64_t{0} : (topBit(framing) << 1U) - 1U;
}

// The word's two's complement negation within its width.
constexpr std::uint64_t negated(std::uint64_t word, const Framing& framing) {
  return (std::uint64_t{0} - word) & wordMask(framing);
}

}  // namespace detail

// Reads a length word of the framing from its wordBytes bytes. Inlined
// always, like the decoding below, so that a walk compiled for one framing
// reads a word with a load.
[[gnu::always_inline]] inline std::uint64_t loadWord(const std::byte* bytes, const Framing& framing) {
  if (framing.wordBytes == 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if (framing.byteOrder != hostByteOrder()) {
      word = (word >> 24U) | ((word >> 8U) & 0xff00U) | ((word << 8U) & 0xff0000U) | (word << 24U);
    }
    return word;
  }
  std::uint64_t word = 0;
  const auto size = static_cast<std::size_t>(framing.wordBytes);
  for (std::size_t b = 0; b < size; ++b) {
    const std::size_t significance = framing.byteOrder == ByteOrder::BIG ? size - 1 - b : b;
    word |= std::to_integer<std::uint64_t>(bytes[b]) << (8U * significance);
  }
  return word;
}

// Stores the length word as the framing's wordBytes bytes.
CO2DTA_API void storeWord(std::uint64_t word, std::byte* bytes, const Framing& framing);

// What a leading word as stored says.
[[gnu::always_inline]] constexpr LeadingWord decodeLeadingWord(std::uint64_t word, const Framing& framing) {
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      return {word & (detail::topBit(framing) - 1U), (word & detail::topBit(framing)) != 0};
    case LongRecords::NEGATIVE_LENGTHS:
      if ((word & detail::topBit(framing)) != 0) {
        return {detail::negated(word, framing), true};
      }
      return {word, false};
    case LongRecords::NONE:
      return {word, false};
  }
  return {};
}

// The leading word a writer stores for a sub-record of length bytes.
constexpr std::uint64_t leadingWordFor(std::uint64_t length, bool continued, const Framing& framing) {
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      return length | (continued ? detail::topBit(framing) : 0U);
    case LongRecords::NEGATIVE_LENGTHS:
      return continued ? detail::negated(length, framing) : length;
    case LongRecords::NONE:
      return length;
  }
  return length;
}

// Whether a leading word of the framing can say that an empty sub-record is
// followed by another: not with negative lengths, where -0 is 0.
constexpr bool statesEmptyContinued(const Framing& framing) {
  return framing.longRecords != LongRecords::NEGATIVE_LENGTHS;
}

// The trailing word a writer stores for a sub-record of length bytes.
[[gnu::always_inline]] constexpr std::uint64_t trailingWordFor(std::uint64_t length, bool firstOfRecord,
                                                               const Framing& framing) {
  switch (framing.longRecords) {
    case LongRecords::CONTINUATION_BIT:
      return length | (firstOfRecord ? 0U : detail::topBit(framing));
    case LongRecords::NEGATIVE_LENGTHS:
      return firstOfRecord ? length : detail::negated(length, framing);
    case LongRecords::NONE:
      return length;
  }
  return length;
}

// The longest payload one sub-record's words can state, whatever its place in its record.
CO2DTA_API std::uint64_t longestSubrecord(const Framing& framing);
// The most payload the project's writer puts into one sub-record.
CO2DTA_API std::uint64_t writerSubrecordLimit(const Framing& framing);

// Reverses the bytes of every 4-byte value of the bytes, whose size is a multiple of 4.
CO2DTA_API void swapValueBytes(std::span<std::byte> bytes);

}  // namespace co2dta::recfile
