// Framing of sequential unformatted record files.
// record := subrecord+ ; subrecord := u32 lead | payload (lead & LENGTH_MASK bytes) | u32 trail
// Length words are little-endian; bit 31 of lead says another sub-record of the
// same record follows, bit 31 of trail says this one is not the record's first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace co2dta::recfile {

inline constexpr std::size_t LENGTH_WORD_BYTES = 4;
inline constexpr std::uint32_t CONTINUATION_FLAG = 0x8000'0000U;
inline constexpr std::uint32_t LENGTH_MASK = 0x7fff'ffffU;

// The most payload a writer puts into one sub-record.
inline constexpr std::uint32_t MAX_SUBRECORD_BYTES = 2'147'483'639U;

// Bytes of one table value in a payload.
inline constexpr std::size_t VALUE_BYTES = 4;

}  // namespace co2dta::recfile
