#include "convert/block_convert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "co2dta/recfile/format.h"
#include "convert/block_records.h"
#include "recfile/subrecord_walk.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace co2dta::findings {
namespace {

using recfile::Framing;

// Stores the length word where the record's word stood.
[[gnu::always_inline]] inline void putWord(std::uint64_t word, std::byte* at, const Framing& framing) {
  if (framing.wordBytes == 4) {
    auto value = static_cast<std::uint32_t>(word);
    if (framing.byteOrder != recfile::hostByteOrder()) {
      value = __builtin_bswap32(value);
    }
    std::memcpy(at, &value, sizeof value);
    return;
  }
  recfile::storeWord(word, at, framing);
}

// Reverses the bytes of each value of the payload.
[[gnu::always_inline]] inline void swapValues(std::byte* at, std::size_t bytes) {
  if (bytes == recfile::VALUE_BYTES) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
    return;
  }
  recfile::swapValueBytes(std::span(at, bytes));
}

#if defined(__x86_64__)
// Sixteen bytes a step, each 4-byte unit's bytes reversed by one shuffle.
__attribute__((target("ssse3"))) void reverseUnitsBy16(std::byte* at, std::size_t bytes) {
  const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  std::size_t done = 0;
  for (; done + 16 <= bytes; done += 16) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + done), _mm_shuffle_epi8(units, order));
  }
  recfile::swapValueBytes(std::span(at + done, bytes - done));
}
#endif

// Reverses the bytes of every 4-byte unit of a run of whole units: the block
// passes' one loop over every byte, so the machine's widest means count.
void reverseUnits(std::span<std::byte> bytes) {
#if defined(__x86_64__)
  static const bool shuffles = __builtin_cpu_supports("ssse3") != 0;
  if (shuffles) {
    reverseUnitsBy16(bytes.data(), bytes.size());
    return;
  }
#endif
  recfile::swapValueBytes(bytes);
}

// A payload the sink is to see alone for a hole is never plain.
static_assert(PLAIN_BYTES <= HOLE_BYTES);

// Turns the plain records from `at` on in place, between byte orders when Swap; returns where the
// first record that is not plain (or not whole in the buffer) begins.
template <class Word, bool Big, bool Swap>
std::size_t turnPlainRecords(std::span<std::byte> bytes, std::size_t at, BlockCopy& copy) {
  constexpr std::size_t WORD = sizeof(Word);
  // Counted here, not through copy, which the stores into the bytes could alias.
  const std::size_t begin = at;
  std::int64_t records = 0;
  Word raw = 0;
  std::size_t length = 0;
  while (plainRecordAt<Word, Big>(bytes.data(), bytes.size(), at, raw, length)) {
    if constexpr (Swap) {
      if (length % recfile::VALUE_BYTES != 0) {
        break;
      }
    }
    if constexpr (Swap && WORD != recfile::VALUE_BYTES) {
      const Word word = reversed(raw);
      std::memcpy(bytes.data() + at, &word, WORD);
      std::memcpy(bytes.data() + at + WORD + length, &word, WORD);
      swapValues(bytes.data() + at + WORD, length);
    }
    at += 2 * WORD + length;
    ++records;
  }
  // With 4-byte words the run is 4-byte units, words and values alike, each reversed.
  if constexpr (Swap && WORD == recfile::VALUE_BYTES) {
    reverseUnits(bytes.subspan(begin, at - begin));
  }
  copy.records += records;
  copy.payloadBytes += static_cast<std::int64_t>(at - begin) - records * static_cast<std::int64_t>(2 * WORD);
  return at;
}

using PlainTurn = std::size_t (*)(std::span<std::byte>, std::size_t, BlockCopy&);

