#include "findings/framing_walks.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "co2dta/tables/layout.h"
#include "convert/block_records.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

using recfile::ByteOrder;
using recfile::Framing;

// How much of the file's start chooses the framing the copy is made in.
constexpr std::size_t CHOOSING_BYTES = std::size_t{1} << 16U;

// Lengths below this have their top bit clear in words of either width.
constexpr std::size_t SHORT_BYTES = std::size_t{1} << 31U;

// Whether the record at `at`, which `last` (the last index a record of no
// payload can begin at) leaves room for, is whole among the bytes with
// agreeing words and a length whose top bit is clear: one that reads alike in
// every convention of its width.
template <class Word, bool Big>
[[gnu::always_inline]] inline bool plainRecord(const std::byte* data, std::size_t last, std::size_t at,
                                               std::size_t& length) {
  const Word raw = loadRaw<Word>(data + at);
  const Word word = Big != HOST_BIG ? reversed(raw) : raw;
  if (word > last - at || loadRaw<Word>(data + at + sizeof(Word) + word) != raw) {
    return false;
  }
  length = static_cast<std::size_t>(word);
  return true;
}

// The last index a record of no payload can begin at among the bytes, of
// which only the first SHORT_BYTES are looked at; false when there is none.
template <class Word>
bool lastStart(std::span<const std::byte> bytes, std::size_t& last) {
  const std::size_t size = std::min(bytes.size(), SHORT_BYTES);
  if (size < 2 * sizeof(Word)) {
    return false;
  }
  last = size - 2 * sizeof(Word);
  return true;
}

// Passes over such records from `at` on; returns where the first other
// record (or one not whole among the bytes) begins, and counts the records
// passed. The walk of every record of the file for the framings a copy is not
// made in, kept to a few instructions a record.
template <class Word, bool Big>
std::size_t plainRun(std::span<const std::byte> bytes, std::size_t at, std::int64_t& records) {
  std::int64_t passed = 0;
  std::size_t last = 0;
  if (lastStart<Word>(bytes, last)) {
    std::size_t length = 0;
    while (at <= last && plainRecord<Word, Big>(bytes.data(), last, at, length)) {
      at += 2 * sizeof(Word) + length;
      ++passed;
    }
  }
  records = passed;
  return at;
}

using PlainRun = std::size_t (*)(std::span<const std::byte>, std::size_t, std::int64_t&);

PlainRun plainRunFor(int wordBytes, ByteOrder order) {
  const bool big = order == ByteOrder::BIG;
  if (wordBytes == 4) {
    return big ? &plainRun<std::uint32_t, true> : &plainRun<std::uint32_t, false>;
  }
  return big ? &plainRun<std::uint64_t, true> : &plainRun<std::uint64_t, false>;
}

// Whether such a record lies whole among the bytes at `at`.
template <class Word, bool Big>
bool plainAt(std::span<const std::byte> bytes, std::size_t at) {
  std::size_t last = 0;
  std::size_t length = 0;
  return lastStart<Word>(bytes, last) && at <= last && plainRecord<Word, Big>(bytes.data(), last, at, length);
}

bool plainRecordFollows(const Framing& framing, std::span<const std::byte> held, std::int64_t start, std::int64_t at) {
  if (at < start || at - start > static_cast<std::int64_t>(held.size())) {
    return false;
  }
  const auto index = static_cast<std::size_t>(at - start);
  const bool big = framing.byteOrder == ByteOrder::BIG;
  if (framing.wordBytes == 4) {
    return big ? plainAt<std::uint32_t, true>(held, index) : plainAt<std::uint32_t, false>(held, index);
  }
  return big ? plainAt<std::uint64_t, true>(held, index) : plainAt<std::uint64_t, false>(held, index);
}

}  // namespace

FramingWalks::FramingWalks(std::int64_t size) : size_(size) {
  for (const Framing& framing : recfile::ALL_FRAMINGS) {
    if (!framing.raw()) {
      Walk& walk = walks_.emplace_back();
      walk.framing = framing;
    }
  }
}

