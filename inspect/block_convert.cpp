/*
 * Converts record files between framings a block at a time, and checks a converted file against
 * its source. BlockCopier takes whole records from BlockRecords, rewrites their length words and,
 * where byte orders differ, their values in the held buffer, then hands the bytes to the sink in
 * file order. BlockComparer walks both files record by record and turns the input's values the
 * same way before comparing them. Since both change the held bytes of the input, a record must be
 * turned just once.
 */
#include "inspect/block_convert.h"

#include <algorithm>
#include <cstring>

#include "inspect/block_records.h"
#include "recfile/format.h"

namespace co2dta::inspect {
namespace {

using recfile::Framing;

// Stores the length word where the record's word stood.
[[gnu::always_inline]] inline void putWord(std::uint64_t word, std::byte* at, const Framing& framing) {
  // The usual width is handled here with a fixed-size copy, which works at any alignment; other
  // widths go to storeWord. The cast keeps the low 32 bits, so the word must fit in them.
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
  // A payload of a single value is swapped directly, without the call that longer payloads take.
  if (bytes == recfile::VALUE_BYTES) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
    return;
  }
  recfile::swapValueBytes(std::span(at, bytes));
}

// One pass of the copy: the records of one block turned in place and written.
class BlockCopier {
 public:
  // The initialiser of unchanged_ reads swapped_, so swapped_ must stay declared before it. Word
  // widths are not compared here because copiesInBlocks has already refused framings whose widths
  // differ.
  BlockCopier(const Framing& from, const Framing& to, recfile::ByteSink& sink)
      : from_(from),
        to_(to),
        sink_(sink),
        swapped_(from.byteOrder != to.byteOrder),
        unchanged_(!swapped_ && from.longRecords == to.longRecords),
        longest_(recfile::longestSubrecord(to)) {}

  // Sets whole only when the records reach their end. After any other return the sink may hold
  // just part of the output, whatever the counts say.
  BlockCopy run(BlockFile& file, const ProgressCall& progress) {
    BlockRecords records(file, from_);
    BlockCopy copy;
    BlockRecord record;
    for (;;) {
      const BlockStep step = records.next(record);
      if (step == BlockStep::RECORD) {
        if (!turn(file.held(), record)) {
          return copy;
        }
        ++copy.records;
        copy.payloadBytes += record.payloadBytes;
        continue;
      }
      // Pending bytes must reach the sink before readOn replaces what the buffer holds. At the end
      // of the file the same call writes the last of them.
      append(file.held(), records.position());
      if (step == BlockStep::END) {
        copy.whole = true;
        return copy;
      }
      if (step == BlockStep::OTHER || !records.readOn()) {
        return copy;
      }
      // Indexes count from the start of the held bytes, so after reading on nothing in the buffer
      // has been written yet.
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
    const auto word = static_cast<std::size_t>(from_.wordBytes);
    for (std::size_t at = record.begin; at < record.end;) {
      const recfile::LeadingWord head = recfile::decodeLeadingWord(recfile::loadWord(bytes.data() + at, from_), from_);
      // A length above longest_ does not fit one sub-record of the target. A continued sub-record
      // of length 0 cannot be marked by a negative length either, as zero has no negative, and the
      // mark would be lost.
      if (head.length > longest_ ||
          (head.length == 0 && head.continued && to_.longRecords == recfile::LongRecords::NEGATIVE_LENGTHS)) {
        return false;
      }
      at += 2 * word + static_cast<std::size_t>(head.length);
    }
    return true;
  }

  // Turns the record's words and values into the target's, in place; false when the target cannot take it.
  bool turn(std::span<std::byte> bytes, const BlockRecord& record) {
    // The whole record is checked before its first byte changes, so a refused record is left as it
    // was read.
    if (!fits(bytes, record)) {
      return false;
    }
    if (unchanged_) {
      passLargePayloads(bytes, record);
      return true;
    }
    const auto word = static_cast<std::size_t>(from_.wordBytes);
    bool first = true;
    for (std::size_t at = record.begin; at < record.end; first = false) {
      // The head is decoded before putWord overwrites it, and the step to the next sub-record uses
      // this saved length. Both framings have the same word width, so the payload stays where it
      // is.
      const recfile::LeadingWord head = recfile::decodeLeadingWord(recfile::loadWord(bytes.data() + at, from_), from_);
      const auto length = static_cast<std::size_t>(head.length);
      std::byte* payload = bytes.data() + at + word;
      putWord(recfile::leadingWordFor(head.length, head.continued, to_), bytes.data() + at, to_);
      putWord(recfile::trailingWordFor(head.length, first, to_), payload + length, to_);
      if (swapped_) {
        swapValues(payload, length);
      }
      // By now the leading word and the values are in the target's form, as they must be before
      // they are written. The trailing word stays pending and goes out with the next append.
      if (length >= HOLE_BYTES) {
        passPayload(bytes, static_cast<std::size_t>(payload - bytes.data()), length);
      }
      at += 2 * word + length;
    }
    return true;
  }

  // Gives the sink each long payload of the record on its own.
  void passLargePayloads(std::span<std::byte> bytes, const BlockRecord& record) {
    // A record shorter than HOLE_BYTES cannot contain a payload that long, so its words need not
    // be walked.
    if (record.end - record.begin < HOLE_BYTES) {
      return;
    }
    const auto word = static_cast<std::size_t>(from_.wordBytes);
    for (std::size_t at = record.begin; at < record.end;) {
      const auto length = static_cast<std::size_t>(
          recfile::decodeLeadingWord(recfile::loadWord(bytes.data() + at, from_), from_).length);
      if (length >= HOLE_BYTES) {
        passPayload(bytes, at + word, length);
      }
      at += 2 * word + length;
    }
  }

  // Writes what comes before the payload, then the payload alone.
  void passPayload(std::span<const std::byte> bytes, std::size_t begin, std::size_t length) {
    // With written_ at 0 and a payload at index 4, bytes 0 to 3 go first, then the payload in a
    // call of its own, and writing resumes just after it.
    append(bytes, begin);
    sink_.append(bytes.subspan(begin, length));
    written_ = begin + length;
  }

  // Writes the bytes not yet written up to the index.
  void append(std::span<const std::byte> bytes, std::size_t upTo) {
    // When nothing is pending, as between two adjoining stretches, the sink gets no empty append.
    if (upTo > written_) {
      sink_.append(bytes.subspan(written_, upTo - written_));
    }
    written_ = upTo;
  }

  Framing from_;
  Framing to_;
  recfile::ByteSink& sink_;
  bool swapped_;
  bool unchanged_;  // the words and values are the same bytes in both framings
  std::uint64_t longest_;
  std::size_t written_ = 0;  // index in the buffer of the first byte not yet written
};

// The two files' records side by side.
class BlockComparer {
 public:
  BlockComparer(BlockFile& input, const Framing& from, BlockFile& output, const Framing& to)
      : in_(input, from), out_(output, to), from_(from), to_(to), swapped_(from.byteOrder != to.byteOrder) {}