PlainTurn plainTurnFor(const Framing& from, const Framing& to) {
  const bool big = from.byteOrder == recfile::ByteOrder::BIG;
  const bool swap = from.byteOrder != to.byteOrder;
  if (from.wordBytes == 4) {
    return big ? (swap ? &turnPlainRecords<std::uint32_t, true, true> : &turnPlainRecords<std::uint32_t, true, false>)
               : (swap ? &turnPlainRecords<std::uint32_t, false, true>
                       : &turnPlainRecords<std::uint32_t, false, false>);
  }
  return big ? (swap ? &turnPlainRecords<std::uint64_t, true, true> : &turnPlainRecords<std::uint64_t, true, false>)
             : (swap ? &turnPlainRecords<std::uint64_t, false, true> : &turnPlainRecords<std::uint64_t, false, false>);
}

// Turns the records from `at` on whose every word and value is a 4-byte unit
// that the target has reversed (between byte orders, one convention and
// 4-byte words on both sides): records whole in the buffer, their trailing
// words agreeing, each sub-record's payload whole values shorter than
// PLAIN_BYTES. Returns where the first other record begins.
template <class Known>
std::size_t turnUnitRecords(std::span<std::byte> bytes, std::size_t at, BlockCopy& copy) {
  const std::size_t begin = at;
  std::int64_t records = 0;
  std::int64_t payloadBytes = 0;
  for (;;) {
    recfile::HeldBytes held(bytes, at);
    recfile::SubrecordWalk<recfile::HeldBytes, Known> walk(held, Known{});
    bool units = true;
    while (units && walk.next()) {
      const recfile::Subrecord& subrecord = walk.subrecord();
      units = subrecord.trailingWordAgrees() && subrecord.length % recfile::VALUE_BYTES == 0 &&
              subrecord.length < PLAIN_BYTES;
    }
    if (!units || !walk.whole()) {
      break;
    }
    at = static_cast<std::size_t>(held.position());
    ++records;
    payloadBytes += walk.payloadBytes();
  }
  reverseUnits(bytes.subspan(begin, at - begin));
  copy.records += records;
  copy.payloadBytes += payloadBytes;
  return at;
}

using UnitTurn = std::size_t (*)(std::span<std::byte>, std::size_t, BlockCopy&);

// The turn of records made of 4-byte units, for framings that differ in byte order alone; else none.
UnitTurn unitTurnFor(const Framing& from, const Framing& to) {
  if (from.wordBytes != 4 || to.wordBytes != 4 || from.longRecords != to.longRecords ||
      from.byteOrder == to.byteOrder) {
    return nullptr;
  }
  return recfile::withFraming(from, [](auto known) -> UnitTurn { return &turnUnitRecords<decltype(known)>; });
}

// One pass of the copy: the records of one block turned in place and written.
class BlockCopier {
 public:
  BlockCopier(const Framing& from, const Framing& to, recfile::ByteSink& sink)
      : from_(from),
        to_(to),
        sink_(sink),
        swapped_(from.byteOrder != to.byteOrder),
        unchanged_(!swapped_ && from.longRecords == to.longRecords),
        longest_(recfile::longestSubrecord(to)),
        plain_(plainTurnFor(from, to)),
        units_(unitTurnFor(from, to)) {}

  Result<BlockCopy> run(BlockFile& file, const ProgressCall& progress, const BlockWatch& watch) {
    BlockRecords records(file, from_);
    BlockCopy copy;
    BlockRecord record;
    for (;;) {
      std::size_t at = plain_(file.held(), records.position(), copy);
      if (units_ != nullptr) {
        at = units_(file.held(), at, copy);
      }
      records.passTo(at);
      const BlockStep step = records.next(record);
      if (step == BlockStep::RECORD) {
        const bool turned = turn(file.held(), record);
        if (failure_) {
          return Result<BlockCopy>(*failure_);
        }
        if (!turned) {
          return Result<BlockCopy>(copy);
        }
        ++copy.records;
        copy.payloadBytes += record.payloadBytes;
        continue;
      }
      append(file.held(), records.position());
      if (failure_) {
        return Result<BlockCopy>(*failure_);
      }
      if (step == BlockStep::END) {
        copy.whole = true;
        return Result<BlockCopy>(copy);
      }
      if (step == BlockStep::OTHER || !records.readOn()) {
        return Result<BlockCopy>(copy);
      }
      if (watch) {
        watch(file.held(), file.start());
      }
      written_ = 0;
      progress(file.start());
    }
  }

