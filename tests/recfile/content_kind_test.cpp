// What a file's first bytes name it as, and a record file whose first length
// happens to spell a magic number taken as the record file it is.
#include "co2dta/recfile/content_kind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recfile/input_file.h"
#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::ContentKind;

std::span<const std::byte> bytesOf(std::string_view text) { return std::as_bytes(std::span(text)); }

TEST(ContentKind, FirstBytesNameTheFormat) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view head;
    ContentKind kind;
  } cases[] = {
      {"CDF\x01\0\0\0\0\0\0\0\x0a"sv, ContentKind::NETCDF_CLASSIC},
      {"CDF\x02"sv, ContentKind::NETCDF_CLASSIC},
      {"CDF\x05"sv, ContentKind::NETCDF_CLASSIC},
      {"CDF\x03"sv, ContentKind::RECORDS},
      {"\x89HDF\r\n\x1a\n\0\0"sv, ContentKind::NETCDF_HDF5},
      {"\x89HDF\r\n\x1a"sv, ContentKind::RECORDS},
      {"TabA1(1) 0x461c4400 10001\n"sv, ContentKind::TABLE_TEXT},
      {"TabC[3](1,1) 0x47b7a380 94001\n"sv, ContentKind::TABLE_TEXT},
      {"TabA1,1,0x461c4400,10001\n"sv, ContentKind::RECORDS},
      {"TabF1(1) 0x461c4400 1\n"sv, ContentKind::RECORDS},
      {"\x1f\x8b\x08\x00\0\0\0\0"sv, ContentKind::GZIP},
      {"\x1f\x8b\x08\xe0"sv, ContentKind::RECORDS},  // reserved flag bits set
      {"\xfd"
       "7zXZ\0\0\x04"sv,
       ContentKind::XZ},
      {"\x28\xb5\x2f\xfd\x24"sv, ContentKind::ZSTD},
      {"BZh91AY&SY"sv, ContentKind::BZIP2},
      {"BZh9\x17\x72\x45\x38\x50\x90"sv, ContentKind::BZIP2},
      {"BZh9xxxxxx"sv, ContentKind::RECORDS},
      {"\x9c\0\0\0"sv, ContentKind::RECORDS},
      {""sv, ContentKind::RECORDS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head));
    EXPECT_EQ(co2dta::recfile::contentKind(bytesOf(c.head)), c.kind);
  }
}

// The magic of gzip with deflate and no flags is also the length word
// 0x00088b1f, of a record of 559,903 bytes.
TEST(ContentKind, ARecordFileWhoseFirstLengthSpellsAMagicNumberIsRecords) {
  const testsupport::ScratchDir dir;
  constexpr std::uint32_t LENGTH = 0x00088b1fU;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "its trailing word wrong");
    std::vector<std::byte> file(8 + LENGTH);
    std::memcpy(file.data(), &LENGTH, 4);
    const std::uint32_t trailing = whole ? LENGTH : LENGTH + 1;
    std::memcpy(file.data() + 4 + LENGTH, &trailing, 4);
    const auto path = dir / "gzip-length.dat";
    testsupport::writeFile(path, file);
    const co2dta::recfile::InputFile input(path);
    ASSERT_EQ(input.status(), co2dta::recfile::InputFile::OPEN);
    EXPECT_EQ(co2dta::recfile::contentKindOf(input.descriptor(), input.info().st_size),
              whole ? ContentKind::RECORDS : ContentKind::GZIP);
  }
}

}  // namespace
