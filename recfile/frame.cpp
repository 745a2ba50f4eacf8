#include "recfile/frame.h"

namespace co2dta::recfile {
namespace {

// A failing stream call that left no error number still failed; it is reported
// as an input/output error rather than as "Success".
int currentError() { return errno != 0 ? errno : EIO; }

}  // namespace

StepOutcome failedRead(std::FILE* stream) {
  if (std::ferror(stream) != 0) {
    return {StepOutcome::HOST_ERROR, currentError()};
  }
  return {StepOutcome::END_OF_FILE, 0};
}

StepOutcome skipForward(std::FILE* stream, std::int64_t distance) {
  errno = 0;
  if (std::fseek(stream, static_cast<long>(distance), SEEK_CUR) == 0) {
    return {};
  }
  return {StepOutcome::HOST_ERROR, currentError()};
}

}  // namespace co2dta::recfile
