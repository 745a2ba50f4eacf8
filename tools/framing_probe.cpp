/*
 * Tests a framing by walking a file's records: a sub-record is a length word, its payload and a
 * second length word, and the walk goes on only while the two words agree and the payload fits in
 * the file. probeFraming keeps the position, has the leading word decoded into a length and a
 * continuation mark, then checks the trailing word against that length. The first misfit ends the
 * walk with the records counted so far.
 */
#include "tools/framing_probe.h"

#include <cstdlib>

namespace co2dat {
namespace {

// Reads the word of the framing at the absolute offset; false when it cannot be read.
bool readWord(std::FILE* stream, std::int64_t offset, Framing framing, std::uint64_t& word) {
  unsigned char bytes[8];
  const std::size_t size = framing == Framing::EIGHT_BYTE_WORDS ? 8 : 4;
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(bytes, 1, size, stream) != size) {
    return false;
  }
  word = 0;
  for (std::size_t b = 0; b < size; ++b) {
    // Shifts build the same value on any host. Bytes 00 00 00 18 give 24 when BYTE_SWAPPED and
    // 402653184 under NEGATIVE_SUBRECORDS.
    const std::size_t shift = framing == Framing::BYTE_SWAPPED ? 8 * (size - 1 - b) : 8 * b;
    word |= std::uint64_t{bytes[b]} << shift;
  }
  return true;
}

struct Subrecord {
  std::int64_t length = 0;
  bool continued = false;
};

// For BYTE_SWAPPED the top bit means that another sub-record follows: 0x80000018 is length 24,
// continued. negative is set but never cleared, so it covers all sub-records of a record.
Subrecord decodeLeading(std::uint64_t word, Framing framing, bool& negative) {
  switch (framing) {
    case Framing::BYTE_SWAPPED:
      return {static_cast<std::int64_t>(word & 0x7fff'ffffU), (word & 0x8000'0000U) != 0};
    case Framing::EIGHT_BYTE_WORDS:
      return {static_cast<std::int64_t>(word & 0x7fff'ffff'ffff'ffffU), false};
    case Framing::NEGATIVE_SUBRECORDS: {
      const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
      if (value < 0) {
        negative = true;
      }
      // Widened before llabs, so that the lowest 32-bit value gives 2147483648 instead of
      // overflowing.
      return {std::llabs(std::int64_t{value}), value < 0};
    }
  }
  return {};
}

bool trailingAgrees(std::uint64_t word, Framing framing, std::int64_t length) {
  switch (framing) {
    case Framing::BYTE_SWAPPED:
      return static_cast<std::int64_t>(word & 0x7fff'ffffU) == length;
    case Framing::EIGHT_BYTE_WORDS:
      return static_cast<std::int64_t>(word) == length;
    case Framing::NEGATIVE_SUBRECORDS:
      return std::llabs(std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(word))}) == length;
  }
  return false;
}

}  // namespace

ProbeResult probeFraming(std::FILE* stream, std::int64_t size, Framing framing, std::int64_t recordLimit) {
  const std::int64_t wordBytes = framing == Framing::EIGHT_BYTE_WORDS ? 8 : 4;
  ProbeResult result;
  std::int64_t position = 0;
  while (result.records < recordLimit && position < size) {
    bool continued = true;
    bool negative = false;
    std::int64_t payload = 0;
    while (continued) {
      std::uint64_t word = 0;
      if (size - position < 2 * wordBytes || !readWord(stream, position, framing, word)) {
        return result;
      }
      const Subrecord subrecord = decodeLeading(word, framing, negative);
      // Subtracting avoids a sum that a length near 2^63 would overflow; the check above keeps the
      // right side at 0 or more.
      if (subrecord.length > size - position - 2 * wordBytes) {
        return result;
      }
      position += wordBytes + subrecord.length;
      payload += subrecord.length;
      if (!readWord(stream, position, framing, word) || !trailingAgrees(word, framing, subrecord.length)) {
        return result;
      }
      position += wordBytes;
      continued = subrecord.continued;
    }
    // Reached only by a whole record: a negative word in one that breaks off is not reported.
    result.sawNegative = result.sawNegative || negative;
    if (payload == 0 && result.records < EMPTY_WINDOW) {
      ++result.emptyInWindow;
    }
    ++result.records;
  }
  // A stop at recordLimit short of the end gives false; a size of 0 gives true with no records.
  result.reachesEnd = position == size;
  return result;
}

std::string_view framingDescription(Framing framing) {
  switch (framing) {
    case Framing::BYTE_SWAPPED:
      return "its length words are in the other byte order (big-endian): it was written on a big-endian machine "
             "or with byte swapping, and its values are then big-endian too";
    case Framing::EIGHT_BYTE_WORDS:
      return "its length words are 8 bytes long instead of 4";
    case Framing::NEGATIVE_SUBRECORDS:
      return "its records are split into sub-records whose length words are stored as negative numbers (another "
             "convention for long records), which this framing reads as enormous lengths";
  }
  return {};
}

}  // namespace co2dat
