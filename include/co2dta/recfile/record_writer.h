// Writing framed records, for the tools and tests that make record files.
// A write that fails gives the Failure naming what failed: the platform's
// error for bytes that cannot be written, a refusal (EOVERFLOW, EINVAL) for a
// record or sub-record the framing cannot state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "co2dta/diag/result.h"
#include "co2dta/export.h"
#include "co2dta/recfile/format.h"
#include "co2dta/recfile/framing.h"

namespace co2dta::recfile {

// Where a writer's bytes go.
class CO2DTA_API ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends the bytes.
  [[nodiscard]] virtual Result<Done> append(std::span<const std::byte> bytes) = 0;
};

// Collects the bytes in memory.
class CO2DTA_API MemorySink final : public ByteSink {
 public:
  [[nodiscard]] Result<Done> append(std::span<const std::byte> bytes) override;
  [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// Writes the bytes to an open stream; the name is used in error messages.
class CO2DTA_API StreamSink final : public ByteSink {
 public:
  StreamSink(std::FILE* stream, std::string name);
  // Fails with the platform's error, naming the stream's file.
  [[nodiscard]] Result<Done> append(std::span<const std::byte> bytes) override;

 private:
  std::FILE* stream_;
  std::string name_;
};

class CO2DTA_API RecordWriter {
 public:
  // Writes the native framing; maxSubrecordBytes, at least 1, is the most payload one sub-record takes.
  explicit RecordWriter(ByteSink& sink, std::uint32_t maxSubrecordBytes = MAX_SUBRECORD_BYTES);
  // Writes the framing; maxSubrecordBytes, from 1 to what its length words can state, is the most
  // payload one sub-record takes, 0 for the writer's usual limit (writerSubrecordLimit).
  RecordWriter(ByteSink& sink, const Framing& framing, std::uint64_t maxSubrecordBytes = 0);

  // Writes one record holding the bytes, in as few sub-records as the limit allows; refused
  // (EOVERFLOW) for a record longer than a framing without sub-records can state.
  [[nodiscard]] Result<Done> writeRecord(std::span<const std::byte> payload);

  // Writes one record holding the values, each as its 4 bytes in the framing's byte order.
  [[nodiscard]] Result<Done> writeValues(std::span<const float> values);

  // Writes the leading word of a sub-record of `length` payload bytes, which
  // follow through writePayload before endSubrecord writes its trailing word.
  // Refused (EINVAL), with nothing written, for a sub-record the framing
  // cannot mark: one that is not its record's only in a framing without
  // sub-records, longer than its words state, or empty with another following
  // it in a framing of negative lengths (-0 is 0).
  [[nodiscard]] Result<Done> beginSubrecord(std::uint64_t length, bool firstOfRecord, bool lastOfRecord);
  // Writes the next payload bytes of the sub-record begun; throws std::logic_error past its length.
  [[nodiscard]] Result<Done> writePayload(std::span<const std::byte> bytes);
  // Writes the trailing word of the sub-record begun, once all its payload is written.
  [[nodiscard]] Result<Done> endSubrecord();

  [[nodiscard]] const Framing& framing() const { return framing_; }

 private:
  ByteSink& sink_;
  Framing framing_;
  std::uint64_t maxSubrecordBytes_;
  // The sub-record being written: its length, its place and the payload still to come.
  std::uint64_t subrecordLength_ = 0;
  bool firstOfRecord_ = false;
  bool subrecordOpen_ = false;
  std::uint64_t payloadLeft_ = 0;
};

}  // namespace co2dta::recfile