 private:
  // Whether the target takes the record as its sub-records are.
  [[nodiscard]] bool fits(std::span<const std::byte> bytes, const BlockRecord& record) const {
    if (swapped_ && record.payloadBytes % static_cast<std::int64_t>(recfile::VALUE_BYTES) != 0) {
      return false;
    }
    if (record.subrecords > 1 && !to_.splitsRecords()) {
      return false;
    }
    recfile::HeldBytes held(bytes, record.begin);
    recfile::SubrecordWalk walk(held, from_);
    while (walk.next()) {
      const recfile::Subrecord& subrecord = walk.subrecord();
      if (subrecord.length > longest_ ||
          (subrecord.length == 0 && subrecord.continued && !recfile::statesEmptyContinued(to_))) {
        return false;
      }
      // Values are swapped a sub-record at a time here, so none may straddle two.
      if (swapped_ && subrecord.length % recfile::VALUE_BYTES != 0) {
        return false;
      }
    }
    return true;
  }

  // Turns the record's words and values into the target's, in place; false when the target cannot take it.
  bool turn(std::span<std::byte> bytes, const BlockRecord& record) {
    if (!fits(bytes, record)) {
      return false;
    }
    if (unchanged_) {
      passLargePayloads(bytes, record);
      return true;
    }
    recfile::HeldBytes held(bytes, record.begin);
    recfile::SubrecordWalk walk(held, from_);
    while (walk.next()) {
      const recfile::Subrecord& subrecord = walk.subrecord();
      const auto length = static_cast<std::size_t>(subrecord.length);
      const auto payloadAt = static_cast<std::size_t>(subrecord.payloadOffset(from_));
      std::byte* payload = bytes.data() + payloadAt;
      putWord(recfile::leadingWordFor(subrecord.length, subrecord.continued, to_), bytes.data() + subrecord.offset,
              to_);
      putWord(recfile::trailingWordFor(subrecord.length, subrecord.first, to_), payload + length, to_);
      if (swapped_) {
        swapValues(payload, length);
      }
      if (length >= HOLE_BYTES) {
        passPayload(bytes, payloadAt, length);
      }
    }
    return true;
  }

  // Gives the sink each long payload of the record on its own.
  void passLargePayloads(std::span<std::byte> bytes, const BlockRecord& record) {
    if (record.end - record.begin < HOLE_BYTES) {
      return;
    }
    recfile::HeldBytes held(bytes, record.begin);
    recfile::SubrecordWalk walk(held, from_);
    while (walk.next()) {
      const recfile::Subrecord& subrecord = walk.subrecord();
      if (subrecord.length >= HOLE_BYTES) {
        passPayload(bytes, static_cast<std::size_t>(subrecord.payloadOffset(from_)),
                    static_cast<std::size_t>(subrecord.length));
      }
    }
  }

  // Writes what comes before the payload, then the payload alone.
  void passPayload(std::span<const std::byte> bytes, std::size_t begin, std::size_t length) {
    append(bytes, begin);
    append(bytes, begin + length);
  }

  // Writes the bytes not yet written up to the index, unless the sink has failed.
  void append(std::span<const std::byte> bytes, std::size_t upTo) {
    if (upTo > written_ && !failure_) {
      if (Result<Done> appended = sink_.append(bytes.subspan(written_, upTo - written_)); !appended) {
        failure_ = std::move(appended.failure());
      }
    }
    written_ = upTo;
  }

  Framing from_;
  Framing to_;
  recfile::ByteSink& sink_;
  bool swapped_;
  bool unchanged_;  // the words and values are the same bytes in both framings
  std::uint64_t longest_;
  PlainTurn plain_;
  UnitTurn units_;
  std::size_t written_ = 0;         // index in the buffer of the first byte not yet written
  std::optional<Failure> failure_;  // the sink's, once it failed
};

