// An independent model of what the loader makes of a co2.dat: it walks the
// bytes by the framing rules (length words, continuation bit, values taken,
// the rest passed over) and says whether the load succeeds, and if not, with
// which code at which record. Tests compare the loader against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace robustness {

inline constexpr int RECORDS_READ = 26;

struct ModelOutcome {
  bool loaded = false;
  int code = 0;    // 217 or 219 when not loaded
  int record = 0;  // ordinal of the record whose read failed
  // The values each record delivers, in file order, when loaded.
  std::array<std::vector<float>, RECORDS_READ> records;
};

// A whole record as a map of the file must show it.
struct ModelRecord {
  std::uint64_t offset = 0;
  std::uint64_t payloadBytes = 0;
  std::uint64_t subrecords = 0;
  // Every trailing word is what a writer stores: the length, bit 31 set on all sub-records but the first.
  bool trailingWordsAgree = true;
};

// The whole records of the file from its start, up to the first that is cut.
std::vector<ModelRecord> modelWholeRecords(std::span<const std::byte> file);

// What the loader must make of a file with these bytes.
ModelOutcome modelLoad(std::span<const std::byte> file);

// The report the loader must write for a failed load of the file at path.
std::string expectedReport(const ModelOutcome& outcome, const std::string& path);

// Compares the loaded co2dta tables bit for bit with the model's values; empty when they match.
std::string compareTables(const ModelOutcome& outcome);

}  // namespace robustness