bool FramingWalks::stepRecord(Walk& walk, std::span<const std::byte> held, std::int64_t start) const {
  const Framing& framing = walk.framing;
  const std::int64_t word = framing.wordBytes;
  const std::int64_t end = start + static_cast<std::int64_t>(held.size());
  // The word at the walk's offset, once the bytes shown hold all of it; what
  // a block ends with of it is carried to the next.
  const auto fetch = [&](std::uint64_t& value) {
    if (walk.carried == 0 && walk.at >= start && walk.at + word <= end) {
      value = recfile::loadWord(held.data() + (walk.at - start), framing);
      return true;
    }
    for (std::int64_t next = walk.at + static_cast<std::int64_t>(walk.carried);
         walk.carried < static_cast<std::size_t>(word) && next < end; ++next) {
      if (next < start) {
        walk.state = Walk::LOST;
        return false;
      }
      walk.carry[walk.carried++] = held[static_cast<std::size_t>(next - start)];
    }
    if (walk.carried < static_cast<std::size_t>(word)) {
      return false;
    }
    walk.carried = 0;
    value = recfile::loadWord(walk.carry.data(), framing);
    return true;
  };
  bool moved = false;
  std::uint64_t value = 0;
  while (walk.state == Walk::READING) {
    if (!walk.trailing) {
      const std::int64_t left = size_ - walk.at;
      if (left == 0 && walk.first) {
        walk.state = Walk::FITS;
        return true;
      }
      // Stray bytes after the last record, or a record cut at a leading word.
      if (left < word) {
        walk.state = Walk::STOPPED;
        return true;
      }
      if (!fetch(value)) {
        return moved;
      }
      const recfile::LeadingWord head = recfile::decodeLeadingWord(value, framing);
      const auto room = static_cast<std::uint64_t>(left - word);
      // A record the file ends inside.
      if (head.length > room || room - head.length < static_cast<std::uint64_t>(word)) {
        walk.state = Walk::STOPPED;
        return true;
      }
      walk.length = head.length;
      walk.continued = head.continued;
      ++walk.recordSubrecords;
      walk.recordPayload += static_cast<std::int64_t>(head.length);
      walk.at += word + static_cast<std::int64_t>(head.length);
      walk.trailing = true;
      moved = true;
      continue;
    }
    if (!fetch(value)) {
      return moved;
    }
    if (value != recfile::trailingWordFor(walk.length, walk.first, framing)) {
      walk.state = Walk::STOPPED;
      return true;
    }
    walk.at += word;
    walk.trailing = false;
    moved = true;
    if (walk.continued) {
      walk.first = false;
      continue;
    }
    ++walk.records;
    walk.subrecords += walk.recordSubrecords;
    walk.payloadBytes += walk.recordPayload;
    walk.recordSubrecords = 0;
    walk.recordPayload = 0;
    walk.first = true;
    return true;
  }
  return moved;
}

bool FramingWalks::passPlain(int wordBytes, ByteOrder order, std::span<const std::byte> held, std::int64_t start) {
  const PlainRun run = plainRunFor(wordBytes, order);
  const auto atRecord = [&](const Walk& walk) {
    return walk.state == Walk::READING && walk.framing.wordBytes == wordBytes && walk.framing.byteOrder == order &&
           !walk.trailing && walk.first && walk.carried == 0 && walk.at >= start &&
           walk.at - start <= static_cast<std::int64_t>(held.size());
  };
  bool moved = false;
  for (std::size_t w = 0; w < walks_.size(); ++w) {
    if (!atRecord(walks_[w])) {
      continue;
    }
    // Every walk standing at the same record moves with this one.
    const std::int64_t from = walks_[w].at;
    std::int64_t records = 0;
    const auto to = static_cast<std::int64_t>(run(held, static_cast<std::size_t>(from - start), records)) + start;
    if (records == 0) {
      continue;
    }
    const std::int64_t payload = (to - from) - records * 2 * wordBytes;
    for (std::size_t other = w; other < walks_.size(); ++other) {
      Walk& walk = walks_[other];
      if (atRecord(walk) && walk.at == from) {
        walk.at = to;
        walk.records += records;
        walk.subrecords += records;
        walk.payloadBytes += payload;
      }
    }
    moved = true;
  }
  return moved;
}

