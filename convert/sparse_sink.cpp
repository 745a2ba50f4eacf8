/*
 * Turns long runs of zeros into forward seeks instead of writes. append only adds such a piece to
 * hole_, and the next piece that is written first seeks past what has gathered there. finish
 * belongs after the last append, since a seek alone does not lengthen a file.
 */
#include "convert/sparse_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "convert/block_convert.h"

namespace co2dta::findings {
namespace {

// Whether every byte is zero.
bool allZero(std::span<const std::byte> bytes) {
  static const std::vector<std::byte> zeros(HOLE_BYTES);
  for (std::size_t at = 0; at < bytes.size(); at += zeros.size()) {
    const std::size_t size = std::min(zeros.size(), bytes.size() - at);
    if (std::memcmp(bytes.data() + at, zeros.data(), size) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<Done> SparseSink::append(std::span<const std::byte> bytes) {
  if (!out_) {
    return Result<Done>(Failure::platform(EIO, {}, "cannot write the copy"));
  }
  if (bytes.size() >= HOLE_BYTES && allZero(bytes)) {
    hole_ += static_cast<std::int64_t>(bytes.size());
    return Result<Done>(Done{});
  }
  passHole(0);
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return Result<Done>(Done{});
}

void SparseSink::finish() {
  if (hole_ > 0) {
    // With 8192 bytes pending, the seek passes 8191 and the put writes the last one.
    passHole(1);
    out_.put('\0');
  }
}

void SparseSink::passHole(std::int64_t keep) {
  if (hole_ > keep) {
    out_.seekp(static_cast<std::streamoff>(hole_ - keep), std::ios_base::cur);
  }
  hole_ = 0;
}

}  // namespace co2dta::findings
