/*
 * Counts the records of a framed file and returns a map of them, reading in blocks for speed. The
 * first visited records go one by one through a FramedReader, so that visit sees each, and
 * countInBlocks takes over where that reader stopped. There, runs of plain records are stepped
 * over by a tight loop and the others by BlockRecords. An empty result means that the fast way
 * could not settle the file, not that it holds no records.
 */
#include "findings/block_map.h"

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "convert/block_records.h"
#include "recfile/framed_reader.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

using recfile::Framing;

// Counts the plain records from `at` on; returns where the first that is not plain begins.
template <class Word, bool Big>
std::size_t countPlainRecords(std::span<const std::byte> bytes, std::size_t at, std::int64_t& records) {
  constexpr std::size_t WORD = sizeof(Word);
  std::int64_t counted = 0;
  Word raw = 0;
  std::size_t length = 0;
  while (plainRecordAt<Word, Big>(bytes.data(), bytes.size(), at, raw, length)) {
    // Steps over the payload and the length word on either side: with 4-byte words and 400 payload
    // bytes, at moves by 408.
    at += 2 * WORD + length;
    ++counted;
  }
  records += counted;
  return at;
}

using PlainCount = std::size_t (*)(std::span<const std::byte>, std::size_t, std::int64_t&);

PlainCount plainCountFor(const Framing& framing) {
  const bool big = framing.byteOrder == recfile::ByteOrder::BIG;
  if (framing.wordBytes == 4) {
    return big ? &countPlainRecords<std::uint32_t, true> : &countPlainRecords<std::uint32_t, false>;
  }
  return big ? &countPlainRecords<std::uint64_t, true> : &countPlainRecords<std::uint64_t, false>;
}

// The records of the file from the block it holds on, when they run whole to its end.
template <class Known>
std::optional<std::int64_t> countRecords(BlockFile& file, Known framing) {
  BlockRecords records(file, framing);
  const PlainCount plain = plainCountFor(framing);
  std::int64_t count = 0;
  BlockRecord record;
  for (;;) {
    // plain adds what it passes to count before passTo moves the walk there, so next begins at the
    // first record not yet counted.
    records.passTo(plain(file.held(), records.position(), count));
    BlockStep step = records.next(record);
    // Records that are not plain come in runs, walked without a look for plain ones between.
    for (; step == BlockStep::RECORD; step = records.next(record)) {
      ++count;
    }
    switch (step) {
      case BlockStep::RECORD:
      case BlockStep::END:
        return count;
      case BlockStep::MORE:
        // The block in hand ends before the next record can be judged. After reading on, the walk
        // tries plain records again, and count carries over from block to block.
        if (!records.readOn()) {
          return std::nullopt;
        }
        break;
      case BlockStep::OTHER:
        return std::nullopt;
    }
  }
}

// The records from the file's offset on, when they run whole to its end.
std::optional<std::int64_t> countInBlocks(int descriptor, const Framing& framing, std::int64_t offset) {
  BlockFile file(descriptor);
  if (!file.isOpen() || !file.startAt(offset) || !file.advance(0)) {
    return std::nullopt;
  }
  return recfile::withFraming(framing, [&](auto known) { return countRecords(file, known); });
}

}  // namespace

std::optional<recfile::RecordMap> mapInBlocks(const std::filesystem::path& path, const Framing& framing,
                                              std::int64_t visited, const recfile::RecordVisitor& visit) {
  recfile::InputFile input(path);
  return mapInBlocks(input, framing, visited, visit);
}

std::optional<recfile::RecordMap> mapInBlocks(recfile::InputFile& input, const Framing& framing, std::int64_t visited,
                                              const recfile::RecordVisitor& visit) {
  // Raw values have no length words, so there are no records to walk.
  if (framing.raw()) {
    return std::nullopt;
  }
  const off_t base = input.status() == recfile::InputFile::OPEN ? ::ftello(input.stream()) : -1;
  const std::int64_t size = input.status() == recfile::InputFile::OPEN ? input.streamSize() : -1;
  if (size < 0) {
    return std::nullopt;
  }
  recfile::FramedReader reader(input.stream(), size, framing);
  recfile::RecordSummary record;
  for (std::int64_t r = 0; r < visited; ++r) {
    if (!reader.next(record)) {
      // The file ended or broke off among the visited records, so the reader's own count and end
      // are already the answer.
      return recfile::RecordMap{reader.size(), reader.records(), reader.end()};
    }
    visit(record);
  }
  // The reader counts its position from where the stream stood, so base is added to get the file's
  // offset. If this count fails, visit has already been called for the first records, and a caller
  // that walks the file again will see them twice.
  const std::optional<std::int64_t> later = countInBlocks(input.descriptor(), framing, base + reader.position());
  if (!later) {
    return std::nullopt;
  }
  recfile::RecordMap map;
  map.size = reader.size();
  // With 3 records visited and 97 counted after them, the map holds 100. The later count succeeds
  // only when the records run to the end, so the end offset is the whole size.
  map.records = visited + *later;
  map.end.offset = reader.size();
  return map;
}

}  // namespace co2dta::findings
