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
#include "findings/words.h"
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

// A file opened to read, and its size.
struct OpenFile {
  recfile::InputFile file;
  std::int64_t size = 0;
};

Result<OpenFile> openInput(const std::filesystem::path& path) {
  recfile::InputFile file(path);
  errno = 0;
  std::int64_t size = -1;
  if (file.status() == recfile::InputFile::OPEN && (size = file.streamSize()) >= 0) {
    return Result<OpenFile>(OpenFile{std::move(file), size});
  }
  const int error = file.status() == recfile::InputFile::CANNOT_OPEN ? file.error() : errno;
  return Result<OpenFile>(Failure::platform(error, path, "cannot open " + shownName(path.native())));
}

// A read of the file that failed with the platform's error.
Failure readFailed(const std::filesystem::path& path, int error) {
  return Failure::platform(error, path, "reading " + shownName(path.native()) + " failed");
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

// Stops for a step of reading the input, whose records were already mapped.
Stopped stopAtStep(const StepOutcome& step, const std::filesystem::path& input) {
  if (step.kind == StepOutcome::HOST_ERROR) {
    return {{}, readFailed(input, step.error)};
  }
  CopyProblem problem;
  problem.kind = CopyProblem::CHANGED;
  return {problem, std::nullopt};
}

// Stops when the writer failed.
Step written(Result<Done> result) {
  if (!result) {
    return Stopped{{}, std::move(result.failure())};
  }
  return std::nullopt;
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
  PayloadPump(FramedReader& data, const std::filesystem::path& input, bool swapped, const ProgressCall& progress)
      : data_(data), input_(input), swapped_(swapped), progress_(progress) {}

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
      return stopAtStep(step, input_);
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
  const std::filesystem::path& input_;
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
  RecordCopier(const std::filesystem::path& input, std::FILE* structure, std::FILE* data, std::int64_t size,
               const Framing& from, recfile::RecordWriter& writer, const ProgressCall& progress)
      : input_(input),
        size_(size),
        from_(from),
        to_(writer.framing()),
        writer_(writer),
        progress_(progress),
        structure_(structure, size, from, CO2_RECORD_BYTES),
        data_(data, size, from, CO2_RECORD_BYTES),
        pump_(data_, input, from.byteOrder != to_.byteOrder, progress) {}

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
      return stopAtStep(walk.stop().outcome(), input_);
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

  const std::filesystem::path& input_;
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

// One of the two files read back: its reader and its name.
struct ReadBack {
  FramedReader& reader;
  const std::filesystem::path& path;
  ReadBackDifference::Kind changed;  // the difference when the file changed while it was read
};

// What a failed step of reading one of the files makes of the comparison.
Result<ReadBackDifference> stepDifference(const StepOutcome& step, const ReadBack& file) {
  if (step.kind == StepOutcome::HOST_ERROR) {
    return Result<ReadBackDifference>(readFailed(file.path, step.error));
  }
  ReadBackDifference difference;
  difference.kind = file.changed;
  return Result<ReadBackDifference>(difference);
}

// Compares the payloads of the record each reader's next gave last.
Result<ReadBackDifference> comparePayloads(const ReadBack& input, const ReadBack& output, const RecordSummary& record,
                                           bool swapped, const ProgressCall& progress) {
  FramedReader& in = input.reader;
  FramedReader& out = output.reader;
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
      return stepDifference(step, input);
    }
    if (const StepOutcome step = outBytes.read(outPart); !step.ok()) {
      return stepDifference(step, output);
    }
    if (swapped) {
      recfile::swapValueBytes(inPart);
    }
    if (std::memcmp(inPart.data(), outPart.data(), size) != 0) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::VALUE;
      difference.record = record.ordinal;
      difference.value = done / static_cast<std::int64_t>(recfile::VALUE_BYTES) + firstDifferentValue(inPart, outPart);
      return Result<ReadBackDifference>(difference);
    }
    left -= static_cast<std::int64_t>(size);
    done += static_cast<std::int64_t>(size);
    progress(in.position());
  }
  return Result<ReadBackDifference>(ReadBackDifference{});
}

}  // namespace

Result<CopyResult> copyRecordByRecord(const std::filesystem::path& input, const Framing& from,
                                      recfile::RecordWriter& writer, const ProgressCall& progress) {
  Result<OpenFile> structure = openInput(input);
  if (!structure) {
    return Result<CopyResult>(std::move(structure.failure()));
  }
  Result<OpenFile> data = openInput(input);
  if (!data) {
    return Result<CopyResult>(std::move(data.failure()));
  }
  return RecordCopier(input, structure.value().file.stream(), data.value().file.stream(), data.value().size, from,
                      writer, progress)
      .run();
}

Result<ReadBackDifference> compareRecordByRecord(const std::filesystem::path& input, const Framing& from,
                                                 const std::filesystem::path& output, const Framing& to,
                                                 const ProgressCall& progress) {
  using Compared = Result<ReadBackDifference>;
  Result<OpenFile> inputFile = openInput(input);
  if (!inputFile) {
    return Compared(std::move(inputFile.failure()));
  }
  Result<OpenFile> outputFile = openInput(output);
  if (!outputFile) {
    return Compared(std::move(outputFile.failure()));
  }
  const std::int64_t inputSize = inputFile.value().size;
  const std::int64_t outputSize = outputFile.value().size;
  FramedReader in(inputFile.value().file.stream(), inputSize, from, CO2_RECORD_BYTES);
  FramedReader out(outputFile.value().file.stream(), outputSize, to, CO2_RECORD_BYTES);
  RecordSummary a;
  RecordSummary b;
  for (;;) {
    const bool more = in.next(a);
    if (more != out.next(b)) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::RECORD_COUNT;
      difference.inputRecords = in.records();
      difference.outputRecords = out.records();
      return Compared(difference);
    }
    if (!more) {
      break;
    }
    if (a.payloadBytes != b.payloadBytes || !b.trailingWordsAgree()) {
      ReadBackDifference difference;
      difference.kind = ReadBackDifference::NOT_FRAMED;
      difference.record = a.ordinal;
      return Compared(difference);
    }
    if (Compared difference = comparePayloads({in, input, ReadBackDifference::INPUT_CHANGED},
                                              {out, output, ReadBackDifference::OUTPUT_CHANGED}, a,
                                              from.byteOrder != to.byteOrder, progress);
        !difference || difference.value().kind != ReadBackDifference::NONE) {
      return difference;
    }
  }
  progress(inputSize);
  if (out.end().kind != recfile::MapEnd::NOTHING) {
    ReadBackDifference difference;
    difference.kind = ReadBackDifference::MORE_AFTER;
    difference.outputMap = {outputSize, out.records(), out.end()};
    return Compared(difference);
  }
  return Compared(ReadBackDifference{});
}

}  // namespace co2dta::findings