// Passes over the plain records that the two files hold alike from i and j on, the input's
// values swapped in place when the byte orders differ; stops at the first pair that is not
// plain or not alike, for the record-by-record comparison to weigh.
template <class Word, bool InBig, bool OutBig>
void passPlainAlike(std::span<std::byte> x, std::size_t& inAt, std::span<const std::byte> y, std::size_t& outAt) {
  constexpr std::size_t WORD = sizeof(Word);
  // Moved here, not through the references, which the swaps into x could alias.
  std::size_t i = inAt;
  std::size_t j = outAt;
  constexpr bool SWAP = InBig != OutBig;
  Word a = 0;
  std::size_t length = 0;
  while (plainRecordAt<Word, InBig>(x.data(), x.size(), i, a, length)) {
    // The output's words are the input's, in its own byte order.
    const Word b = SWAP ? reversed(a) : a;
    if (y.size() - j < 2 * WORD + length || loadRaw<Word>(y.data() + j) != b ||
        loadRaw<Word>(y.data() + j + WORD + length) != b) {
      break;
    }
    std::byte* values = x.data() + i + WORD;
    const std::byte* outValues = y.data() + j + WORD;
    if (length == recfile::VALUE_BYTES) {
      const auto value = loadRaw<std::uint32_t>(values);
      if ((SWAP ? __builtin_bswap32(value) : value) != loadRaw<std::uint32_t>(outValues)) {
        break;
      }
    } else {
      if (SWAP) {
        if (length % recfile::VALUE_BYTES != 0) {
          break;
        }
        swapValues(values, length);
      }
      if (std::memcmp(values, outValues, length) != 0) {
        // Left as read, for the record-by-record comparison to weigh it again.
        if (SWAP) {
          swapValues(values, length);
        }
        break;
      }
    }
    i += 2 * WORD + length;
    j += 2 * WORD + length;
  }
  inAt = i;
  outAt = j;
}

using PlainPass = void (*)(std::span<std::byte>, std::size_t&, std::span<const std::byte>, std::size_t&);

PlainPass plainPassFor(const Framing& from, const Framing& to) {
  const bool x = from.byteOrder == recfile::ByteOrder::BIG;
  const bool y = to.byteOrder == recfile::ByteOrder::BIG;
  if (from.wordBytes != to.wordBytes) {
    return nullptr;
  }
  if (from.wordBytes == 4) {
    return x ? (y ? &passPlainAlike<std::uint32_t, true, true> : &passPlainAlike<std::uint32_t, true, false>)
             : (y ? &passPlainAlike<std::uint32_t, false, true> : &passPlainAlike<std::uint32_t, false, false>);
  }
  return x ? (y ? &passPlainAlike<std::uint64_t, true, true> : &passPlainAlike<std::uint64_t, true, false>)
           : (y ? &passPlainAlike<std::uint64_t, false, true> : &passPlainAlike<std::uint64_t, false, false>);
}

// The two files' records side by side.
class BlockComparer {
 public:
  BlockComparer(BlockFile& input, const Framing& from, BlockFile& output, const Framing& to)
      : in_(input, from),
        out_(output, to),
        from_(from),
        to_(to),
        swapped_(from.byteOrder != to.byteOrder),
        plain_(plainPassFor(from, to)) {}

  bool run(const ProgressCall& progress) {
    BlockRecord a;
    BlockRecord b;
    for (;;) {
      if (plain_ != nullptr) {
        std::size_t i = in_.position();
        std::size_t j = out_.position();
        plain_(in_.file().held(), i, out_.file().held(), j);
        in_.passTo(i);
        out_.passTo(j);
      }
      const BlockStep x = step(in_, a, &progress);
      const BlockStep y = step(out_, b, nullptr);
      if (x != y || x == BlockStep::OTHER) {
        return false;
      }
      if (x == BlockStep::END) {
        return true;
      }
      if (!alike(a, b)) {
        return false;
      }
    }
  }

 private:
  // The next record of the file, reading on as need be.
  static BlockStep step(BlockRecords<>& records, BlockRecord& record, const ProgressCall* progress) {
    for (;;) {
      const BlockStep step = records.next(record);
      if (step != BlockStep::MORE) {
        return step;
      }
      if (!records.readOn()) {
        return BlockStep::OTHER;
      }
      if (progress != nullptr) {
        (*progress)(records.file().start());
      }
    }
  }

