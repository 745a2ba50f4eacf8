// Reading record files of any framing, for the tools: records one at a time
// with their offsets and their structure, their payloads when wanted, and the
// steps of a read (a length word, payload bytes, a move forward) for callers
// that follow the utility's own rules. Nothing here raises a fatal error.
// Every length is weighed against what the file holds before anything is
// read, so memory never depends on what a length word claims, and payloads
// passed over inside the reader's buffer cost no system call: the stream is
// repositioned only to read beyond the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_summary.h"
#include "recfile/frame.h"
#include "recfile/subrecord_walk.h"

namespace co2dta::recfile {

// The bytes of a stream through a buffer of its own.
class BufferedInput {
 public:
  // The most the buffer holds.
  static constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16U;
  // A size the stream is read to its end under, for files whose size is not known.
  static constexpr std::int64_t UNKNOWN_SIZE = INT64_MAX;

  // Reads the stream from its current position, taken as offset 0, up to size
  // bytes: what it holds from there, or UNKNOWN_SIZE.
  BufferedInput(std::FILE* stream, std::int64_t size);

  [[nodiscard]] std::int64_t position() const { return position_; }
  [[nodiscard]] std::int64_t size() const { return size_; }
  // The bytes from the position to the end; negative once moved past it.
  [[nodiscard]] std::int64_t left() const { return size_ - position_; }

  // Reads exactly bytes into destination; END_OF_FILE, reading nothing, when
  // fewer are left, and when the stream ends early.
  [[gnu::always_inline]] StepOutcome read(void* destination, std::size_t bytes) {
    const std::int64_t inBuffer = position_ - bufferStart_;
    if (inBuffer >= 0 && static_cast<std::uint64_t>(inBuffer) + bytes <= buffered_) {
      std::memcpy(destination, buffer_.get() + inBuffer, bytes);
      position_ += static_cast<std::int64_t>(bytes);
      return {};
    }
    return readBeyondBuffer(destination, bytes);
  }
  // Moves the position by bytes, past the end of the file if need be.
  void skip(std::uint64_t bytes);
  // Moves the position to the offset.
  void moveTo(std::int64_t offset);
  // Where the hole of the file the position lies in ends, up to the size: the
  // bytes between read as zeros, so need not be read. The position itself when
  // it lies in data, or holes cannot be told.
  [[nodiscard]] std::int64_t zerosUntil(std::int64_t position);

 private:
  // Reads what read cannot take from the buffer alone.
  StepOutcome readBeyondBuffer(void* destination, std::size_t bytes);
  // Reads bytes at the position straight into destination, past the buffer.
  StepOutcome readDirect(std::byte* destination, std::size_t bytes);
  // Fills the buffer from the position on.
  StepOutcome fill();
  // Puts the stream at the position unless it stands there.
  StepOutcome seekStream();

  std::FILE* stream_;
  std::int64_t base_ = 0;  // the stream's offset of position 0
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t streamPosition_ = 0;  // where the stream stands, from base_
  std::size_t bufferBytes_;          // BUFFER_BYTES, or less for a file that is smaller
  std::unique_ptr<std::byte[]> buffer_;
  std::int64_t bufferStart_ = 0;  // the position of the buffer's first byte
  std::size_t buffered_ = 0;
  std::int64_t dataUntil_ = 0;  // no hole begins before this position, from where zerosUntil last looked
};

// A sub-record as its leading word gives it.
struct SubrecordHead {
  std::int64_t offset = 0;  // of its leading word
  std::uint64_t word = 0;   // the leading word as stored, read in the framing's byte order
  std::uint64_t length = 0;
  bool continued = false;  // another sub-record of the record follows
};

class FramedReader {
 public:
  // Reads the stream from its current position, taken as offset 0, up to
  // size bytes in the framing. A raw framing's records are rawRecordBytes
  // long, one after another; without them the whole file is one record.
  FramedReader(std::FILE* stream, std::int64_t size, const Framing& framing,
               std::span<const std::int64_t> rawRecordBytes = {});

