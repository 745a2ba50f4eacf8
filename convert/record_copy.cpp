#include "convert/record_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "co2dta/tables/layout.h"
#include "recfile/framed_reader.h"
#include "recfile/input_file.h"
#include "recfile/subrecord_walk.h"

namespace co2dta::findings {
namespace {

using recfile::FramedReader;
using recfile::Framing;
using recfile::RecordSummary;
using recfile::StepOutcome;

// Payload moved and compared a chunk at a time, whatever the records' size.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20U;

// The file opened to read, its size in size; nothing, with error set, when it cannot be.
std::optional<recfile::InputFile> openInput(const std::filesystem::path& path, std::int64_t& size, int& error) {
  recfile::InputFile file(path);
  errno = 0;
  if (file.status() == recfile::InputFile::OPEN && (size = file.streamSize()) >= 0) {
    return file;
  }
  error = file.status() == recfile::InputFile::CANNOT_OPEN ? file.error() : (errno != 0 ? errno : EIO);
  return std::nullopt;
}

// What stopped a copy, handed back from deep in its steps to where the copy
// returns: a problem of the input in the framings, or the writer's failure.
struct Stopped {
  CopyProblem problem;
  std::optional<Failure> failure;
};

// Each step of a copy gives what stopped it, or nothing to go on.
using Step = std::optional<Stopped>;

Stopped stop(CopyProblem::Kind kind, const RecordSummary& record = {}) {
  CopyProblem problem;
  problem.kind = kind;
  problem.record = record;
  return {problem, std::nullopt};
}

// Stops for a step of reading a file whose records were already mapped.
Stopped stopAtStep(const StepOutcome& step) {
  CopyProblem problem;
  problem.kind = step.kind == StepOutcome::HOST_ERROR ? CopyProblem::READ_FAILED : CopyProblem::CHANGED;
  problem.error = step.error;
  return {problem, std::nullopt};
}

// Stops when the writer failed.
Step written(Result<Done> result) {
  if (result) {
    return std::nullopt;
  }
  Step stopped(std::in_place);
  stopped->failure = std::move(result.failure());
  return stopped;
}

// The payload of the record a reader's next gave last, read as one run of
// bytes across its sub-records.
class RecordBytes {
 public:
  explicit RecordBytes(FramedReader& reader) : reader_(reader) { reader_.openPayload(); }

  // Reads exactly destination's bytes, at most what the record has left.
  StepOutcome read(std::span<std::byte> destination) {
    while (!destination.empty()) {
      if (reader_.payloadLeft() == 0) {
        recfile::SubrecordHead head;
        if (const StepOutcome step = reader_.nextSubrecord(head); !step.ok()) {
          return step;
        }
        continue;
      }
      const std::span<std::byte> part = destination.first(
          static_cast<std::size_t>(std::min<std::uint64_t>(destination.size(), reader_.payloadLeft())));
      if (const StepOutcome step = reader_.readPayload(part); !step.ok()) {
        return step;
      }
      destination = destination.subspan(part.size());
    }
    return {};
  }

 private:
  FramedReader& reader_;
};

// The payload of one record on its way to the writer: read a chunk at a
// time, its values byte-swapped when the byte order changes, and handed out
// in the sub-records the target is given.
class PayloadPump {
 public:
  PayloadPump(FramedReader& data, bool swapped, const ProgressCall& progress)
      : data_(data), swapped_(swapped), progress_(progress) {}

  void openRecord(std::uint64_t payloadBytes) {
    bytes_.emplace(data_);
    recordLeft_ = payloadBytes;
    at_ = 0;
    held_ = 0;
  }

  // Writes `length` bytes of the record's payload as the writer's current sub-record.
  Step writeTo(recfile::RecordWriter& writer, std::uint64_t length) {
    while (length > 0) {
      if (at_ == held_) {
        if (Step stopped = refill()) {
          return stopped;
        }
      }
      const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, held_ - at_));
      if (Step stopped = written(writer.writePayload(std::span(chunk_).subspan(at_, taken)))) {
        return stopped;
      }
      at_ += taken;
      length -= taken;
    }
    return std::nullopt;
  }