  // Whether the two records have the same sub-records and values.
  bool alike(const BlockRecord& a, const BlockRecord& b) {
    if (a.subrecords != b.subrecords || a.payloadBytes != b.payloadBytes) {
      return false;
    }
    std::span<std::byte> x = in_.file().held();
    std::span<const std::byte> y = out_.file().held();
    recfile::HeldBytes xHeld(x, a.begin);
    recfile::HeldBytes yHeld(y, b.begin);
    recfile::SubrecordWalk xWalk(xHeld, from_);
    recfile::SubrecordWalk yWalk(yHeld, to_);
    while (xWalk.next() && yWalk.next()) {
      const auto length = static_cast<std::size_t>(xWalk.subrecord().length);
      if (length != yWalk.subrecord().length) {
        return false;
      }
      // A value that straddles two sub-records is left to the record-by-record comparison.
      if (swapped_ && length % recfile::VALUE_BYTES != 0) {
        return false;
      }
      std::byte* values = x.data() + xWalk.subrecord().payloadOffset(from_);
      if (swapped_) {
        swapValues(values, length);
      }
      if (std::memcmp(values, y.data() + yWalk.subrecord().payloadOffset(to_), length) != 0) {
        return false;
      }
    }
    return true;
  }

  BlockRecords<> in_;
  BlockRecords<> out_;
  Framing from_;
  Framing to_;
  bool swapped_;
  PlainPass plain_;
};

// Whether the output is the input with the bytes of every 4-byte unit
// reversed when reverse, else the same bytes: block against block.
bool unitsAlike(BlockFile& input, BlockFile& output, bool reverse, const ProgressCall& progress) {
  if (input.size() != output.size()) {
    return false;
  }
  for (;;) {
    if (!input.advance(input.held().size()) || !output.advance(output.held().size())) {
      return false;
    }
    const std::span<std::byte> x = input.held();
    const std::span<const std::byte> y = output.held();
    if (x.size() != y.size()) {
      return false;
    }
    if (x.empty()) {
      return true;
    }
    if (reverse) {
      reverseUnits(x);
    }
    if (std::memcmp(x.data(), y.data(), x.size()) != 0) {
      return false;
    }
    progress(input.start());
  }
}

}  // namespace

bool copiesInBlocks(const Framing& from, const Framing& to) {
  return !from.raw() && !to.raw() && from.wordBytes == to.wordBytes;
}

Result<BlockCopy> copyInBlocks(const std::filesystem::path& input, const Framing& from, const Framing& to,
                               recfile::ByteSink& sink, const ProgressCall& progress) {
  BlockFile file(input);
  if (!copiesInBlocks(from, to) || !file.isOpen() || !file.advance(0)) {
    return Result<BlockCopy>(BlockCopy{});
  }
  return BlockCopier(from, to, sink).run(file, progress, {});
}

Result<BlockCopy> copyInBlocks(BlockFile& file, const Framing& from, const Framing& to, recfile::ByteSink& sink,
                               const ProgressCall& progress, const BlockWatch& watch) {
  if (!copiesInBlocks(from, to)) {
    return Result<BlockCopy>(BlockCopy{});
  }
  return BlockCopier(from, to, sink).run(file, progress, watch);
}

bool readsBackInBlocks(const std::filesystem::path& input, const Framing& from, const std::filesystem::path& output,
                       const Framing& to, const ProgressCall& progress) {
  if (from.raw() || to.raw()) {
    return false;
  }
  BlockFile in(input);
  BlockFile out(output);
  if (!in.isOpen() || !out.isOpen()) {
    return false;
  }
  // Framings of 4-byte words and one convention differ in byte order alone:
  // a copy that was made whole is then the input with every word and value
  // reversed, and reads back alike when its bytes are that.
  if (from.wordBytes == 4 && to.wordBytes == 4 && from.longRecords == to.longRecords) {
    return unitsAlike(in, out, from.byteOrder != to.byteOrder, progress);
  }
  if (!in.advance(0) || !out.advance(0)) {
    return false;
  }
  return BlockComparer(in, from, out, to).run(progress);
}

}  // namespace co2dta::findings
