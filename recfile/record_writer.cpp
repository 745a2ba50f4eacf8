#include "recfile/record_writer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace recfile {
namespace {

void appendLengthWord(ByteSink& sink, std::uint32_t word) {
  const std::byte bytes[LENGTH_WORD_BYTES] = {static_cast<std::byte>(word), static_cast<std::byte>(word >> 8U),
                                              static_cast<std::byte>(word >> 16U), static_cast<std::byte>(word >> 24U)};
  sink.append(bytes);
}

}  // namespace

void MemorySink::append(std::span<const std::byte> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

StreamSink::StreamSink(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

void StreamSink::append(std::span<const std::byte> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + name_);
  }
}

RecordWriter::RecordWriter(ByteSink& sink, std::uint32_t maxSubrecordBytes)
    : sink_(sink), maxSubrecordBytes_(maxSubrecordBytes) {
  if (maxSubrecordBytes == 0 || maxSubrecordBytes > LENGTH_MASK) {
    throw std::invalid_argument("sub-record limit out of range");
  }
}

void RecordWriter::writeRecord(std::span<const std::byte> payload) {
  bool first = true;
  do {
    const std::size_t size = std::min<std::size_t>(payload.size(), maxSubrecordBytes_);
    const auto length = static_cast<std::uint32_t>(size);
    const bool continued = size < payload.size();
    appendLengthWord(sink_, length | (continued ? CONTINUATION_FLAG : 0U));
    sink_.append(payload.first(size));
    appendLengthWord(sink_, length | (first ? 0U : CONTINUATION_FLAG));
    payload = payload.subspan(size);
    first = false;
  } while (!payload.empty());
}

void RecordWriter::writeValues(std::span<const float> values) { writeRecord(std::as_bytes(values)); }

}  // namespace recfile