  bool run(const ProgressCall& progress) {
    BlockRecord a;
    BlockRecord b;
    for (;;) {
      const BlockStep x = step(in_, a, progress);
      const BlockStep y = step(out_, b, progress);
      // Different steps mean that one file has a record where the other has none. OTHER in both is
      // also a failure, since what stands there was not compared.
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
  static BlockStep step(BlockRecords& records, BlockRecord& record, const ProgressCall& progress) {
    // Each file reads on by itself, so blocks of the two files need not break at the same records.
    for (;;) {
      const BlockStep step = records.next(record);
      if (step != BlockStep::MORE) {
        return step;
      }
      if (!records.readOn()) {
        return BlockStep::OTHER;
      }
      progress(records.file().start());
    }
  }

  // Whether the two records have the same sub-records and values.
  bool alike(const BlockRecord& a, const BlockRecord& b) {
    // Equal sub-record counts let the loop below test just i: j takes the same number of steps and
    // stays inside b.
    if (a.subrecords != b.subrecords || a.payloadBytes != b.payloadBytes) {
      return false;
    }
    std::span<std::byte> x = in_.file().held();
    std::span<const std::byte> y = out_.file().held();
    const auto xWord = static_cast<std::size_t>(from_.wordBytes);
    const auto yWord = static_cast<std::size_t>(to_.wordBytes);
    for (std::size_t i = a.begin, j = b.begin; i < a.end;) {
      const auto length =
          static_cast<std::size_t>(recfile::decodeLeadingWord(recfile::loadWord(x.data() + i, from_), from_).length);
      if (length != recfile::decodeLeadingWord(recfile::loadWord(y.data() + j, to_), to_).length) {
        return false;
      }
      std::byte* values = x.data() + i + xWord;
      // The input's values are swapped in its own buffer, while the output's bytes are only read.
      if (swapped_) {
        swapValues(values, length);
      }
      if (std::memcmp(values, y.data() + j + yWord, length) != 0) {
        return false;
      }
      // The indexes advance separately because the two files may have length words of different
      // widths.
      i += 2 * xWord + length;
      j += 2 * yWord + length;
    }
    return true;
  }

  BlockRecords in_;
  BlockRecords out_;
  Framing from_;
  Framing to_;
  bool swapped_;
};

}  // namespace

// Raw framings are refused, and the widths must match because words are replaced in place: a wider
// word would run into the payload.
bool copiesInBlocks(const Framing& from, const Framing& to) {
  return !from.raw() && !to.raw() && from.wordBytes == to.wordBytes;
}

BlockCopy copyInBlocks(const std::filesystem::path& input, const Framing& from, const Framing& to,
                       recfile::ByteSink& sink, const ProgressCall& progress) {
  BlockFile file(input);
  if (!copiesInBlocks(from, to) || !file.isOpen() || !file.advance(0)) {
    return {};
  }
  return BlockCopier(from, to, sink).run(file, progress);
}

bool readsBackInBlocks(const std::filesystem::path& input, const Framing& from, const std::filesystem::path& output,
                       const Framing& to, const ProgressCall& progress) {
  // Unlike the copy, the comparison accepts different word widths, since it does not move a byte.
  if (from.raw() || to.raw()) {
    return false;
  }
  BlockFile in(input);
  BlockFile out(output);
  // Both files need their first block before the records are walked. False therefore also covers a
  // file that could not be opened or read, not just one that differs.
  if (!in.isOpen() || !out.isOpen() || !in.advance(0) || !out.advance(0)) {
    return false;
  }
  return BlockComparer(in, from, out, to).run(progress);
}

}  // namespace co2dta::inspect
