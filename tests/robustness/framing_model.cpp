/*
 * Predicts from a file's bytes alone how a load must end, and checks the loaded tables against
 * that prediction. Walk is the cursor modelLoad reads with; the ModelOutcome it returns feeds
 * expectedReport after a failure, or compareTables after a success, which needs the records
 * filled. modelWholeRecords walks the same framing separately and more strictly: it wants every
 * byte of a record present and compares trailing words, which modelLoad passes over unchecked.
 */
#include "tests/robustness/framing_model.h"

#include <cstdint>
#include <cstring>

#include "co2dta/tables/co2dta.h"
#include "tests/support/expected_report.h"

namespace robustness {
namespace {

constexpr int END_OF_FILE = 217;
constexpr int END_OF_RECORD = 219;

// Counts of 4-byte values, not bytes; 1521 is a 39 by 39 matrix.
int valuesWanted(int record) {
  if (record <= 2) return 39;
  if (record <= 8) return 38;
  if (record <= 14) return 1521;
  return 39;
}

// A position in the file that may run past its end, as a seek may.
class Walk {
 public:
  explicit Walk(std::span<const std::byte> file) : file_(file) {}

  // Assembles the word from its highest byte down, so the file is read as little-endian on any
  // host. On failure neither the position nor the value changes.
  bool word(std::uint32_t& value) {
    if (pos_ + 4 > file_.size()) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8U | std::to_integer<std::uint32_t>(file_[pos_ + i]);
    pos_ += 4;
    return true;
  }

  bool take(std::uint64_t count, std::vector<std::byte>& into) {
    if (pos_ + count > file_.size()) return false;
    into.insert(into.end(), file_.begin() + static_cast<std::ptrdiff_t>(pos_),
                file_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
    return true;
  }

  // Unchecked on purpose: running past the end shows only when a later word or take fails.
  void skip(std::uint64_t count) { pos_ += count; }

 private:
  std::span<const std::byte> file_;
  std::uint64_t pos_ = 0;
};

ModelOutcome failure(int code, int record) {
  ModelOutcome outcome;
  outcome.code = code;
  outcome.record = record;
  return outcome;
}

}  // namespace

ModelOutcome modelLoad(std::span<const std::byte> file) {
  ModelOutcome outcome;
  Walk walk(file);
  for (int record = 1; record <= RECORDS_READ; ++record) {
    std::uint64_t wanted = 4 * static_cast<std::uint64_t>(valuesWanted(record));
    std::vector<std::byte> delivered;
    std::uint32_t lead = 0;
    std::uint32_t ignored = 0;
    if (!walk.word(lead)) return failure(END_OF_FILE, record);
    std::uint64_t length = lead & 0x7fffffffU;
    bool continued = (lead >> 31U) != 0;
    std::uint64_t used = 0;
    // Runs while the current sub-record cannot supply all that is still wanted. With 156 bytes
    // wanted and a first sub-record of 80, it takes 80 and looks for 76 in the next.
    while (used + wanted > length) {
      // Tested before any byte is taken, so a final sub-record that is too short gives this code
      // even if the file is also cut inside it.
      if (!continued) return failure(END_OF_RECORD, record);
      const std::uint64_t part = length - used;
      if (!walk.take(part, delivered)) return failure(END_OF_FILE, record);
      wanted -= part;
      if (!walk.word(ignored) || !walk.word(lead)) return failure(END_OF_FILE, record);
      length = lead & 0x7fffffffU;
      continued = (lead >> 31U) != 0;
      used = 0;
    }
    if (!walk.take(wanted, delivered)) return failure(END_OF_FILE, record);
    used += wanted;
    if (used == length) {
      if (!walk.word(ignored)) return failure(END_OF_FILE, record);
    } else {
      // The surplus and the trailing word are passed over without a look. A record 1 claiming
      // 0x7fffffff bytes in a small file therefore still succeeds, and the failure falls on record
      // 2.
      walk.skip(length - used + 4);
    }
    // Remaining sub-records belong to this record, so a missing length word here fails under its
    // number, not the next one's.
    while (continued) {
      if (!walk.word(lead)) return failure(END_OF_FILE, record);
      continued = (lead >> 31U) != 0;
      walk.skip((lead & 0x7fffffffU) + 4);
    }
    std::vector<float>& values = outcome.records[static_cast<std::size_t>(record - 1)];
    values.resize(delivered.size() / 4);
    // Converted only once joined, since a sub-record may end in the middle of a value.
    std::memcpy(values.data(), delivered.data(), delivered.size());
  }
  outcome.loaded = true;
  return outcome;
}

std::vector<ModelRecord> modelWholeRecords(std::span<const std::byte> file) {
  std::vector<ModelRecord> records;
  const auto wordAt = [&](std::uint64_t pos) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8U | std::to_integer<std::uint32_t>(file[pos + i]);
    return value;
  };
  std::uint64_t pos = 0;
  while (true) {
    ModelRecord record;
    record.offset = pos;
    bool continued = true;
    while (continued) {
      if (pos + 4 > file.size()) return records;
      const std::uint32_t lead = wordAt(pos);
      const std::uint64_t length = lead & 0x7fffffffU;
      // The 8 counts both length words. A cut in any sub-record drops the whole record, including
      // sub-records already counted.
      if (pos + 8 + length > file.size()) return records;
      const std::uint32_t written = static_cast<std::uint32_t>(length) | (record.subrecords > 0 ? 0x80000000U : 0U);
      if (wordAt(pos + 4 + length) != written) record.trailingWordsAgree = false;
      continued = (lead >> 31U) != 0;
      record.payloadBytes += length;
      ++record.subrecords;
      pos += 8 + length;
    }
    records.push_back(record);
  }
}

std::string expectedReport(const ModelOutcome& outcome, const std::string& path) {
  return testsupport::reportOf(testsupport::readFailure(outcome.code, outcome.record).of(path));
}

std::string compareTables(const ModelOutcome& outcome) {
  const co2dta::Co2TableSet& tables = co2dta::tableSet();
  std::string mismatches;
  const auto check = [&](const char* table, int index, float actual, int record, int p) {
    const float wanted = outcome.records[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(p - 1)];
    // Compares bits, so equal NaNs match and 0.0 differs from -0.0. The length test stops further
    // entries once the text reaches 400 characters.
    if (std::memcmp(&actual, &wanted, sizeof actual) != 0 && mismatches.size() < 400) {
      mismatches += std::string(table) + " element " + std::to_string(index) + " is not value " + std::to_string(p) +
                    " of record " + std::to_string(record) + "; ";
    }
  };
  for (int j = 1; j <= 39; ++j) {
    check("TabA1", j, tables.TabA1(j), 1, j);
    check("TabA2", j, tables.TabA2(j), 2, j);
  }
  for (int k = 1; k <= 6; ++k) {
    for (int j = 1; j <= 38; ++j) check("TabB", j, tables.TabB[k](j), 2 + k, j);
    for (int i = 1; i <= 39; ++i) {
      // Row i, column j is reported as i * 100 + j: element (2, 3) prints as 203 and is value 42
      // of its record.
      for (int j = 1; j <= 39; ++j) check("TabC", i * 100 + j, tables.TabC[k](i, j), 8 + k, (i - 1) * 39 + j);
    }
    for (int j = 1; j <= 39; ++j) {
      check("TabD", j, tables.TabD[k](j), 14 + k, j);
      check("TabE", j, tables.TabE[k](j), 20 + k, j);
    }
  }
  return mismatches;
}

}  // namespace robustness
