#include "co2dta/recfile/record_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace co2dta::recfile {

void MemorySink::append(std::span<const std::byte> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

StreamSink::StreamSink(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

void StreamSink::append(std::span<const std::byte> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + name_);
  }
}

RecordWriter::RecordWriter(ByteSink& sink, std::uint32_t maxSubrecordBytes)
    : RecordWriter(sink, NATIVE_FRAMING, maxSubrecordBytes) {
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

void RecordWriter::writeRecord(std::span<const std::byte> payload) {
  if (!framing_.splitsRecords()) {
    if (payload.size() > longestSubrecord(framing_)) {
      throw std::length_error("a record of " + std::to_string(payload.size()) + " bytes is longer than " +
                              framingName(framing_) + " length words state");
    }
    beginSubrecord(payload.size(), true, true);
    writePayload(payload);
    endSubrecord();
    return;
  }
  bool first = true;
  do {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(payload.size(), maxSubrecordBytes_));
    const bool continued = size < payload.size();
    beginSubrecord(size, first, !continued);
    writePayload(payload.first(size));
    endSubrecord();
    payload = payload.subspan(size);
    first = false;
  } while (!payload.empty());
}

void RecordWriter::writeValues(std::span<const float> values) {
  if (framing_.byteOrder == hostByteOrder()) {
    writeRecord(std::as_bytes(values));
    return;
  }
  // The values are the caller's; their swapped copy is as large as the record.
  std::vector<std::byte> swapped(values.size_bytes());
  std::memcpy(swapped.data(), values.data(), swapped.size());
  swapValueBytes(swapped);
  writeRecord(swapped);
}

void RecordWriter::beginSubrecord(std::uint64_t length, bool firstOfRecord, bool lastOfRecord) {
  if (subrecordOpen_) {
    throw std::logic_error("a sub-record begun before the last one ended");
  }
  if (!framing_.raw()) {
    if (!framing_.splitsRecords() && !(firstOfRecord && lastOfRecord)) {
      throw std::invalid_argument(framingName(framing_) + " records have no sub-records");
    }
    if (length > longestSubrecord(framing_)) {
      throw std::invalid_argument("a sub-record of " + std::to_string(length) + " bytes is longer than " +
                                  framingName(framing_) + " length words state");
    }
    if (!statesEmptyContinued(framing_) && length == 0 && !lastOfRecord) {
      throw std::invalid_argument("an empty sub-record cannot say that another follows with negative lengths");
    }
    std::byte word[8];
    storeWord(leadingWordFor(length, !lastOfRecord, framing_), word, framing_);
    sink_.append(std::span(word, static_cast<std::size_t>(framing_.wordBytes)));
  }
  subrecordLength_ = length;
  firstOfRecord_ = firstOfRecord;
  payloadLeft_ = length;
  subrecordOpen_ = true;
}

void RecordWriter::writePayload(std::span<const std::byte> bytes) {
  if (!subrecordOpen_ || bytes.size() > payloadLeft_) {
    throw std::logic_error("payload beyond the sub-record's length");
  }
  sink_.append(bytes);
  payloadLeft_ -= bytes.size();
}

void RecordWriter::endSubrecord() {
  if (!subrecordOpen_ || payloadLeft_ != 0) {
    throw std::logic_error("a sub-record ended before its payload was written");
  }
  subrecordOpen_ = false;
  if (framing_.raw()) {
    return;
  }
  std::byte word[8];
  storeWord(trailingWordFor(subrecordLength_, firstOfRecord_, framing_), word, framing_);
  sink_.append(std::span(word, static_cast<std::size_t>(framing_.wordBytes)));
}

}  // namespace co2dta::recfile
