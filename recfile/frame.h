// The low layer of record reading: one step on a stream (a length word, a run
// of payload, a move forward) and its outcome. It raises nothing; the callers
// decide what an outcome means for them.
//
// The steps taken for every record are inline: a record's read is a handful
// of them, and a call apiece would cost as much as the steps themselves.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "co2dta/recfile/format.h"
#include "co2dta/recfile/framing.h"

namespace co2dta::recfile {

struct StepOutcome {
  enum Kind { OK, END_OF_FILE, HOST_ERROR };
  Kind kind = OK;
  int error = 0;  // the platform's error number, for HOST_ERROR

  [[nodiscard]] bool ok() const { return kind == OK; }
};

struct LengthWord {
  std::uint32_t length = 0;
  bool continued = false;  // bit 31: another sub-record follows (in a leading word)
};

// The outcome of a read that delivered less than it was asked for.
[[gnu::cold]] StepOutcome failedRead(std::FILE* stream);

// Reads exactly size bytes into destination.
[[gnu::always_inline]] inline StepOutcome readBytes(std::FILE* stream, void* destination, std::size_t size) {
  errno = 0;
  if (std::fread(destination, 1, size, stream) == size) {
    return {};
  }
  return failedRead(stream);
}

// Reads a length word and splits it into its length and its bit 31.
//
// Taken byte by byte: for four bytes getc costs a fraction of fread, and the
// stream, its buffer and its end-of-file and error indicators are the same.
// A stream belongs to one connection, which one load at a time works on, so
// the stream's lock guards nothing: the unlocked getc of POSIX, which the C
// library inlines, takes a byte for a few instructions.
[[gnu::always_inline]] inline StepOutcome readLengthWord(std::FILE* stream, LengthWord& word) {
  errno = 0;
  std::uint32_t raw = 0;
#pragma GCC unroll 4
  for (unsigned shift = 0; shift < LENGTH_WORD_BYTES * 8U; shift += 8U) {
    const int byte = getc_unlocked(stream);
    if (byte == EOF) {
      return failedRead(stream);
    }
    raw |= static_cast<std::uint32_t>(byte) << shift;
  }
  const LeadingWord decoded = decodeLeadingWord(raw, NATIVE_FRAMING);
  word = {static_cast<std::uint32_t>(decoded.length), decoded.continued};
  return {};
}

// Moves the position forward by distance bytes without reading them; past the end of the file is allowed.
StepOutcome skipForward(std::FILE* stream, std::int64_t distance);

}  // namespace co2dta::recfile