 private:
  Step refill() {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(recordLeft_, CHUNK_BYTES));
    if (chunk_.size() < size) {
      chunk_.resize(size);
    }
    if (const StepOutcome step = bytes_->read(std::span(chunk_).first(size)); !step.ok()) {
      return stopAtStep(step);
    }
    if (swapped_) {
      recfile::swapValueBytes(std::span(chunk_).first(size));
    }
    recordLeft_ -= size;
    at_ = 0;
    held_ = size;
    progress_(data_.position());
    return std::nullopt;
  }

  FramedReader& data_;
  bool swapped_;
  const ProgressCall& progress_;
  std::optional<RecordBytes> bytes_;
  std::vector<std::byte> chunk_;  // as large as the largest record's chunk so far
  std::size_t at_ = 0;
  std::size_t held_ = 0;
  std::uint64_t recordLeft_ = 0;
};

// Writes every record of the input with the writer: one reader walks the
// sub-records, the other (on a second opening) gives the values.
class RecordCopier {
 public:
  RecordCopier(std::FILE* structure, std::FILE* data, std::int64_t size, const Framing& from,
               recfile::RecordWriter& writer, const ProgressCall& progress)
      : size_(size),
        from_(from),
        to_(writer.framing()),
        writer_(writer),
        progress_(progress),
        structure_(structure, size, from, CO2_RECORD_BYTES),
        data_(data, size, from, CO2_RECORD_BYTES),
        pump_(data_, from.byteOrder != to_.byteOrder, progress) {}

  Result<CopyResult> run() {
    if (Step stopped = copyAll()) {
      if (stopped->failure) {
        return Result<CopyResult>(std::move(*stopped->failure));
      }
      return Result<CopyResult>(CopyResult{tally_, stopped->problem});
    }
    return Result<CopyResult>(CopyResult{tally_, {}});
  }

 private:
  Step copyAll() {
    RecordSummary record;
    RecordSummary same;
    while (structure_.next(record)) {
      if (!data_.next(same) || same.payloadBytes != record.payloadBytes) {
        return stop(CopyProblem::CHANGED);
      }
      if (Step stopped = check(record)) {
        return stopped;
      }
      if (Step stopped = copy(record)) {
        return stopped;
      }
      ++tally_.records;
      tally_.payloadBytes += record.payloadBytes;
      if ((tally_.records & 0xfff) == 0) {
        progress_(structure_.position());
      }
    }
    if (structure_.end().kind != recfile::MapEnd::NOTHING) {
      CopyProblem problem;
      problem.kind = CopyProblem::CANNOT_READ_AS;
      problem.map = {size_, structure_.records(), structure_.end()};
      return Stopped{problem, std::nullopt};
    }
    if (to_.raw() && tally_.records != CO2_RECORDS) {
      CopyProblem problem;
      problem.kind = CopyProblem::TOO_FEW_FOR_RAW;
      problem.records = tally_.records;
      return Stopped{problem, std::nullopt};
    }
    progress_(size_);
    return std::nullopt;
  }

  // Stops at a record that cannot be read or written as the framings are.
  [[nodiscard]] Step check(const RecordSummary& record) const {
    if (!record.trailingWordsAgree()) {
      return stop(CopyProblem::DISAGREEING_WORDS, record);
    }
    if (from_.byteOrder != to_.byteOrder &&
        record.payloadBytes % static_cast<std::int64_t>(recfile::VALUE_BYTES) != 0) {
      return stop(CopyProblem::NOT_WHOLE_VALUES, record);
    }
    if (to_.raw() && record.ordinal > CO2_RECORDS) {
      return stop(CopyProblem::TOO_MANY_FOR_RAW, record);
    }
    if (to_.raw() && record.payloadBytes != CO2_RECORD_BYTES[static_cast<std::size_t>(record.ordinal - 1)]) {
      return stop(CopyProblem::NOT_THE_TABLES, record);
    }
    if (!to_.splitsRecords() && static_cast<std::uint64_t>(record.payloadBytes) > recfile::longestSubrecord(to_)) {
      return stop(CopyProblem::TOO_LONG, record);
    }
    return std::nullopt;
  }

