// convert's output: the bytes of the copy written to a stream, long runs of
// zero bytes left as holes, so that a sparse input makes a sparse output.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "co2dta/recfile/record_writer.h"

namespace co2dta::findings {

// Writes to the stream, leaving a hole for every run of HOLE_BYTES zero bytes
// or more that comes in one piece. Fails once a write failed, so that the
// rest of the input is not read for nothing; the stream keeps the error and
// its owner names it.
class SparseSink final : public recfile::ByteSink {
 public:
  explicit SparseSink(std::ostream& out) : out_(out) {}

  [[nodiscard]] Result<Done> append(std::span<const std::byte> bytes) override;
  // Gives the file its whole length when it ends in a hole.
  void finish();

 private:
  // Moves past the hole but its last keep bytes.
  void passHole(std::int64_t keep);

  std::ostream& out_;
  std::int64_t hole_ = 0;
};

}  // namespace co2dta::findings
