// The walk over the sub-records of one record, written once for every
// framing and every place the bytes come from: the reader's buffer over a
// stream, or a block of the file held in memory. A step takes one sub-record
// whole (its leading word, its payload passed over, its trailing word), or in
// two halves for a caller that reads the payload between them; each length
// word is weighed against what the source holds before anything is read past
// it, so a walk stops at a cut record saying where, instead of reading on.
//
// A source offers
//   std::int64_t position() const;  std::int64_t left() const;
//   StepOutcome read(void* destination, std::size_t bytes);  // exactly bytes
//   void skip(std::uint64_t bytes);
// and the steps are inline, so that over a source in memory, walked for a
// framing known when compiling (withFraming), a word is a load and a check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_summary.h"
#include "recfile/frame.h"

namespace co2dta::recfile {

// A sub-record as the walk met it.
struct Subrecord {
  std::int64_t offset = 0;        // of its leading word
  std::uint64_t leadingWord = 0;  // as stored, read in the framing's byte order
  std::uint64_t length = 0;       // of its payload
  bool continued = false;         // another sub-record of the record follows
  bool first = true;              // the first of its record
  std::int64_t trailingOffset = 0;
  std::uint64_t trailingWord = 0;  // as stored, once the step has read it
  std::uint64_t expectedTrailingWord = 0;

  [[nodiscard]] std::int64_t payloadOffset(const Framing& framing) const { return offset + framing.wordBytes; }
  [[nodiscard]] bool trailingWordAgrees() const { return trailingWord == expectedTrailingWord; }
};

// Why a walk stopped before its record's end.
struct WalkStop {
  enum Kind {
    NONE,    // the record is whole, or the walk goes on
    CUT,     // the source ends inside the sub-record, at place, missing bytes short
    FAILED,  // a read of the source failed at place: step says how
  };
  Kind kind = NONE;
  CutPlace place = CutPlace::LEADING_WORD;
  std::int64_t missing = 0;
  StepOutcome step;

  // The stop as the outcome of a step, for a walk over a record mapped
  // before: one that is not there whole any more ends the file early.
  [[nodiscard]] StepOutcome outcome() const { return kind == FAILED ? step : StepOutcome{StepOutcome::END_OF_FILE, 0}; }
};

// Bytes held in memory, as a source of a walk.
class HeldBytes {
 public:
  HeldBytes(std::span<const std::byte> bytes, std::size_t at) : bytes_(bytes), position_(at) {}

  [[nodiscard]] std::int64_t position() const { return static_cast<std::int64_t>(position_); }
  [[nodiscard]] std::int64_t left() const { return static_cast<std::int64_t>(bytes_.size() - position_); }
  [[gnu::always_inline]] StepOutcome read(void* destination, std::size_t bytes) {
    std::memcpy(destination, bytes_.data() + position_, bytes);
    position_ += bytes;
    return {};
  }
  void skip(std::uint64_t bytes) { position_ += static_cast<std::size_t>(bytes); }

 private:
  std::span<const std::byte> bytes_;
  std::size_t position_;
};

template <class Source, class KnownFraming = Framing>
class SubrecordWalk {
 public:
  // Walks the record whose first leading word is at the source's position.
  SubrecordWalk(Source& source, KnownFraming framing) : source_(source), framing_(framing) {}

  // Takes the next sub-record whole; false at the record's end or where the walk stops.
  [[gnu::always_inline]] bool next() { return enter() && leave(); }

  // Reads the next sub-record's leading word and weighs its length, leaving
  // the source at its payload; false at the record's end or a stop.
  [[gnu::always_inline]] bool enter() {
    if (!more_) {
      return false;
    }
    const Framing framing = framing_;
    const std::int64_t word = framing.wordBytes;
    current_.offset = source_.position();
    current_.first = subrecords_ == 0;
    ++subrecords_;
    if (source_.left() < word) {
      return cut(CutPlace::LEADING_WORD, 2 * word - source_.left());
    }
    if (!readWord(current_.leadingWord, CutPlace::LEADING_WORD)) {
      return false;
    }
    if (current_.first) {
      firstLeadingWord_ = current_.leadingWord;
    }
    const LeadingWord head = decodeLeadingWord(current_.leadingWord, framing);
    current_.length = head.length;
    current_.continued = head.continued;
    const std::int64_t left = source_.left();
    if (head.length > static_cast<std::uint64_t>(left)) {
      const std::uint64_t missing = head.length - static_cast<std::uint64_t>(left) + static_cast<std::uint64_t>(word);
      return cut(CutPlace::PAYLOAD, missing > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(missing));
    }
    const auto length = static_cast<std::int64_t>(head.length);
    if (left < length + word) {
      return cut(CutPlace::TRAILING_WORD, length + word - left);
    }
    return true;
  }

  // Passes over what is left of the payload entered last and reads its
  // trailing word; false where the walk stops.
  [[gnu::always_inline]] bool leave() {
    const Framing framing = framing_;
    const std::int64_t payloadEnd = current_.payloadOffset(framing) + static_cast<std::int64_t>(current_.length);
    source_.skip(static_cast<std::uint64_t>(payloadEnd - source_.position()));
    payloadBytes_ += static_cast<std::int64_t>(current_.length);
    current_.trailingOffset = payloadEnd;
    if (!readWord(current_.trailingWord, CutPlace::TRAILING_WORD)) {
      return false;
    }
    current_.expectedTrailingWord = trailingWordFor(current_.length, current_.first, framing);
    more_ = current_.continued;
    return true;
  }

  // The sub-record the walk is at.
  [[nodiscard]] const Subrecord& subrecord() const { return current_; }
  // Why the walk stopped; NONE for a record walked to its end.
  [[nodiscard]] const WalkStop& stop() const { return stop_; }
  // Whether every sub-record of the record was taken.
  [[nodiscard]] bool whole() const { return !more_ && stop_.kind == WalkStop::NONE; }
  // The sub-records begun, the one the walk stopped in among them.
  [[nodiscard]] std::int64_t subrecords() const { return subrecords_; }
  // The payload bytes of the sub-records whose payload was passed.
  [[nodiscard]] std::int64_t payloadBytes() const { return payloadBytes_; }
  // The record's first leading word, once read.
  [[nodiscard]] std::uint64_t firstLeadingWord() const { return firstLeadingWord_; }

 private:
  [[gnu::always_inline]] bool readWord(std::uint64_t& word, CutPlace place) {
    const Framing framing = framing_;
    std::byte bytes[8];
    // A read of a size known when compiling is a load.
    const auto size = static_cast<std::size_t>(framing.wordBytes == 4   ? 4
                                               : framing.wordBytes == 8 ? 8
                                                                        : framing.wordBytes);
    if (const StepOutcome read = source_.read(bytes, size); !read.ok()) {
      stop_ = {WalkStop::FAILED, place, 0, read};
      more_ = false;
      return false;
    }
    word = loadWord(bytes, framing);
    return true;
  }

  bool cut(CutPlace place, std::int64_t missing) {
    stop_ = {WalkStop::CUT, place, missing, {}};
    more_ = false;
    return false;
  }

  Source& source_;
  KnownFraming framing_;
  Subrecord current_;
  WalkStop stop_;
  std::int64_t subrecords_ = 0;
  std::int64_t payloadBytes_ = 0;
  std::uint64_t firstLeadingWord_ = 0;
  bool more_ = true;
};

}  // namespace co2dta::recfile
