/*
 * Walks the records of a stream, framed by length words or raw, and reads their payload on
 * request. BufferedInput keeps a logical position apart from the stream's own, so skips and moves
 * cost nothing until bytes are needed. FramedReader::next passes one record and remembers its
 * bounds; openPayload or walkRecord then goes back into that record, and the following next
 * returns to its end. When next gives false, end_ holds the reason and the place.
 */
#include "recfile/framed_reader.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace co2dta::recfile {
namespace {

// A failing stream call that left no error number still failed.
int currentError() { return errno != 0 ? errno : EIO; }

// The stream's error indicator tells a failure from an end. Callers set errno to 0 before the
// read, so that currentError does not pick up an older number.
StepOutcome shortRead(std::FILE* stream) {
  if (std::ferror(stream) != 0) {
    return {StepOutcome::HOST_ERROR, currentError()};
  }
  return {StepOutcome::END_OF_FILE, 0};
}

}  // namespace

// Offsets in this class count from base_, where the stream stood at construction. A negative size
// counts as 0, and the buffer still gets one byte then. The initialisers build on each other, so
// size_, bufferBytes_ and buffer_ must be declared in that order.
BufferedInput::BufferedInput(std::FILE* stream, std::int64_t size)
    : stream_(stream),
      size_(size < 0 ? 0 : size),
      bufferBytes_(static_cast<std::size_t>(std::clamp<std::int64_t>(size_, 1, BUFFER_BYTES))),
      buffer_(new std::byte[bufferBytes_]) {
  const off_t at = ::ftello(stream);
  base_ = at < 0 ? 0 : at;
}

// Seeks only when the two positions differ, so that reading straight through also works on a
// stream that cannot seek.
StepOutcome BufferedInput::seekStream() {
  if (streamPosition_ == position_) {
    return {};
  }
  errno = 0;
  if (::fseeko(stream_, static_cast<off_t>(base_ + position_), SEEK_SET) != 0) {
    return {StepOutcome::HOST_ERROR, currentError()};
  }
  streamPosition_ = position_;
  return {};
}

StepOutcome BufferedInput::fill() {
  // A position a little ahead of the stream is read up to rather than sought:
  // the bytes passed over come with the same read.
  const std::int64_t gap = position_ - streamPosition_;
  // With a buffer of 1000 bytes, a gap of 400 is read through and leaves up to 600 useful bytes; a
  // gap of 500 or more, or a step backwards, is sought.
  const std::int64_t start = gap > 0 && gap < static_cast<std::int64_t>(bufferBytes_) / 2 ? streamPosition_ : position_;
  if (start == position_) {
    if (const StepOutcome seek = seekStream(); !seek.ok()) {
      return seek;
    }
  }
  // The position must lie before size_, which readBeyondBuffer has checked: a negative difference
  // would turn into a huge count here.
  const auto wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bufferBytes_), size_ - start));
  errno = 0;
  const std::size_t got = std::fread(buffer_.get(), 1, wanted, stream_);
  streamPosition_ = start + static_cast<std::int64_t>(got);
  bufferStart_ = start;
  buffered_ = got;
  // A short read is still a success if it reached at least one byte at the position, which lets
  // the caller's loop advance. Otherwise the window is emptied, as it holds nothing of use.
  if (streamPosition_ <= position_) {
    buffered_ = 0;
    return shortRead(stream_);
  }
  return {};
}

// Reads past the buffer, whose window stays valid for the bytes it holds. Both positions move by
// what arrived, even on a short read, so they stay equal.
StepOutcome BufferedInput::readDirect(std::byte* destination, std::size_t bytes) {
  if (const StepOutcome seek = seekStream(); !seek.ok()) {
    return seek;
  }
  errno = 0;
  const std::size_t got = std::fread(destination, 1, bytes, stream_);
  streamPosition_ += static_cast<std::int64_t>(got);
  position_ += static_cast<std::int64_t>(got);
  if (got < bytes) {
    return shortRead(stream_);
  }
  return {};
}

