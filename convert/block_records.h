// Records found whole in the blocks of a BlockFile: the walk the block passes
// share. A record is taken only when it lies whole in the buffer and every
// trailing word agrees with its leading word; anything else ends the walk
// with OTHER for the record-by-record path to describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "co2dta/recfile/framing.h"
#include "convert/block_file.h"
#include "recfile/subrecord_walk.h"

namespace co2dta::findings {

// The longest payload of a plain record: one that needs no more than a look
// at its words, and whose payload is not long enough to leave a hole for.
inline constexpr std::size_t PLAIN_BYTES = std::size_t{1} << 16U;

constexpr bool HOST_BIG = recfile::hostByteOrder() == recfile::ByteOrder::BIG;

template <class Word>
[[gnu::always_inline]] inline Word loadRaw(const std::byte* at) {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <class Word>
[[gnu::always_inline]] inline Word reversed(Word word) {
  if constexpr (sizeof(Word) == 4) {
    return __builtin_bswap32(word);
  } else {
    return __builtin_bswap64(word);
  }
}

// Whether the plain record at `at`, its leading word as stored raw, lies whole among size bytes: a
// single sub-record (its top bit clear, which every convention reads as a whole record's length),
// shorter than PLAIN_BYTES, whose trailing word is its leading word. Such a record's words are the same
// in every convention of its width.
template <class Word, bool Big>
[[gnu::always_inline]] inline bool plainRecordAt(const std::byte* bytes, std::size_t size, std::size_t at, Word& raw,
                                                 std::size_t& length) {
  constexpr std::size_t WORD = sizeof(Word);
  if (size - at < 2 * WORD) {
    return false;
  }
  raw = loadRaw<Word>(bytes + at);
  const Word word = Big != HOST_BIG ? reversed(raw) : raw;
  // Short, so its top bit is clear.
  if (word >= PLAIN_BYTES || word > size - at - 2 * WORD) {
    return false;
  }
  length = static_cast<std::size_t>(word);
  return loadRaw<Word>(bytes + at + WORD + length) == raw;
}

// A record lying whole in the buffer.
struct BlockRecord {
  std::size_t begin = 0;  // index in held() of its first leading word
  std::size_t end = 0;    // one past its last trailing word
  std::int64_t payloadBytes = 0;
  std::int64_t subrecords = 0;
};

enum class BlockStep {
  RECORD,  // the next record, whole
  MORE,    // the buffer ends inside the next record: read on
  END,     // the file ends after the last record
  OTHER,   // what follows is not a record the blocks take
};

// Finds the record at `at` among the bytes.
template <class KnownFraming = recfile::Framing>
[[gnu::always_inline]] inline BlockStep parseRecord(std::span<const std::byte> bytes, std::size_t at,
                                                    KnownFraming framing, BlockRecord& record) {
  recfile::HeldBytes held(bytes, at);
  recfile::SubrecordWalk<recfile::HeldBytes, KnownFraming> walk(held, framing);
  while (walk.next()) {
    if (!walk.subrecord().trailingWordAgrees()) {
      return BlockStep::OTHER;
    }
  }
  if (!walk.whole()) {
    return BlockStep::MORE;
  }
  record = BlockRecord{at, static_cast<std::size_t>(held.position()), walk.payloadBytes(), walk.subrecords()};
  return BlockStep::RECORD;
}

// The records of a file, a block at a time.
template <class KnownFraming = recfile::Framing>
class BlockRecords {
 public:
  BlockRecords(BlockFile& file, KnownFraming framing) : file_(file), framing_(framing) {}

  // The next record, or why there is none; MORE when the caller must call readOn first.
  [[gnu::always_inline]] BlockStep next(BlockRecord& record) {
    const std::span<std::byte> held = file_.held();
    if (position_ == held.size() && file_.atEnd()) {
      return BlockStep::END;
    }
    const BlockStep step = parseRecord(held, position_, framing_, record);
    if (step == BlockStep::RECORD) {
      position_ = record.end;
    } else if (step == BlockStep::MORE && file_.atEnd()) {
      return BlockStep::OTHER;
    }
    return step;
  }

  // Drops the bytes before the position and reads on; false when the record
  // at the position is longer than a block or reading fails.
  bool readOn() {
    if (position_ == 0 && file_.held().size() == file_.capacity()) {
      return false;
    }
    const bool read = file_.advance(position_);
    position_ = 0;
    return read;
  }

  [[nodiscard]] std::size_t position() const { return position_; }
  // Moves on to the record at the index, which the caller has taken records up to.
  void passTo(std::size_t at) { position_ = at; }
  [[nodiscard]] BlockFile& file() { return file_; }

 private:
  BlockFile& file_;
  KnownFraming framing_;
  std::size_t position_ = 0;
};

}  // namespace co2dta::findings
