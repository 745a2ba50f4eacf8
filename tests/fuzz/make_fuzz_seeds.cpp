// make_fuzz_seeds DIRECTORY: writes the seed corpus of the fuzz targets, made
// with the project's writer: the sample, the sample in sub-records, and
// damaged copies that reach each failure of a read.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recfile/framing.h"
#include "tests/support/co2_files.h"

namespace {

using testsupport::RecordFileBuilder;

constexpr std::uint32_t CONTINUED = 0x8000'0000U;

std::vector<std::byte> withLeadingWord(int record, std::uint32_t word) {
  return testsupport::withLeadingWord(testsupport::sampleFile(), record, word);
}

std::vector<std::byte> withSurplusAndEmptySubrecords() {
  RecordFileBuilder builder;
  builder.rawWord(CONTINUED).rawWord(0);
  builder.values(testsupport::sampleRecord(1, 40));
  for (int r = 2; r <= testsupport::CO2_RECORDS; ++r) {
    builder.values(testsupport::sampleRecord(r, testsupport::valuesTaken(r) + (r % 3)));
  }
  return builder.build();
}

// The sample's framing rewritten word by word: each length word of a
// sub-record becomes what `rewrite` makes of it (4 or 8 bytes).
std::vector<std::byte> reframed(const std::function<std::vector<std::byte>(std::uint32_t, bool)>& rewrite) {
  const std::vector<std::byte> sample = testsupport::sampleInSubrecordsOf(4000);
  std::vector<std::byte> file;
  std::size_t pos = 0;
  while (pos < sample.size()) {
    const std::uint32_t lead = testsupport::wordAt(sample, pos);
    const std::size_t length = lead & ~CONTINUED;
    const std::vector<std::byte> leading = rewrite(lead, true);
    file.insert(file.end(), leading.begin(), leading.end());
    file.insert(file.end(), sample.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                sample.begin() + static_cast<std::ptrdiff_t>(pos + 4 + length));
    const std::vector<std::byte> trailing = rewrite(testsupport::wordAt(sample, pos + 4 + length), false);
    file.insert(file.end(), trailing.begin(), trailing.end());
    pos += 8 + length;
  }
  return file;
}

std::vector<std::byte> word(std::uint64_t value, std::size_t bytes, bool bigEndian = false) {
  std::vector<std::byte> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    out[bigEndian ? bytes - 1 - i : i] = static_cast<std::byte>(value >> (8 * i));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  try {
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    std::vector<std::pair<std::string, std::vector<std::byte>>> seeds = {
        {"sample", testsupport::sampleFile()},
        {"sample-27-records", testsupport::sampleFile(27)},
        {"subrecords-80", testsupport::sampleInSubrecordsOf(80)},
        {"subrecords-7", testsupport::sampleInSubrecordsOf(7)},
        {"empty", {}},
        {"cut-in-first-leading-word", testsupport::sampleCutAt(3)},
        {"cut-in-first-values", testsupport::sampleCutAt(104)},
        {"cut-in-last-trailing-word", testsupport::sampleCutAt(testsupport::sampleFile().size() - 2)},
        {"25-records", testsupport::sampleFile(25)},
        {"record-9-short", withLeadingWord(9, 6080)},
        {"record-1-claims-2-gib", withLeadingWord(1, 0x7fffffffU)},
        {"record-1-claims-2-gib-continued", withLeadingWord(1, 0xffffffffU)},
        {"record-26-one-byte-more", withLeadingWord(26, 157)},
        {"record-4-continued-last", withLeadingWord(4, 152 | CONTINUED)},
        {"surplus-and-empty-subrecords", withSurplusAndEmptySubrecords()},
        {"big-endian-length-words", reframed([](std::uint32_t w, bool) { return word(w, 4, true); })},
        {"eight-byte-length-words", reframed([](std::uint32_t w, bool) { return word(w & ~CONTINUED, 8); })},
        {"written-swapped-in-subrecords", testsupport::sampleFileIn(recfile::SWAPPED_FRAMING, 4000)},
        {"written-swapped-eight-byte", testsupport::sampleFileIn(recfile::SWAPPED_EIGHT_BYTE_FRAMING)},
        {"written-negative-in-subrecords", testsupport::sampleFileIn(recfile::NEGATIVE_FRAMING, 4000)},
        {"written-raw-values", testsupport::sampleFileIn(recfile::RAW_FRAMING)},
        // Continued sub-records marked by a negative length instead of bit 31.
        {"negative-length-subrecords", reframed([](std::uint32_t w, bool leading) {
           const std::uint32_t length = w & ~CONTINUED;
           const bool marked = (w & CONTINUED) != 0;
           return word(marked && leading ? 0U - length : length, 4);
         })},
    };
    // The sample written in every framing, in sub-records where the framing has them.
    for (const recfile::Framing& framing : testsupport::foreignFramings()) {
      std::string name = "framing-" + recfile::framingSpelling(framing);
      std::replace(name.begin(), name.end(), ',', '-');
      seeds.emplace_back(name, testsupport::sampleFileIn(framing, framing.splitsRecords() ? 4000 : 0));
    }
    for (const auto& [name, bytes] : seeds) testsupport::writeFile(directory / name, bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
