// The low layer of record reading: one step on a stream (a length word, a run
// of payload, a move forward) and its outcome. It raises nothing; the callers
// decide what an outcome means for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Reads exactly size bytes into destination.
StepOutcome readBytes(std::FILE* stream, void* destination, std::size_t size);

// Reads a length word and splits it into its length and its bit 31.
StepOutcome readLengthWord(std::FILE* stream, LengthWord& word);

// Moves the position forward by distance bytes without reading them; past the end of the file is allowed.
StepOutcome skipForward(std::FILE* stream, std::int64_t distance);

}  // namespace co2dta::recfile