  // Maps the next whole record, passing over its payload; false, with the
  // map's end set, when no whole record follows.
  bool next(RecordSummary& record);
  // What follows the last whole record, once next has returned false.
  [[nodiscard]] const MapEnd& end() const { return end_; }
  [[nodiscard]] std::int64_t records() const { return records_; }
  [[nodiscard]] std::int64_t size() const { return input_.size(); }
  [[nodiscard]] const Framing& framing() const { return framing_; }

  // Reads the payload of the record next gave last: openPayload goes back to
  // its start, nextSubrecord reads the leading word of each of its
  // sub-records in turn (passing over what is left of the one before), and
  // readPayload the next bytes of the current sub-record, at most what it has
  // left. The next call of next carries on after the record.
  void openPayload();
  StepOutcome nextSubrecord(SubrecordHead& head);
  StepOutcome readPayload(std::span<std::byte> destination);
  // Payload bytes of the current sub-record not read yet.
  [[nodiscard]] std::uint64_t payloadLeft() const { return payloadLeft_; }
  // Walks the sub-records of the record next gave last again, from its first
  // leading word, passing over their payloads; the next call of next carries
  // on after the record. For a framing with length words: a raw record is
  // its payload alone.
  SubrecordWalk<BufferedInput> walkRecord();

  // The steps of a read at the position, as the utility's reader takes them:
  // a length word, payload bytes, a move forward (past the end of the file
  // allowed). For a raw framing the length words are those of its records.
  StepOutcome readLeadingWord(SubrecordHead& head);
  StepOutcome readTrailingWord(std::uint64_t& word);
  StepOutcome readBytes(void* destination, std::size_t bytes);
  void skip(std::uint64_t bytes) { input_.skip(bytes); }
  [[nodiscard]] std::int64_t position() const { return input_.position(); }

  // After a record of no payload in one sub-record that lies in a hole of the
  // file, passes over the records just like it, one after another, that the
  // hole holds, at most most of them, without reading them: zero bytes read
  // alike every time. Returns how many; next carries on after them.
  std::int64_t passEmptyRecordsInHole(const RecordSummary& record, std::int64_t most);

 private:
  using Walk = bool (FramedReader::*)(RecordSummary& record);
  // The walk of next for the framing, chosen once.
  static Walk walkFor(const Framing& framing);
  template <class Known>
  bool nextWorded(RecordSummary& record);
  bool nextRaw(RecordSummary& record);
  // Ends the map where the walk of the record stopped; returns false.
  [[gnu::cold]] bool stopped(const RecordSummary& record, const WalkStop& stop, const Subrecord& at);
  // Ends the map at the offset, where the last whole record ends.
  void endAt(std::int64_t offset, MapEnd::Kind kind);
  // Ends the map at a record the file ends inside; returns false.
  bool cut(const RecordSummary& record, std::int64_t subrecordOffset, std::uint64_t claimed, CutPlace place,
           std::int64_t missing);
  // Ends the map for a step that failed; returns false.
  bool failed(const StepOutcome& outcome, const RecordSummary& record, std::int64_t subrecordOffset,
              std::uint64_t claimed, CutPlace place);
  // The raw record that begins at the offset, or -1.
  [[nodiscard]] std::int64_t rawRecordAt(std::int64_t offset) const;
  [[nodiscard]] std::int64_t rawRecordBytes(std::int64_t index) const;

  BufferedInput input_;
  Framing framing_;
  std::span<const std::int64_t> rawRecordBytes_;
  std::int64_t wordBytes_;
  Walk walk_;
  std::int64_t records_ = 0;
  MapEnd end_;
  // The record next gave last: where it begins and ends, and its sub-records.
  std::int64_t recordOffset_ = 0;
  std::int64_t recordEnd_ = 0;
  std::int64_t recordSubrecords_ = 0;
  std::int64_t subrecordsOpened_ = 0;
  std::optional<SubrecordWalk<BufferedInput>> opened_;  // the walk of the record's payload, once opened
  std::uint64_t payloadLeft_ = 0;
  bool payloadOpen_ = false;
};

}  // namespace co2dta::recfile