  // Writes the record: its sub-records kept, or joined where the target has none.
  Step copy(const RecordSummary& record) {
    pump_.openRecord(static_cast<std::uint64_t>(record.payloadBytes));
    if (!to_.splitsRecords()) {
      if (record.subrecords > 1) {
        ++tally_.joinedRecords;
      }
      return writePiece(record, static_cast<std::uint64_t>(record.payloadBytes), true, true);
    }
    if (from_.raw()) {
      return writeSplit(record, static_cast<std::uint64_t>(record.payloadBytes), true, false);
    }
    auto walk = structure_.walkRecord();
    while (walk.next()) {
      const recfile::Subrecord& subrecord = walk.subrecord();
      if (Step stopped = writeSplit(record, subrecord.length, subrecord.first, subrecord.continued)) {
        return stopped;
      }
    }
    if (walk.stop().kind != recfile::WalkStop::NONE) {
      return stopAtStep(walk.stop().outcome());
    }
    return std::nullopt;
  }

  // Writes one sub-record of the input as sub-records no longer than the target's words state.
  Step writeSplit(const RecordSummary& record, std::uint64_t length, bool first, bool continued) {
    const std::uint64_t longest = recfile::longestSubrecord(to_);
    if (length > longest) {
      ++tally_.splitSubrecords;
    }
    std::uint64_t left = length;
    do {
      const std::uint64_t piece = std::min(left, longest);
      left -= piece;
      if (Step stopped = writePiece(record, piece, first, !continued && left == 0)) {
        return stopped;
      }
      first = false;
    } while (left > 0);
    return std::nullopt;
  }

  // Writes one sub-record of the output, its payload drawn from the record's bytes.
  Step writePiece(const RecordSummary& record, std::uint64_t length, bool first, bool last) {
    Result<Done> begun = writer_.beginSubrecord(length, first, last);
    if (!begun && begun.failure().refused) {
      CopyProblem problem;
      problem.kind = CopyProblem::CANNOT_WRITE;
      problem.record = record;
      problem.detail = begun.failure().message;
      return Stopped{problem, std::nullopt};
    }
    if (Step stopped = written(std::move(begun))) {
      return stopped;
    }
    if (Step stopped = pump_.writeTo(writer_, length)) {
      return stopped;
    }
    return written(writer_.endSubrecord());
  }

  std::int64_t size_;
  Framing from_;
  Framing to_;
  recfile::RecordWriter& writer_;
  const ProgressCall& progress_;
  FramedReader structure_;
  FramedReader data_;
  PayloadPump pump_;
  CopyTally tally_;
};

// The first value where two runs of values differ, as its number in the run (from 1).
std::int64_t firstDifferentValue(std::span<const std::byte> a, std::span<const std::byte> b) {
  const auto [at, ignored] = std::mismatch(a.begin(), a.end(), b.begin());
  return static_cast<std::int64_t>(at - a.begin()) / static_cast<std::int64_t>(recfile::VALUE_BYTES) + 1;
}

ReadBackDifference stepDifference(const StepOutcome& step, ReadBackDifference::Kind kind) {
  ReadBackDifference difference;
  difference.kind = kind;
  difference.error = step.kind == StepOutcome::HOST_ERROR ? step.error : 0;
  return difference;
}

