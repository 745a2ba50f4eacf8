#include "recfile/frame.h"

#include <cerrno>

#include "recfile/format.h"

namespace co2dta::recfile {
namespace {

// A failing stream call that left no error number still failed; it is reported
// as an input/output error rather than as "Success".
int currentError() { return errno != 0 ? errno : EIO; }

// The outcome of a read that delivered less than it was asked for.
StepOutcome failedRead(std::FILE* stream) {
  if (std::ferror(stream) != 0) {
    return {StepOutcome::HOST_ERROR, currentError()};
  }
  return {StepOutcome::END_OF_FILE, 0};
}

}  // namespace

StepOutcome readBytes(std::FILE* stream, void* destination, std::size_t size) {
  errno = 0;
  if (std::fread(destination, 1, size, stream) == size) {
    return {};
  }
  return failedRead(stream);
}

// Taken byte by byte: for four bytes getc costs a fraction of fread, and the
// stream, its buffer and its end-of-file and error indicators are the same.
StepOutcome readLengthWord(std::FILE* stream, LengthWord& word) {
  errno = 0;
  std::uint32_t raw = 0;
#pragma GCC unroll 4
  for (unsigned shift = 0; shift < LENGTH_WORD_BYTES * 8U; shift += 8U) {
    const int byte = std::getc(stream);
    if (byte == EOF) {
      return failedRead(stream);
    }
    raw |= static_cast<std::uint32_t>(byte) << shift;
  }
  word = {raw & LENGTH_MASK, (raw & CONTINUATION_FLAG) != 0};
  return {};
}

StepOutcome skipForward(std::FILE* stream, std::int64_t distance) {
  errno = 0;
  if (std::fseek(stream, static_cast<long>(distance), SEEK_CUR) == 0) {
    return {};
  }
  return {StepOutcome::HOST_ERROR, currentError()};
}

}  // namespace co2dta::recfile