void FramingWalks::see(std::span<const std::byte> held, std::int64_t start) {
  for (bool moved = true; moved;) {
    moved = false;
    for (const int wordBytes : {4, 8}) {
      for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG}) {
        moved = passPlain(wordBytes, order, held, start) || moved;
      }
    }
    // Record by record up to the next plain one, which the walks of its kind pass together.
    for (Walk& walk : walks_) {
      while (stepRecord(walk, held, start)) {
        moved = true;
        if (walk.state != Walk::READING || plainRecordFollows(walk.framing, held, start, walk.at)) {
          break;
        }
      }
    }
  }
}

void FramingWalks::follow(const Framing& framing) {
  followed_ = framing;
  for (Walk& walk : walks_) {
    if (walk.state == Walk::READING && walk.framing.wordBytes == framing.wordBytes &&
        walk.framing.byteOrder == framing.byteOrder) {
      walk.state = Walk::FOLLOWED;
    }
  }
}

void FramingWalks::copied(const BlockCopy& copy) {
  // A whole copy's records cover the file: all but their payload is two words a sub-record.
  const std::int64_t words = size_ - copy.payloadBytes;
  const std::int64_t pair = 2 * static_cast<std::int64_t>(followed_.wordBytes);
  if (!copy.whole || words % pair != 0) {
    return;
  }
  const std::int64_t subrecords = words / pair;
  for (Walk& walk : walks_) {
    if (walk.state == Walk::FOLLOWED && (walk.framing == followed_ || subrecords == copy.records)) {
      walk.state = Walk::FITS;
      walk.at = size_;
      walk.records = copy.records;
      walk.subrecords = subrecords;
      walk.payloadBytes = copy.payloadBytes;
    }
  }
}

bool FramingWalks::reading() const {
  return std::any_of(walks_.begin(), walks_.end(), [](const Walk& walk) { return walk.state == Walk::READING; });
}

std::int64_t FramingWalks::wanted() const {
  std::int64_t wanted = size_;
  for (const Walk& walk : walks_) {
    if (walk.state == Walk::READING) {
      wanted = std::min(wanted, walk.at + static_cast<std::int64_t>(walk.carried));
    }
  }
  return wanted;
}

bool FramingWalks::walkAgain() {
  bool again = false;
  for (Walk& walk : walks_) {
    if (walk.state == Walk::FOLLOWED) {
      const Framing framing = walk.framing;
      walk = Walk();
      walk.framing = framing;
      again = true;
    }
  }
  return again;
}

bool FramingWalks::settled() const {
  return std::all_of(walks_.begin(), walks_.end(),
                     [](const Walk& walk) { return walk.state == Walk::FITS || walk.state == Walk::STOPPED; });
}

std::optional<Framing> FramingWalks::likeliest(int wordBytes) const {
  const Walk* best = nullptr;
  for (const Walk& walk : walks_) {
    if ((walk.state == Walk::READING || walk.state == Walk::FITS) && walk.framing.wordBytes == wordBytes &&
        (best == nullptr || walk.records > best->records)) {
      best = &walk;
    }
  }
  return best != nullptr ? std::optional(best->framing) : std::nullopt;
}

std::vector<recfile::FramingTrial> FramingWalks::trials() const {
  std::vector<recfile::FramingTrial> trials;
  for (const Walk& walk : walks_) {
    recfile::FramingTrial& trial = trials.emplace_back();
    trial.framing = walk.framing;
    trial.fits = walk.state == Walk::FITS;
    if (trial.fits) {
      trial.records = walk.records;
      trial.subrecords = walk.subrecords;
      trial.payloadBytes = walk.payloadBytes;
    }
    trial.map.size = size_;
    trial.map.records = trial.records;
  }
  return trials;
}

