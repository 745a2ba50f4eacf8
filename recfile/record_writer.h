// Writing framed records, for the tools and tests that make record files.
// Errors are thrown as std::system_error naming what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "recfile/format.h"

namespace recfile {

// Where a writer's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends the bytes; throws std::system_error on failure.
  virtual void append(std::span<const std::byte> bytes) = 0;
};

// Collects the bytes in memory.
class MemorySink final : public ByteSink {
 public:
  void append(std::span<const std::byte> bytes) override;
  [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// Writes the bytes to an open stream; the name is used in error messages.
class StreamSink final : public ByteSink {
 public:
  StreamSink(std::FILE* stream, std::string name);
  void append(std::span<const std::byte> bytes) override;

 private:
  std::FILE* stream_;
  std::string name_;
};

class RecordWriter {
 public:
  // maxSubrecordBytes, at least 1, is the most payload one sub-record takes.
  explicit RecordWriter(ByteSink& sink, std::uint32_t maxSubrecordBytes = MAX_SUBRECORD_BYTES);

  // Writes one record holding the bytes, in as few sub-records as the limit allows.
  void writeRecord(std::span<const std::byte> payload);

  // Writes one record holding the values, each as its 4 bytes in native order.
  void writeValues(std::span<const float> values);

 private:
  ByteSink& sink_;
  std::uint32_t maxSubrecordBytes_;
};

}  // namespace recfile