StepOutcome BufferedInput::readBeyondBuffer(void* destination, std::size_t bytes) {
  if (bytes == 0) {
    return {};
  }
  // A request larger than what is left takes nothing and leaves the position alone. The sign is
  // tested first, because a skip may have gone past the end and the cast would make a negative
  // rest look huge.
  if (left() < 0 || bytes > static_cast<std::uint64_t>(left())) {
    return {StepOutcome::END_OF_FILE, 0};
  }
  auto* out = static_cast<std::byte*>(destination);
  // With a buffer of 1000 bytes and 300 of them still unread, a request for 1500 copies 300 and
  // reads 1200 directly; a request for 900 copies 300, refills, and copies 600.
  while (bytes > 0) {
    const std::int64_t inBuffer = position_ - bufferStart_;
    if (inBuffer >= 0 && inBuffer < static_cast<std::int64_t>(buffered_)) {
      const std::size_t available = buffered_ - static_cast<std::size_t>(inBuffer);
      const std::size_t taken = std::min(available, bytes);
      std::memcpy(out, buffer_.get() + inBuffer, taken);
      out += taken;
      bytes -= taken;
      position_ += static_cast<std::int64_t>(taken);
    } else if (bytes >= bufferBytes_) {
      return readDirect(out, bytes);
    } else if (const StepOutcome filled = fill(); !filled.ok()) {
      return filled;
    }
  }
  return {};
}

// Stops at INT64_MAX instead of overflowing, since a length word can claim more than an offset can
// hold. Nothing is read, so going past the end shows only at the next read or check of what is
// left.
void BufferedInput::skip(std::uint64_t bytes) {
  const auto room = static_cast<std::uint64_t>(INT64_MAX - position_);
  position_ = bytes > room ? INT64_MAX : position_ + static_cast<std::int64_t>(bytes);
}

void BufferedInput::moveTo(std::int64_t offset) { position_ = offset; }

// Returns the end of the run of zeros that a file hole guarantees from the position on, or the
// position itself if none is known. dataUntil_ remembers how far asking is pointless, which spares
// the system calls for each record in ordinary data.
std::int64_t BufferedInput::zerosUntil(std::int64_t position) {
  if (position < dataUntil_ || position < 0 || position >= size_ || size_ == UNKNOWN_SIZE) {
    return position;
  }
  // The looks move the descriptor's offset under the stream: it is put back.
  const int descriptor = ::fileno(stream_);
  const off_t saved = descriptor < 0 ? -1 : ::lseek(descriptor, 0, SEEK_CUR);
  if (saved < 0) {
    dataUntil_ = size_;
    return position;
  }
  const auto at = static_cast<off_t>(base_ + position);
  std::int64_t zerosEnd = position;
  errno = 0;
  const off_t data = ::lseek(descriptor, at, SEEK_DATA);
  struct stat status {};
  // ENXIO also comes when the offset lies beyond the end of the file, so the file must still have
  // its full size before the rest counts as a hole.
  if (data < 0 && errno == ENXIO && ::fstat(descriptor, &status) == 0 && status.st_size >= base_ + size_) {
    zerosEnd = size_;  // a hole up to the end
  } else if (data > at) {
    zerosEnd = std::min<std::int64_t>(data - base_, size_);
  } else if (data == at) {
    const off_t hole = ::lseek(descriptor, at, SEEK_HOLE);
    // A failed search for the next hole gives -1, which is not above the offset and so ends all
    // further asking.
    dataUntil_ = hole <= at ? size_ : std::min<std::int64_t>(hole - base_, size_);
  } else {
    dataUntil_ = size_;
  }
  (void)::lseek(descriptor, saved, SEEK_SET);
  return zerosEnd;
}

FramedReader::FramedReader(std::FILE* stream, std::int64_t size, const Framing& framing,
                           std::span<const std::int64_t> rawRecordBytes)
    : input_(stream, size),
      framing_(framing),
      rawRecordBytes_(rawRecordBytes),
      wordBytes_(framing.wordBytes),
      walk_(walkFor(framing)) {}

