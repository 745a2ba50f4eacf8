/*
 * Matches at most the first eight bytes of a regular file against the HDF5 and classic NetCDF
 * signatures.
 */
#include "tools/render/netcdf_signature.h"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace co2tool {

bool hasNetcdfSignature(std::span<const char> head) {
  constexpr std::string_view HDF5 = "\x89HDF\r\n\x1a\n";
  const std::string_view bytes(head.data(), head.size());
  if (bytes.starts_with(HDF5)) {
    return true;
  }
  return bytes.size() >= 4 && bytes.starts_with("CDF") && (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 5);
}

bool looksLikeNetcdf(const std::filesystem::path& file) {
  // Taking the error code makes a failed status query return false, not throw.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::array<char, 8> head{};
  in.read(head.data(), head.size());
  // Only bytes actually read are compared: an empty or unopenable file yields none, hence false.
  return hasNetcdfSignature(std::span(head).first(static_cast<std::size_t>(in.gcount())));
}

}  // namespace co2tool
