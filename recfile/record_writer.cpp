/*
 * Turns payloads into framed records and hands the bytes to a sink. writeRecord cuts a payload
 * into sub-records and runs begin, payload and end for each, so bytes reach the sink in file
 * order: leading word, payload, trailing word. The open flag and the count of payload bytes left
 * tie those three steps together: called out of order they throw std::logic_error, while refusals
 * and sink failures come back as a Result.
 */
#include "co2dta/recfile/record_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace co2dta::recfile {

Result<Done> MemorySink::append(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return Result<Done>(Done{});
}

StreamSink::StreamSink(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

Result<Done> StreamSink::append(std::span<const std::byte> bytes) {
  // An empty span passes, since fwrite then returns 0, which equals the size asked for. Success
  // means the stream took the bytes; buffered ones can still fail at a later flush.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    return Result<Done>(Failure::platform(errno, name_, "cannot write " + name_));
  }
  return Result<Done>(Done{});
}

RecordWriter::RecordWriter(ByteSink& sink, std::uint32_t maxSubrecordBytes)
    : RecordWriter(sink, NATIVE_FRAMING, maxSubrecordBytes) {
  // Checked here because the delegated constructor takes 0 as a request for the framing's default
  // limit.
  if (maxSubrecordBytes == 0) {
    throw std::invalid_argument("sub-record limit out of range");
  }
}

RecordWriter::RecordWriter(ByteSink& sink, const Framing& framing, std::uint64_t maxSubrecordBytes)
    : sink_(sink),
      framing_(framing),
      maxSubrecordBytes_(maxSubrecordBytes == 0 ? writerSubrecordLimit(framing) : maxSubrecordBytes) {
  if (framing.wordBytes != 0 && framing.wordBytes != 4 && framing.wordBytes != 8) {
    throw std::invalid_argument("length words of " + std::to_string(framing.wordBytes) + " bytes");
  }
  if (maxSubrecordBytes_ > longestSubrecord(framing)) {
    throw std::invalid_argument("sub-record limit out of range");
  }
}

Result<Done> RecordWriter::writeRecord(std::span<const std::byte> payload) {
  // Refused before the first append, so the sink holds nothing of a record that cannot be framed.
  if (!framing_.splitsRecords() && payload.size() > longestSubrecord(framing_)) {
    return Result<Done>(Failure::refusal(EOVERFLOW, {},
                                         "a record of " + std::to_string(payload.size()) + " bytes is longer than " +
                                             framingName(framing_) + " length words state"));
  }
  const std::uint64_t limit = framing_.splitsRecords() ? maxSubrecordBytes_ : payload.size();
  bool first = true;
  // The body runs at least once, so an empty payload still makes a record of one empty sub-record.
  // With a limit of 4, 10 bytes go out as 4, 4 and 2, the first two marked continued; 8 bytes go
  // out as 4 and 4, with no empty one after them.
  do {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(payload.size(), limit));
    const bool continued = size < payload.size();
    if (Result<Done> begun = beginSubrecord(size, first, !continued); !begun) {
      return begun;
    }
    if (Result<Done> written = writePayload(payload.first(size)); !written) {
      return written;
    }
    if (Result<Done> ended = endSubrecord(); !ended) {
      return ended;
    }
    payload = payload.subspan(size);
    first = false;
  } while (!payload.empty());
  return Result<Done>(Done{});
}

Result<Done> RecordWriter::writeValues(std::span<const float> values) {
  if (framing_.byteOrder == hostByteOrder()) {
    return writeRecord(std::as_bytes(values));
  }
  // The values are the caller's; their swapped copy is as large as the record.
  std::vector<std::byte> swapped(values.size_bytes());
  std::memcpy(swapped.data(), values.data(), swapped.size());
  swapValueBytes(swapped);
  return writeRecord(swapped);
}

Result<Done> RecordWriter::beginSubrecord(std::uint64_t length, bool firstOfRecord, bool lastOfRecord) {
  if (subrecordOpen_) {
    throw std::logic_error("a sub-record begun before the last one ended");
  }
  if (!framing_.raw()) {
    const auto refused = [](std::string why) { return Result<Done>(Failure::refusal(EINVAL, {}, std::move(why))); };
    if (!framing_.splitsRecords() && !(firstOfRecord && lastOfRecord)) {
      return refused(framingName(framing_) + " records have no sub-records");
    }
    if (length > longestSubrecord(framing_)) {
      return refused("a sub-record of " + std::to_string(length) + " bytes is longer than " + framingName(framing_) +
                     " length words state");
    }
    // Zero has no negative, so a sign cannot mark an empty sub-record as continued.
    if (!statesEmptyContinued(framing_) && length == 0 && !lastOfRecord) {
      return refused("an empty sub-record cannot say that another follows with negative lengths");
    }
  }
  // Set only after the refusals, so a refused call leaves the state as it was. If the append below
  // fails, the sub-record stays open and the next begin throws.
  subrecordLength_ = length;
  firstOfRecord_ = firstOfRecord;
  payloadLeft_ = length;
  subrecordOpen_ = true;
  if (framing_.raw()) {
    return Result<Done>(Done{});
  }
  std::byte word[8];
  storeWord(leadingWordFor(length, !lastOfRecord, framing_), word, framing_);
  return sink_.append(std::span(word, static_cast<std::size_t>(framing_.wordBytes)));
}

Result<Done> RecordWriter::writePayload(std::span<const std::byte> bytes) {
  // Payload may arrive in several pieces; checking before the subtraction keeps the unsigned count
  // from wrapping.
  if (!subrecordOpen_ || bytes.size() > payloadLeft_) {
    throw std::logic_error("payload beyond the sub-record's length");
  }
  payloadLeft_ -= bytes.size();
  return sink_.append(bytes);
}

Result<Done> RecordWriter::endSubrecord() {
  if (!subrecordOpen_ || payloadLeft_ != 0) {
    throw std::logic_error("a sub-record ended before its payload was written");
  }
  subrecordOpen_ = false;
  if (framing_.raw()) {
    return Result<Done>(Done{});
  }
  std::byte word[8];
  // The trailing word depends on whether this sub-record opened the record, not on whether it
  // closes it, hence the flag kept since the begin.
  storeWord(trailingWordFor(subrecordLength_, firstOfRecord_, framing_), word, framing_);
  return sink_.append(std::span(word, static_cast<std::size_t>(framing_.wordBytes)));
}

}  // namespace co2dta::recfile
