#include "tools/netcdf/netcdf_signature.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

#include "co2dta/recfile/content_kind.h"

namespace co2tool {

bool hasNetcdfSignature(std::span<const char> head) {
  const co2dta::recfile::ContentKind kind = co2dta::recfile::contentKind(std::as_bytes(head));
  return kind == co2dta::recfile::ContentKind::NETCDF_CLASSIC || kind == co2dta::recfile::ContentKind::NETCDF_HDF5;
}

namespace {

// A walk over a classic header: big-endian fields, counts and sizes 4 bytes
// wide (8 in CDF-5), offsets 4 bytes wide (8 in CDF-2 and CDF-5), names and
// values padded to 4 bytes.
class ClassicHeader {
 public:
  explicit ClassicHeader(std::span<const char> image)
      : image_(image), countBytes_(image[3] == 5 ? 8 : 4), offsetBytes_(image[3] == 1 ? 4 : 8) {}

  bool fits() {
    at_ = 4;
    return field(countBytes_) && list(DIMENSION_TAG, &ClassicHeader::dimension) &&
           list(ATTRIBUTE_TAG, &ClassicHeader::attribute) && list(VARIABLE_TAG, &ClassicHeader::variable);
  }

 private:
  static constexpr std::uint64_t DIMENSION_TAG = 0x0A;
  static constexpr std::uint64_t VARIABLE_TAG = 0x0B;
  static constexpr std::uint64_t ATTRIBUTE_TAG = 0x0C;

  [[nodiscard]] std::uint64_t left() const { return image_.size() - at_; }

  // Reads a field of the given width into value (when given); false when the image ends first.
  bool field(std::size_t bytes, std::uint64_t* value = nullptr) {
    if (left() < bytes) {
      return false;
    }
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      read = (read << 8U) | static_cast<unsigned char>(image_[at_ + i]);
    }
    at_ += bytes;
    if (value != nullptr) {
      *value = read;
    }
    return true;
  }

  // Passes over `count` elements of `size` bytes, padded to 4.
  bool skip(std::uint64_t count, std::uint64_t size) {
    if (size != 0 && count > left() / size) {
      return false;
    }
    const std::uint64_t padded = (count * size + 3) / 4 * 4;
    if (padded > left()) {
      return false;
    }
    at_ += padded;
    return true;
  }

  // ABSENT (two zeros), or the tag and that many elements.
  bool list(std::uint64_t tag, bool (ClassicHeader::*element)()) {
    std::uint64_t found = 0;
    std::uint64_t count = 0;
    if (!field(4, &found) || !field(countBytes_, &count)) {
      return false;
    }
    if (found == 0 && count == 0) {
      return true;
    }
    if (found != tag) {
      return false;
    }
    // Every element takes at least 4 bytes, so a longer list cannot be here.
    if (count > left() / 4) {
      return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!(this->*element)()) {
        return false;
      }
    }
    return true;
  }

  bool name() {
    std::uint64_t length = 0;
    return field(countBytes_, &length) && skip(length, 1);
  }

  bool dimension() { return name() && field(countBytes_); }

  bool attribute() {
    std::uint64_t type = 0;
    std::uint64_t count = 0;
    if (!name() || !field(4, &type) || !field(countBytes_, &count)) {
      return false;
    }
    const std::uint64_t size = typeBytes(type);
    return size != 0 && skip(count, size);
  }

  bool variable() {
    std::uint64_t dimensions = 0;
    if (!name() || !field(countBytes_, &dimensions) || !skip(dimensions, countBytes_) ||
        !list(ATTRIBUTE_TAG, &ClassicHeader::attribute)) {
      return false;
    }
    std::uint64_t type = 0;
    return field(4, &type) && typeBytes(type) != 0 && field(countBytes_) && field(offsetBytes_);
  }

  // The bytes of a value of the external type; 0 for a type the format does not have.
  [[nodiscard]] std::uint64_t typeBytes(std::uint64_t type) const {
    constexpr std::array<std::uint64_t, 12> BYTES{0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
    const std::uint64_t last = countBytes_ == 8 ? 11 : 6;
    return type <= last ? BYTES[type] : 0;
  }

  std::span<const char> image_;
  std::size_t countBytes_;
  std::size_t offsetBytes_;
  std::size_t at_ = 0;
};

}  // namespace

bool classicHeaderFits(std::span<const char> image) {
  if (image.size() < 4 || !hasNetcdfSignature(image) || image[0] != 'C') {
    return true;
  }
  return ClassicHeader(image).fits();
}

bool looksLikeNetcdf(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::array<char, 8> head{};
  in.read(head.data(), head.size());
  return hasNetcdfSignature(std::span(head).first(static_cast<std::size_t>(in.gcount())));
}

}  // namespace co2tool
