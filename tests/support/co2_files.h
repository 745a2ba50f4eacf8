// Record files for tests: the 26 records of a good co2.dat and ways to spoil them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "recfile/framing.h"

namespace testsupport {

inline constexpr int CO2_RECORDS = 26;

// How many values the loader takes from record r (1..26).
int valuesTaken(int record);

// The value the sample stores at value number p of record r.
float sampleValue(int record, int p);

// The sample values of record r, count of them.
std::vector<float> sampleRecord(int record, int count);

// A record file, built record by record with the project's writer.
class RecordFileBuilder {
 public:
  explicit RecordFileBuilder(std::uint32_t maxSubrecordBytes = 2'147'483'639U);
  // In the framing; 0 for the writer's usual sub-record limit.
  explicit RecordFileBuilder(const recfile::Framing& framing, std::uint64_t maxSubrecordBytes = 0);
  RecordFileBuilder& values(std::span<const float> values);
  RecordFileBuilder& bytes(std::span<const std::byte> payload);
  // Raw bytes, outside any framing.
  RecordFileBuilder& raw(std::span<const std::byte> bytes);
  RecordFileBuilder& rawWord(std::uint32_t word);
  [[nodiscard]] const std::vector<std::byte>& build() const { return bytes_; }

 private:
  recfile::Framing framing_;
  std::uint64_t maxSubrecordBytes_;
  std::vector<std::byte> bytes_;
};

// The sample file's bytes, with only the first `records` records.
std::vector<std::byte> sampleFile(int records = CO2_RECORDS);
// The sample's records written in the framing, sub-records of at most maxSubrecordBytes (0: the writer's usual).
std::vector<std::byte> sampleFileIn(const recfile::Framing& framing, std::uint64_t maxSubrecordBytes = 0,
                                    int records = CO2_RECORDS);

// The byte offset at which record r (1..27) of the sample file begins.
std::size_t sampleRecordOffset(int record);

void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::vector<std::byte> readFile(const std::filesystem::path& path);

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset);
void putWord(std::span<std::byte> bytes, std::size_t offset, std::uint32_t word);

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
