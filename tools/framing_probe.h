// Tries other framings of record files on a file that does not fit this one:
// length words in the other byte order, 8-byte length words, and sub-records
// marked by negative length words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace co2dat {

enum class Framing { BYTE_SWAPPED, EIGHT_BYTE_WORDS, NEGATIVE_SUBRECORDS };

struct ProbeResult {
  std::int64_t records = 0;  // whole records from the start whose length words agree
  bool reachesEnd = false;   // those records end exactly at the end of the file
  bool sawNegative = false;  // for NEGATIVE_SUBRECORDS: a negative leading word was met
  // Empty records among the first emptyWindow: runs of zero bytes frame as
  // empty records in every framing, so they are no evidence for one.
  std::int64_t emptyInWindow = 0;
};

// How many records from the start ProbeResult::emptyInWindow looks at.
inline constexpr std::int64_t EMPTY_WINDOW = 26;

// Walks the stream from byte 0 under the framing, up to recordLimit records,
// passing over payloads by seeking; size is the file's size.
ProbeResult probeFraming(std::FILE* stream, std::int64_t size, Framing framing, std::int64_t recordLimit);

// The framing in plain words, for the check's diagnosis.
std::string_view framingDescription(Framing framing);

}  // namespace co2dat
