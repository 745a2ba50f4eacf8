// Record files as bytes, put together by hand: values, length words and
// sub-records, for the cases that a writer would never make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "tests/support/co2_files.h"

namespace recfiletest {

using Bytes = std::vector<std::byte>;

inline constexpr float MARKER = 12345.0F;

inline std::vector<float> values(int count) { return testsupport::sampleRecord(1, count); }

inline Bytes asBytes(std::span<const float> values) {
  const auto bytes = std::as_bytes(values);
  return {bytes.begin(), bytes.end()};
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes word(std::uint32_t value) { return testsupport::RecordFileBuilder().rawWord(value).build(); }

// One sub-record with the given length words around the payload.
inline Bytes subrecord(std::uint32_t lead, const Bytes& payload, std::uint32_t trail) {
  return concat({word(lead), payload, word(trail)});
}

inline Bytes record(std::span<const float> values, std::uint32_t maxSubrecordBytes = 2'147'483'639U) {
  return testsupport::RecordFileBuilder(maxSubrecordBytes).values(values).build();
}

}  // namespace recfiletest
