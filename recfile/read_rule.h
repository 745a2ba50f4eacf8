// The rule of one READ of an unformatted record, written once over any source
// of the record's bytes: the values taken go into the destination, the rest
// of the record is passed over, and the source is left at the start of the
// following record. The end of the file met anywhere inside the read is 217,
// a record holding fewer values than taken 219 (its rest passed over first),
// a failure of the platform its error number. A sub-record of length 0 that
// says another follows is read on like any other.
//
// The rule is inline, so that over the utility's stream it compiles to the
// steps the utility takes, with nothing between them.
//
// A source offers the four steps of a read in its framing:
//   StepOutcome readLeadingWord(LeadingWord& word);
//   StepOutcome readTrailingWord();
//   StepOutcome read(std::byte* destination, std::size_t bytes);  // exactly bytes
//   StepOutcome skip(std::uint64_t bytes);  // past the end of the file allowed
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "co2dta/diag/fatal.h"
#include "co2dta/recfile/format.h"
#include "co2dta/recfile/framing.h"
#include "recfile/frame.h"
#include "recfile/framed_reader.h"

namespace co2dta::recfile {

// How a read ended: 0, or the code the utility raises for it.
struct RecordOutcome {
  std::int32_t code = 0;

  [[nodiscard]] bool ok() const { return code == 0; }
};

// The code of a failed step: the end of the file anywhere inside a read means
// the record wanted is not all there, whichever part of it was being read.
[[gnu::always_inline]] inline std::int32_t readCode(const StepOutcome& outcome) {
  switch (outcome.kind) {
    case StepOutcome::OK:
      return 0;
    case StepOutcome::END_OF_FILE:
      return diag::READ_PAST_END_OF_FILE;
    case StepOutcome::HOST_ERROR:
      return outcome.error;
  }
  return 0;
}

template <typename Source>
[[gnu::always_inline]] inline RecordOutcome readByRule(Source& source, const Framing& framing,
                                                       std::span<std::byte> destination) {
  const auto trailingBytes = static_cast<std::uint64_t>(framing.wordBytes);
  LeadingWord head;
  if (const std::int32_t code = readCode(source.readLeadingWord(head))) {
    return {code};
  }
  std::byte* target = destination.data();
  std::uint64_t wanted = destination.size();
  std::uint64_t consumed = 0;
  while (consumed + wanted > head.length) {
    const std::uint64_t part = head.length - consumed;
    if (!head.continued) {
      // Whether passing over the rest succeeds does not change the failure.
      (void)source.skip(part + trailingBytes);
      return {diag::READ_PAST_END_OF_RECORD};
    }
    if (const std::int32_t code = readCode(source.read(target, static_cast<std::size_t>(part)))) {
      return {code};
    }
    target += part;
    wanted -= part;
    if (const std::int32_t code = readCode(source.readTrailingWord())) {
      return {code};
    }
    if (const std::int32_t code = readCode(source.readLeadingWord(head))) {
      return {code};
    }
    consumed = 0;
  }
  if (const std::int32_t code = readCode(source.read(target, static_cast<std::size_t>(wanted)))) {
    return {code};
  }
  consumed += wanted;
  if (consumed == head.length) {
    if (const std::int32_t code = readCode(source.readTrailingWord())) {
      return {code};
    }
  } else if (const std::int32_t code = readCode(source.skip(head.length - consumed + trailingBytes))) {
    return {code};
  }
  while (head.continued) {
    if (const std::int32_t code = readCode(source.readLeadingWord(head))) {
      return {code};
    }
    if (const std::int32_t code = readCode(source.skip(head.length + trailingBytes))) {
      return {code};
    }
  }
  return {};
}

// The utility's source: its unit's stream as it is, in the native framing.
// Values are read straight into the destination, passed-over bytes sought past.
class StreamSource {
 public:
  explicit StreamSource(std::FILE* stream) : stream_(stream) {}

  [[gnu::always_inline]] StepOutcome readLeadingWord(LeadingWord& word) {
    LengthWord read;
    const StepOutcome outcome = readLengthWord(stream_, read);
    word = {read.length, read.continued};
    return outcome;
  }
  [[gnu::always_inline]] StepOutcome readTrailingWord() {
    LengthWord ignored;
    return readLengthWord(stream_, ignored);
  }
  [[gnu::always_inline]] StepOutcome read(std::byte* destination, std::size_t bytes) {
    return readBytes(stream_, destination, bytes);
  }
  [[gnu::always_inline]] StepOutcome skip(std::uint64_t bytes) {
    return skipForward(stream_, static_cast<std::int64_t>(bytes));
  }

 private:
  std::FILE* stream_;
};

// A source of any framing: a FramedReader, whose buffer takes the bytes passed over.
class BufferedSource {
 public:
  explicit BufferedSource(FramedReader& reader) : reader_(reader) {}

  StepOutcome readLeadingWord(LeadingWord& word) {
    SubrecordHead head;
    const StepOutcome outcome = reader_.readLeadingWord(head);
    word = {head.length, head.continued};
    return outcome;
  }
  StepOutcome readTrailingWord() {
    std::uint64_t ignored = 0;
    return reader_.readTrailingWord(ignored);
  }
  StepOutcome read(std::byte* destination, std::size_t bytes) { return reader_.readBytes(destination, bytes); }
  StepOutcome skip(std::uint64_t bytes) {
    reader_.skip(bytes);
    return {};
  }

 private:
  FramedReader& reader_;
};

}  // namespace co2dta::recfile
