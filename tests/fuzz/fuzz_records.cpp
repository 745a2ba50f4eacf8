// libFuzzer target: co2dat records on any bytes, as text and as JSON. Both
// must map the file (status 0); the JSON must parse and list exactly the whole
// records that a walk of the framing finds, with their offsets, payloads,
// sub-records and trailing-word agreement, and the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tools/commands/records.h"

// Writes the input to one file, lists it once per format, then holds the parsed JSON against
// records modelled from the same bytes in memory. The paths through fail() abort, so returning 0
// means every check held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = fuzzing::scratchDirectory() / "records.dat";
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);
  // Taken after this target's own write, so a difference at the end can only have arisen while the
  // listings ran.
  const robustness::FileStamp before = robustness::fileStamp(path);

  std::ostringstream text;
  std::ostringstream textErrors;
  if (const int status = co2tool::listRecords(path, co2tool::RecordsFormat::TEXT, text, textErrors); status != 0) {
    fuzzing::fail("text map ended with status " + std::to_string(status) + ": " + textErrors.str());
  }
  std::ostringstream json;
  std::ostringstream jsonErrors;
  if (const int status = co2tool::listRecords(path, co2tool::RecordsFormat::JSON, json, jsonErrors); status != 0) {
    fuzzing::fail("JSON map ended with status " + std::to_string(status) + ": " + jsonErrors.str());
  }
  // Declared outside the try because the checks below need it; the catch ends in fail(), which
  // does not return, so an unparsed map never reaches them.
  nlohmann::json map;
  try {
    map = nlohmann::json::parse(json.str());
  } catch (const nlohmann::json::exception& error) {
    fuzzing::fail(std::string("the JSON does not parse: ") + error.what() + "\n" + json.str());
  }

  // The model walks the input bytes in memory, not the file or the listing, so the expected
  // records owe nothing to listRecords.
  const std::vector<robustness::ModelRecord> records = robustness::modelWholeRecords(bytes);
  if (map.at("size").get<std::uint64_t>() != size) fuzzing::fail("size " + map.at("size").dump());
  const nlohmann::json& listed = map.at("records");
  // Both the array's length and the stated count must match before the loop, which indexes listed
  // by the model's count and would otherwise run past a shorter array.
  if (listed.size() != records.size() || map.at("record_count").get<std::size_t>() != records.size()) {
    fuzzing::fail(std::to_string(listed.size()) + " records listed, " + std::to_string(records.size()) + " whole");
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const nlohmann::json& entry = listed[i];
    const robustness::ModelRecord& record = records[i];
    // Records are numbered from 1 in the JSON: the entry at i = 0 must say record 1.
    if (entry.at("record").get<std::size_t>() != i + 1 || entry.at("offset").get<std::uint64_t>() != record.offset ||
        entry.at("bytes").get<std::uint64_t>() != record.payloadBytes ||
        entry.at("subrecords").get<std::uint64_t>() != record.subrecords ||
        entry.at("trailing_words_agree").get<bool>() != record.trailingWordsAgree) {
      fuzzing::fail("record " + std::to_string(i + 1) + " listed as " + entry.dump() + "; it is at " +
                    std::to_string(record.offset) + ", " + std::to_string(record.payloadBytes) + " bytes in " +
                    std::to_string(record.subrecords) + " sub-records");
    }
  }
  if (robustness::fileStamp(path) != before) fuzzing::fail("the file changed");
  return 0;
}
