// How co2dat tells a NetCDF file from text by its first bytes, with no NetCDF
// library: write looks before it decides whether the NetCDF helper is needed.
#pragma once

#include <filesystem>
#include <span>

namespace co2tool {

// Whether the bytes that begin a file are those of a NetCDF file: the HDF5
// signature of NetCDF-4, or the magic of the classic, 64-bit-offset and 64-bit-data formats.
bool hasNetcdfSignature(std::span<const char> head);

// Whether the header of an image in a classic format (CDF-1, CDF-2, CDF-5)
// lies within the image: every count, name and attribute no longer than the
// bytes left, every tag one the format has. The NetCDF library trusts these
// lengths and copies out of bounds on a header that claims more than there
// is, so such an image is refused before the library sees it. An image of
// another format is not weighed here.
bool classicHeaderFits(std::span<const char> image);

// Whether the file is a regular file that begins like a NetCDF file.
bool looksLikeNetcdf(const std::filesystem::path& file);

}  // namespace co2tool
