// Record files for tests: the 26 records of a good co2.dat, the one vocabulary
// of ways to spoil it (cut it, set a length word, change what a record holds
// or how it is framed), and what stands in a file's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "co2dta/tables/co2dta.h"

namespace testsupport {

inline constexpr int CO2_RECORDS = 26;

// The most payload the project's writer puts into one sub-record.
inline constexpr std::uint32_t LARGEST_SUBRECORD = 2'147'483'639U;

// The values of some records, one vector a record, in file order.
using Records = std::vector<std::vector<float>>;

// How many values the loader takes from record r (1..26).
int valuesTaken(int record);

// The value the sample stores at value number p of record r.
float sampleValue(int record, int p);

// The sample values of record r, count of them.
std::vector<float> sampleRecord(int record, int count);

// The sample's first `records` records, each holding the values the loader takes (39 from record 27 on).
Records sampleRecords(int records = CO2_RECORDS);

// A record file, built record by record with the project's writer.
class RecordFileBuilder {
 public:
  explicit RecordFileBuilder(std::uint32_t maxSubrecordBytes = LARGEST_SUBRECORD);
  // In the framing; 0 for the writer's usual sub-record limit.
  explicit RecordFileBuilder(const co2dta::recfile::Framing& framing, std::uint64_t maxSubrecordBytes = 0);
  RecordFileBuilder& values(std::span<const float> values);
  RecordFileBuilder& bytes(std::span<const std::byte> payload);
  // Raw bytes, outside any framing.
  RecordFileBuilder& raw(std::span<const std::byte> bytes);
  RecordFileBuilder& rawWord(std::uint32_t word);
  [[nodiscard]] const std::vector<std::byte>& build() const { return bytes_; }

 private:
  co2dta::recfile::Framing framing_;
  std::uint64_t maxSubrecordBytes_;
  std::vector<std::byte> bytes_;
};

// The records written one after another, each in sub-records of at most maxSubrecordBytes.
std::vector<std::byte> fileOf(const Records& records, std::uint32_t maxSubrecordBytes = LARGEST_SUBRECORD);

// Every framing but the utility's, in the order of co2dta::recfile::ALL_FRAMINGS.
std::vector<co2dta::recfile::Framing> foreignFramings();

// The sample file's bytes, with only the first `records` records.
std::vector<std::byte> sampleFile(int records = CO2_RECORDS);
// The sample's records written in the framing, sub-records of at most maxSubrecordBytes (0: the writer's usual).
std::vector<std::byte> sampleFileIn(const co2dta::recfile::Framing& framing, std::uint64_t maxSubrecordBytes = 0,
                                    int records = CO2_RECORDS);

// The sample with every record in sub-records of at most maxSubrecordBytes.
std::vector<std::byte> sampleInSubrecordsOf(std::uint32_t maxSubrecordBytes);

// The sample with record r holding `count` sample values instead of those taken.
std::vector<std::byte> sampleWithValues(int record, int count);

// The sample with record r (its values taken) split into sub-records of at most maxSubrecordBytes.
std::vector<std::byte> sampleWithSplitRecord(int record, std::uint32_t maxSubrecordBytes);

// The sample with record r made by `write` instead of the writer's one sub-record.
std::vector<std::byte> sampleWithRecord(int record, const std::function<void(RecordFileBuilder&)>& write);

// The first `size` bytes.
std::vector<std::byte> cutAt(std::vector<std::byte> bytes, std::size_t size);

// The sample cut to its first `size` bytes.
std::vector<std::byte> sampleCutAt(std::size_t size);

// The byte offset at which record r (1..27) of the sample file begins.
std::size_t sampleRecordOffset(int record);

// Where the leading word of record r's first sub-record and the trailing word
// of its last stand, found by following the file's framing from its start.
std::size_t leadingWordOffset(std::span<const std::byte> file, int record);
std::size_t trailingWordOffset(std::span<const std::byte> file, int record);

// The file with record r's first leading word, or its last trailing word, replaced.
std::vector<std::byte> withLeadingWord(std::vector<std::byte> file, int record, std::uint32_t word);
std::vector<std::byte> withTrailingWord(std::vector<std::byte> file, int record, std::uint32_t word);

// Every table of the set against the records it is filled from, bit for bit,
// each table indexed as the model sees it; the first few mismatches named, or empty.
std::string tableMismatches(const co2dta::Co2TableSet& tables, const Records& records);

// The table set that the records fill.
co2dta::Co2TableSet tablesOf(const Records& records);

void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::vector<std::byte> readFile(const std::filesystem::path& path);

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset);
void putWord(std::span<std::byte> bytes, std::size_t offset, std::uint32_t word);

// What stands at a file's path.
enum class Standing { NOTHING, FILE, DIRECTORY, FIFO, DANGLING_LINK };

// Makes what stands at the path: the file holds the bytes; the dangling link points to a missing neighbour.
void makeStanding(const std::filesystem::path& path, Standing standing, std::span<const std::byte> bytes = {});

// A Unix socket bound at the path, which stays after its descriptor is closed; throws when it cannot be made.
void makeSocket(const std::filesystem::path& path);

// The names in the directory, sorted.
std::vector<std::string> directoryEntries(const std::filesystem::path& directory);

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