// Without given sizes the whole input is one record. A result of -1 means there is no record of
// that index.
std::int64_t FramedReader::rawRecordBytes(std::int64_t index) const {
  if (rawRecordBytes_.empty()) {
    return index == 0 ? input_.size() : -1;
  }
  return index < static_cast<std::int64_t>(rawRecordBytes_.size()) ? rawRecordBytes_[static_cast<std::size_t>(index)]
                                                                   : -1;
}

// Finds only exact starts: with sizes 100, 40 and 60, offset 140 gives index 2, while 120 gives -1
// once the running start has passed it.
std::int64_t FramedReader::rawRecordAt(std::int64_t offset) const {
  std::int64_t start = 0;
  for (std::int64_t index = 0;; ++index) {
    const std::int64_t bytes = rawRecordBytes(index);
    if (bytes < 0 || start > offset) {
      return -1;
    }
    if (start == offset) {
      return index;
    }
    start += bytes;
  }
}

// Passes a run of empty records without reading them. Zeros following an empty record in a hole
// are more such records: with 4-byte words, a record at 0 ends at 8, and a hole up to 4096 holds
// (4096 - 8) / 8 = 511 more. The record must be the last one next passed, with no payload opened
// since. Returns how many were passed, at most the given number.
std::int64_t FramedReader::passEmptyRecordsInHole(const RecordSummary& record, std::int64_t most) {
  const std::int64_t recordBytes = input_.position() - record.offset;
  if (framing_.raw() || payloadOpen_ || record.payloadBytes != 0 || record.subrecords != 1 || recordBytes <= 0 ||
      record.ordinal != records_ || most <= 0) {
    return 0;
  }
  // Asked from the record's start, not its end, so that the record itself is known to lie in the
  // hole.
  const std::int64_t zerosEnd = input_.zerosUntil(record.offset);
  if (zerosEnd < input_.position()) {
    return 0;
  }
  const std::int64_t passed = std::min((zerosEnd - input_.position()) / recordBytes, most);
  if (passed == 0) {
    return 0;
  }
  input_.skip(static_cast<std::uint64_t>(passed * recordBytes));
  records_ += passed;
  // The bounds now describe the last record passed, the one openPayload would open.
  recordOffset_ = input_.position() - recordBytes;
  recordEnd_ = input_.position();
  recordSubrecords_ = 1;
  return passed;
}

bool FramedReader::next(RecordSummary& record) {
  // However much of an opened payload was read, the walk goes on from the end of its record.
  if (payloadOpen_) {
    input_.moveTo(recordEnd_);
    payloadOpen_ = false;
    opened_.reset();
  }
  return (this->*walk_)(record);
}

template <class Known>
bool FramedReader::nextWorded(RecordSummary& record) {
  const Known framing = knownAs<Known>(framing_);
  if (input_.left() < wordBytes_) {
    endAt(input_.position(), input_.left() == 0 ? MapEnd::NOTHING : MapEnd::STRAY_BYTES);
    return false;
  }
  record = RecordSummary{};
  record.ordinal = records_ + 1;
  record.offset = input_.position();
  SubrecordWalk<BufferedInput, Known> walk(input_, framing);
  while (walk.next()) {
    const Subrecord& subrecord = walk.subrecord();
    // A disagreeing trailing word does not stop the walk: each is counted, but only the first is
    // kept in detail.
    if (!subrecord.trailingWordAgrees()) {
      if (record.disagreeingTrailingWords == 0) {
        record.firstDisagreementOffset = subrecord.trailingOffset;
        record.expectedTrailingWord = subrecord.expectedTrailingWord;
        record.foundTrailingWord = subrecord.trailingWord;
      }
      ++record.disagreeingTrailingWords;
    }
  }
  // Filled in before the test for a whole record, because the report of a cut uses the sub-record
  // count and the payload so far.
  record.leadingWord = walk.firstLeadingWord();
  record.subrecords = walk.subrecords();
  record.payloadBytes = walk.payloadBytes();
  if (!walk.whole()) {
    // Copies, so that the walk itself stays in registers.
    return stopped(record, WalkStop(walk.stop()), Subrecord(walk.subrecord()));
  }
  // Only a whole record moves the count and the bounds; after a cut they still describe the one
  // before.
  ++records_;
  recordOffset_ = record.offset;
  recordEnd_ = input_.position();
  recordSubrecords_ = record.subrecords;
  return true;
}

