// Whether two files hold the same bytes, and where they first differ: read
// side by side in large blocks, compared a block at a time, byte by byte only
// inside the block where they part. Two names (or descriptors) of one file
// are the same bytes without a read.
#pragma once

#include <cstdint>
#include <filesystem>

namespace co2dta::findings {

struct ByteComparison {
  enum Outcome { SAME, DIFFER, CANNOT_READ_A, CANNOT_READ_B };
  Outcome outcome = SAME;
  std::int64_t offset = 0;  // for DIFFER: the first byte that differs, or where the shorter file ends
  int error = 0;            // for CANNOT_READ_*: the platform's error number
};

// Reads both files to their first differing byte.
ByteComparison compareBytes(const std::filesystem::path& a, const std::filesystem::path& b);
// The same of the files open on the descriptors, which stay the caller's and
// are read from their start, their offsets left as they are.
ByteComparison compareBytes(int a, int b);

}  // namespace co2dta::findings
