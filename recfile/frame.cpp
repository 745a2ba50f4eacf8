#include "recfile/frame.h"

#include <cerrno>

#include "recfile/format.h"

namespace recfile {
namespace {

// A failing stream call that left no error number still failed; it is reported
// as an input/output error rather than as "Success".
int currentError() { return errno != 0 ? errno : EIO; }

}  // namespace

StepOutcome readBytes(std::FILE* stream, void* destination, std::size_t size) {
  errno = 0;
  if (std::fread(destination, 1, size, stream) == size) {
    return {};
  }
  if (std::ferror(stream) != 0) {
    return {StepOutcome::HOST_ERROR, currentError()};
  }
  return {StepOutcome::END_OF_FILE, 0};
}

StepOutcome readLengthWord(std::FILE* stream, LengthWord& word) {
  unsigned char bytes[LENGTH_WORD_BYTES];
  const StepOutcome outcome = readBytes(stream, bytes, sizeof bytes);
  if (outcome.ok()) {
    const std::uint32_t raw = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8U | std::uint32_t{bytes[2]} << 16U |
                              std::uint32_t{bytes[3]} << 24U;
    word = {raw & LENGTH_MASK, (raw & CONTINUATION_FLAG) != 0};
  }
  return outcome;
}

StepOutcome skipForward(std::FILE* stream, std::int64_t distance) {
  errno = 0;
  if (std::fseek(stream, static_cast<long>(distance), SEEK_CUR) == 0) {
    return {};
  }
  return {StepOutcome::HOST_ERROR, currentError()};
}

}  // namespace recfile
