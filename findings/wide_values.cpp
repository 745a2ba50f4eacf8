#include "findings/wide_values.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "findings/words.h"
#include "recfile/format.h"
#include "recfile/framed_reader.h"
#include "recfile/input_file.h"
#include "tables/layout.h"

namespace co2dta::findings {
namespace {

// The record's payload whole, read across its sub-records; false when a read fails.
bool readPayload(recfile::FramedReader& reader, std::vector<std::byte>& payload) {
  reader.openPayload();
  std::size_t at = 0;
  while (at < payload.size()) {
    if (reader.payloadLeft() == 0) {
      recfile::SubrecordHead head;
      if (!reader.nextSubrecord(head).ok()) {
        return false;
      }
      continue;
    }
    const std::size_t part = std::min<std::size_t>(payload.size() - at, reader.payloadLeft());
    if (!reader.readPayload(std::span(payload).subspan(at, part)).ok()) {
      return false;
    }
    at += part;
  }
  return true;
}

void addDoubles(std::span<const std::byte> payload, recfile::ByteOrder order, recfile::ValueTally& tally) {
  std::vector<double> values(payload.size() / sizeof(double));
  for (std::size_t v = 0; v < values.size(); ++v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, payload.data() + v * sizeof bits, sizeof bits);
    if ((order == recfile::ByteOrder::BIG) != (std::endian::native == std::endian::big)) {
      bits = __builtin_bswap64(bits);
    }
    values[v] = std::bit_cast<double>(bits);
  }
  tally.add(values);
}

std::string narrowedName(const std::filesystem::path& path) {
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-32bit" + path.extension().string())).string();
}

}  // namespace

WideValues lookForWideValues(const std::filesystem::path& path, const recfile::Framing& framing) {
  WideValues found;
  recfile::InputFile input(path);
  std::FILE* stream = input.status() == recfile::InputFile::OPEN ? input.stream() : nullptr;
  if (stream == nullptr) {
    return found;
  }
  std::array<std::int64_t, CO2_RECORDS> doubled{};
  for (std::size_t r = 0; r < doubled.size(); ++r) {
    doubled[r] = 2 * CO2_RECORD_BYTES[r];
  }
  // A raw file holds the tables' values alone.
  if (framing.raw() && input.info().st_size != 2 * CO2_VALUES * static_cast<std::int64_t>(recfile::VALUE_BYTES)) {
    return found;
  }
  recfile::FramedReader reader(stream, input.info().st_size, framing, doubled);
  std::vector<std::byte> payload;
  for (std::size_t r = 0; r < CO2_RECORDS; ++r) {
    recfile::RecordSummary record;
    if (!reader.next(record) || record.payloadBytes != doubled[r] || !record.trailingWordsAgree()) {
      return found;
    }
    payload.resize(static_cast<std::size_t>(doubled[r]));
    if (!readPayload(reader, payload)) {
      return found;
    }
    addDoubles(payload, framing.byteOrder, found.asDoubles);
  }
  found.wide = found.asDoubles.implausible == 0;
  if (!found.wide) {
    return found;
  }
  found.command = "co2dat convert " + shellWord(path.native()) + " -o " + shellWord(narrowedName(path)) + " --narrow" +
                  (framing == recfile::NATIVE_FRAMING ? "" : " --from " + recfile::framingName(framing));
  found.what = "the values look like 64-bit floats: each of the " + std::to_string(CO2_RECORDS) +
               " records of the tables holds exactly twice the bytes the utility takes, and read as 64-bit floats "
               "their " +
               plural(static_cast<std::int64_t>(found.asDoubles.values), "value") + " are all ordinary numbers";
  found.text = capitalised(found.what) +
               ". The utility takes the first half of each record as its 32-bit values, which are then halves of "
               "doubles. To write the 32-bit file, each value rounded to the nearest:\n  " +
               found.command;
  return found;
}

}  // namespace co2dta::findings