FramedReader::Walk FramedReader::walkFor(const Framing& framing) {
  if (framing.raw()) {
    return &FramedReader::nextRaw;
  }
  // Only the type of the argument matters: it selects the instance of nextWorded, once per reader
  // instead of once per record.
  return withFraming(framing, [](auto known) -> Walk { return &FramedReader::nextWorded<decltype(known)>; });
}

bool FramedReader::stopped(const RecordSummary& record, const WalkStop& stop, const Subrecord& at) {
  // No length is known while the leading word itself is incomplete, so the claim is 0.
  const std::uint64_t claimed = stop.place == CutPlace::LEADING_WORD ? 0 : at.length;
  if (stop.kind == WalkStop::CUT) {
    return cut(record, at.offset, claimed, stop.place, stop.missing);
  }
  return failed(stop.step, record, at.offset, claimed, stop.place);
}

bool FramedReader::nextRaw(RecordSummary& record) {
  // Raw values hold every record they are told: a file that ends before the
  // last of them is cut, even where a record would end.
  const std::int64_t bytes = rawRecordBytes(records_);
  // records_ is also the index of the next record. Without given sizes an empty input ends here at
  // once, instead of yielding one record of 0 bytes.
  if (bytes < 0 || (rawRecordBytes_.empty() && input_.left() == 0)) {
    endAt(input_.position(), input_.left() == 0 ? MapEnd::NOTHING : MapEnd::SURPLUS_BYTES);
    return false;
  }
  record = RecordSummary{};
  record.ordinal = records_ + 1;
  record.offset = input_.position();
  record.subrecords = 1;
  if (input_.left() < bytes) {
    return cut(record, record.offset, static_cast<std::uint64_t>(bytes), CutPlace::PAYLOAD, bytes - input_.left());
  }
  input_.skip(static_cast<std::uint64_t>(bytes));
  record.payloadBytes = bytes;
  ++records_;
  recordOffset_ = record.offset;
  recordEnd_ = input_.position();
  recordSubrecords_ = 1;
  return true;
}

bool FramedReader::failed(const StepOutcome& outcome, const RecordSummary& record, std::int64_t subrecordOffset,
                          std::uint64_t claimed, CutPlace place) {
  if (outcome.kind == StepOutcome::END_OF_FILE) {
    // The size promised the bytes: the file shrank while being read.
    return cut(record, subrecordOffset, claimed, place, 0);
  }
  endAt(record.offset, MapEnd::READ_ERROR);
  // Set after endAt, which starts from a fresh MapEnd and would clear it.
  end_.error = outcome.error;
  return false;
}

bool FramedReader::cut(const RecordSummary& record, std::int64_t subrecordOffset, std::uint64_t claimed, CutPlace place,
                       std::int64_t missing) {
  endAt(record.offset, MapEnd::CUT_RECORD);
  end_.cutOrdinal = record.ordinal;
  end_.cutSubrecord = record.subrecords;
  end_.cutSubrecordOffset = subrecordOffset;
  end_.claimedBytes = claimed;
  end_.cutPlace = place;
  end_.missingBytes = missing;
  end_.cutPayloadPresent = record.payloadBytes;
  if (place == CutPlace::PAYLOAD) {
    // Adds the part of the cut sub-record that is there: one at offset 200 with 4-byte words, in
    // an input of 250 bytes, has 250 - 204 = 46 payload bytes.
    end_.cutPayloadPresent += input_.size() - (subrecordOffset + wordBytes_);
  } else if (place == CutPlace::TRAILING_WORD) {
    end_.cutPayloadPresent += static_cast<std::int64_t>(claimed);
  }
  return false;
}

void FramedReader::endAt(std::int64_t offset, MapEnd::Kind kind) {
  end_ = MapEnd{};
  end_.kind = kind;
  end_.offset = offset;
  end_.bytes = input_.size() - offset;
}

