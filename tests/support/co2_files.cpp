#include "tests/support/co2_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "recfile/record_writer.h"
#include "tables/co2dta.h"

namespace testsupport {

int valuesTaken(int record) {
  if (record <= 2) return co2dta::NA;
  if (record <= 8) return co2dta::NB;
  if (record <= 14) return co2dta::NASQ;
  return co2dta::NA;
}

float sampleValue(int record, int p) { return static_cast<float>(10000 * record + p); }

std::vector<float> sampleRecord(int record, int count) {
  std::vector<float> values(static_cast<std::size_t>(count));
  for (int p = 1; p <= count; ++p) values[static_cast<std::size_t>(p - 1)] = sampleValue(record, p);
  return values;
}

RecordFileBuilder::RecordFileBuilder(std::uint32_t maxSubrecordBytes)
    : framing_(recfile::NATIVE_FRAMING), maxSubrecordBytes_(maxSubrecordBytes) {}

RecordFileBuilder::RecordFileBuilder(const recfile::Framing& framing, std::uint64_t maxSubrecordBytes)
    : framing_(framing), maxSubrecordBytes_(maxSubrecordBytes) {}

RecordFileBuilder& RecordFileBuilder::values(std::span<const float> values) {
  recfile::MemorySink sink;
  recfile::RecordWriter(sink, framing_, maxSubrecordBytes_).writeValues(values);
  return raw(sink.bytes());
}

RecordFileBuilder& RecordFileBuilder::bytes(std::span<const std::byte> payload) {
  recfile::MemorySink sink;
  recfile::RecordWriter(sink, framing_, maxSubrecordBytes_).writeRecord(payload);
  return raw(sink.bytes());
}

RecordFileBuilder& RecordFileBuilder::raw(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

RecordFileBuilder& RecordFileBuilder::rawWord(std::uint32_t word) {
  std::byte bytes[4];
  putWord(bytes, 0, word);
  return raw(bytes);
}

std::vector<std::byte> sampleFile(int records) {
  RecordFileBuilder builder;
  for (int r = 1; r <= records; ++r) builder.values(sampleRecord(r, valuesTaken(r)));
  return builder.build();
}

std::vector<std::byte> sampleFileIn(const recfile::Framing& framing, std::uint64_t maxSubrecordBytes, int records) {
  RecordFileBuilder builder(framing, maxSubrecordBytes);
  for (int r = 1; r <= records; ++r) builder.values(sampleRecord(r, valuesTaken(r)));
  return builder.build();
}

std::size_t sampleRecordOffset(int record) {
  std::size_t offset = 0;
  for (int r = 1; r < record; ++r) offset += 8 + 4 * static_cast<std::size_t>(valuesTaken(r));
  return offset;
}

void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::byte> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i)
    word = word << 8U | std::to_integer<std::uint32_t>(bytes[offset + static_cast<std::size_t>(i)]);
  return word;
}

void putWord(std::span<std::byte> bytes, std::size_t offset, std::uint32_t word) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::byte>(word >> (8 * i));
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "co2dta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
