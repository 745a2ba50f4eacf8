// What a file holds when it is something other than a record file, told from
// its first bytes: a file at hand is handed to the tools whatever it is, and
// a NetCDF file or a compressed one read as records gives only lengths of
// gigabytes that say nothing of what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "co2dta/export.h"

namespace co2dta::recfile {

enum class ContentKind {
  RECORDS,         // no other format known by its first bytes: read as records
  NETCDF_CLASSIC,  // CDF-1, CDF-2 (64-bit offsets) or CDF-5 (64-bit data)
  NETCDF_HDF5,     // NetCDF-4: an HDF5 file
  TABLE_TEXT,      // table values as co2dat dump writes them: "TabA1(1) 0x461c4400 10001"
  GZIP,
  XZ,
  ZSTD,
  BZIP2,
};

// The bytes of a file's start that contentKind looks at; fewer do for a shorter file.
inline constexpr std::size_t CONTENT_HEAD_BYTES = 64;

// What the bytes that begin a file name it as.
[[nodiscard]] CO2DTA_API ContentKind contentKind(std::span<const std::byte> head) noexcept;

// What the open regular file of the size holds: the kind its first bytes
// name, unless its first record is whole (its trailing length word agrees)
// in 4- or 8-byte words of either byte order, as in a record file whose
// first length happens to spell a magic number. RECORDS when it cannot be read.
[[nodiscard]] CO2DTA_API ContentKind contentKindOf(int descriptor, std::int64_t size) noexcept;

}  // namespace co2dta::recfile