namespace {

// Shows the walks still reading the rest of the file, read a block at a time
// from the first byte one of them wants: from the block the file holds when
// that is near, else from a new opening there, so that a long payload no
// walk looks into is not read. False when the file cannot be read.
bool walkOn(const std::filesystem::path& input, BlockFile& file, FramingWalks& walks) {
  std::unique_ptr<BlockFile> opened;
  BlockFile* blocks = &file;
  while (walks.reading()) {
    const std::int64_t wanted = walks.wanted();
    const std::int64_t end = blocks->start() + static_cast<std::int64_t>(blocks->held().size());
    if (wanted >= end - static_cast<std::int64_t>(blocks->held().size()) &&
        wanted <= end + static_cast<std::int64_t>(blocks->capacity())) {
      if (blocks->atEnd() || !blocks->advance(blocks->held().size())) {
        return false;
      }
    } else {
      opened = std::make_unique<BlockFile>(input);
      blocks = opened.get();
      if (!blocks->isOpen() || blocks->size() != file.size() || !blocks->startAt(wanted) || !blocks->advance(0)) {
        return false;
      }
    }
    walks.see(blocks->held(), blocks->start());
  }
  return true;
}

}  // namespace

Result<DetectingCopy> copyDetectingFraming(const std::filesystem::path& input, const Framing& to,
                                           recfile::ByteSink& sink, const ProgressCall& progress,
                                           std::string_view option) {
  DetectingCopy pass;
  BlockFile file(input);
  if (!file.isOpen() || !file.advance(0)) {
    return Result<DetectingCopy>(pass);
  }
  FramingWalks walks(file.size());
  // The framing to copy in is chosen by the start of the file: the framings
  // of its kind are left to the copy for the rest, so that only the others,
  // which mostly stop within a few records, are walked besides it.
  walks.see(file.held().first(std::min(file.held().size(), CHOOSING_BYTES)), file.start());
  if (const std::optional<Framing> likeliest = to.raw() ? std::nullopt : walks.likeliest(to.wordBytes)) {
    pass.framing = *likeliest;
    walks.follow(*likeliest);
    walks.see(file.held(), file.start());
    Result<BlockCopy> copy =
        copyInBlocks(file, *likeliest, to, sink, progress,
                     [&](std::span<const std::byte> held, std::int64_t start) { walks.see(held, start); });
    if (!copy) {
      return Result<DetectingCopy>(std::move(copy.failure()));
    }
    pass.copy = copy.value();
    walks.copied(pass.copy);
  } else {
    walks.see(file.held(), file.start());
  }
  // The rest of the file, for the walks a copy that stopped did not show it;
  // then the file again from its start, for those the copy could not settle.
  if (!walkOn(input, file, walks) || (walks.walkAgain() && !walkOn(input, file, walks))) {
    return Result<DetectingCopy>(pass);
  }
  if (!walks.settled()) {
    return Result<DetectingCopy>(pass);
  }
  // Raw values are framed by the file's size alone.
  recfile::InputFile raw(input);
  errno = 0;
  const std::int64_t size = raw.status() == recfile::InputFile::OPEN ? raw.streamSize() : -1;
  if (size != file.size()) {
    return Result<DetectingCopy>(pass);
  }
  const std::vector<recfile::FramingTrial> worded = walks.trials();
  std::vector<recfile::FramingTrial> trials;
  auto next = worded.begin();
  for (const Framing& framing : recfile::ALL_FRAMINGS) {
    if (framing.raw()) {
      (void)::fseeko(raw.stream(), 0, SEEK_SET);
      trials.push_back(recfile::tryFraming(raw.stream(), size, framing, CO2_RECORD_BYTES));
    } else {
      trials.push_back(*next++);
    }
  }
  pass.resolved = resolveFraming(input, std::move(trials), option);
  return Result<DetectingCopy>(std::move(pass));
}

}  // namespace co2dta::findings
