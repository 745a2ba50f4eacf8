// How co2dat tells a NetCDF file from text by its first bytes, with no NetCDF
// library: write looks before it decides whether the NetCDF helper is needed.
#pragma once

#include <filesystem>
#include <span>

namespace co2tool {

// Whether the bytes that begin a file are those of a NetCDF file: the HDF5
// signature of NetCDF-4, or the magic of the classic, 64-bit-offset and 64-bit-data formats.
bool hasNetcdfSignature(std::span<const char> head);

// Whether the file is a regular file that begins like a NetCDF file.
bool looksLikeNetcdf(const std::filesystem::path& file);

}  // namespace co2tool