// Compares the payloads of the record each reader's next gave last.
ReadBackDifference comparePayloads(FramedReader& in, FramedReader& out, const RecordSummary& record, bool swapped,
                                   const ProgressCall& progress) {
  RecordBytes inBytes(in);
  RecordBytes outBytes(out);
  std::vector<std::byte> inChunk;
  std::vector<std::byte> outChunk;
  for (std::int64_t left = record.payloadBytes, done = 0; left > 0;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(left, CHUNK_BYTES));
    if (inChunk.size() < size) {
      inChunk.resize(size);
      outChunk.resize(size);
    }
    const std::span<std::byte> inPart = std::span(inChunk).first(size);
    const std::span<std::byte> outPart = std::span(outChunk).first(size);
    if (const StepOutcome step = inBytes.read(inPart); !step.ok()) {
      return stepDifference(step, ReadBackDifference::INPUT_STEP);
    }
    if (const StepOutcome step = outBytes.read(outPart); !step.ok()) {
      return stepDifference(step, ReadBackDifference::OUTPUT_STEP);
    }
    if (swapped) {
      recfile::swapValueBytes(inPart);
    }
    if (std::memcmp(inPart.data(), outPart.data(), size) != 0) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::VALUE;
      difference.record = record.ordinal;
      difference.value = done / static_cast<std::int64_t>(recfile::VALUE_BYTES) + firstDifferentValue(inPart, outPart);
      return difference;
    }
    left -= static_cast<std::int64_t>(size);
    done += static_cast<std::int64_t>(size);
    progress(in.position());
  }
  return {};
}

}  // namespace

Result<CopyResult> copyRecordByRecord(const std::filesystem::path& input, const Framing& from,
                                      recfile::RecordWriter& writer, const ProgressCall& progress) {
  CopyResult result;
  std::int64_t size = 0;
  std::optional<recfile::InputFile> structure = openInput(input, size, result.problem.error);
  std::optional<recfile::InputFile> data = structure ? openInput(input, size, result.problem.error) : std::nullopt;
  if (!data) {
    result.problem.kind = CopyProblem::CANNOT_OPEN;
    return Result<CopyResult>(result);
  }
  return RecordCopier(structure->stream(), data->stream(), size, from, writer, progress).run();
}

ReadBackDifference compareRecordByRecord(const std::filesystem::path& input, const Framing& from,
                                         const std::filesystem::path& output, const Framing& to,
                                         const ProgressCall& progress) {
  ReadBackDifference opening;
  std::int64_t inputSize = 0;
  std::int64_t outputSize = 0;
  std::optional<recfile::InputFile> inputFile = openInput(input, inputSize, opening.error);
  std::optional<recfile::InputFile> outputFile =
      inputFile ? openInput(output, outputSize, opening.error) : std::nullopt;
  if (!outputFile) {
    opening.kind = inputFile ? ReadBackDifference::CANNOT_OPEN_OUTPUT : ReadBackDifference::CANNOT_OPEN_INPUT;
    return opening;
  }
  FramedReader in(inputFile->stream(), inputSize, from, CO2_RECORD_BYTES);
  FramedReader out(outputFile->stream(), outputSize, to, CO2_RECORD_BYTES);
  RecordSummary a;
  RecordSummary b;
  for (;;) {
    const bool more = in.next(a);
    if (more != out.next(b)) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::RECORD_COUNT;
      difference.inputRecords = in.records();
      difference.outputRecords = out.records();
      return difference;
    }
    if (!more) {
      break;
    }
    if (a.payloadBytes != b.payloadBytes || !b.trailingWordsAgree()) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::NOT_FRAMED;
      difference.record = a.ordinal;
      return difference;
    }
    if (ReadBackDifference difference = comparePayloads(in, out, a, from.byteOrder != to.byteOrder, progress);
        difference.kind != ReadBackDifference::NONE) {
      return difference;
    }
  }
  progress(inputSize);
  if (out.end().kind != recfile::MapEnd::NOTHING) {
    ReadBackDifference difference;
    difference.kind = ReadBackDifference::MORE_AFTER;
    difference.outputMap = {outputSize, out.records(), out.end()};
    return difference;
  }
  return {};
}

}  // namespace co2dta::findings