// Goes back to the start of the last record passed, so a call of next must have succeeded before.
// Calling it again starts the same payload over.
void FramedReader::openPayload() {
  input_.moveTo(recordOffset_);
  subrecordsOpened_ = 0;
  payloadLeft_ = 0;
  payloadOpen_ = true;
  opened_.emplace(input_, framing_);
}

// The walk returned works on the reader's own input and moves its position, so finish with it
// before calling next. Without opened_, nextSubrecord reports an end meanwhile.
SubrecordWalk<BufferedInput> FramedReader::walkRecord() {
  input_.moveTo(recordOffset_);
  payloadOpen_ = true;
  opened_.reset();
  return {input_, framing_};
}

StepOutcome FramedReader::nextSubrecord(SubrecordHead& head) {
  if (!opened_) {
    return {StepOutcome::END_OF_FILE, 0};
  }
  // The previous sub-record is left before the count is tested, so a failure in leaving the last
  // one still surfaces.
  if (subrecordsOpened_ > 0) {
    if (framing_.raw()) {
      input_.skip(payloadLeft_);
    } else if (!opened_->leave()) {
      payloadLeft_ = 0;
      return opened_->stop().outcome();
    }
    payloadLeft_ = 0;
  }
  // END_OF_FILE here means the end of the record; the test keeps the walk out of the record that
  // follows.
  if (subrecordsOpened_ == recordSubrecords_) {
    return {StepOutcome::END_OF_FILE, 0};
  }
  if (framing_.raw()) {
    // A raw record is its payload alone, one sub-record long.
    head = SubrecordHead{input_.position(), 0, static_cast<std::uint64_t>(recordEnd_ - recordOffset_), false};
  } else if (!opened_->enter()) {
    return opened_->stop().outcome();
  } else {
    const Subrecord& subrecord = opened_->subrecord();
    head = SubrecordHead{subrecord.offset, subrecord.leadingWord, subrecord.length, subrecord.continued};
  }
  ++subrecordsOpened_;
  payloadLeft_ = head.length;
  return {};
}

// Reads no further than the sub-record and still reports success for a larger destination, so the
// caller must go by the head's length. With 100 bytes and a destination of 64, calls deliver 64,
// 36 and then 0.
StepOutcome FramedReader::readPayload(std::span<std::byte> destination) {
  const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(destination.size(), payloadLeft_));
  payloadLeft_ -= bytes;
  return input_.read(destination.data(), bytes);
}

StepOutcome FramedReader::readLeadingWord(SubrecordHead& head) {
  head = SubrecordHead{};
  head.offset = input_.position();
  if (framing_.raw()) {
    // Raw data has no word to read, so the length comes from the position, which must be the exact
    // start of a record.
    const std::int64_t index = rawRecordAt(input_.position());
    if (index < 0) {
      return {StepOutcome::END_OF_FILE, 0};
    }
    head.length = static_cast<std::uint64_t>(rawRecordBytes(index));
    return {};
  }
  std::byte bytes[8];
  if (const StepOutcome read = input_.read(bytes, static_cast<std::size_t>(wordBytes_)); !read.ok()) {
    return read;
  }
  head.word = loadWord(bytes, framing_);
  const LeadingWord decoded = decodeLeadingWord(head.word, framing_);
  head.length = decoded.length;
  head.continued = decoded.continued;
  return {};
}

// Delivers the word without comparing it to the leading one, which is left to the caller. Raw data
// gives 0 and success.
StepOutcome FramedReader::readTrailingWord(std::uint64_t& word) {
  word = 0;
  if (framing_.raw()) {
    return {};
  }
  std::byte bytes[8];
  if (const StepOutcome read = input_.read(bytes, static_cast<std::size_t>(wordBytes_)); !read.ok()) {
    return read;
  }
  word = loadWord(bytes, framing_);
  return {};
}

// Does not count against payloadLeft_, unlike readPayload.
StepOutcome FramedReader::readBytes(void* destination, std::size_t bytes) { return input_.read(destination, bytes); }

}  // namespace co2dta::recfile
