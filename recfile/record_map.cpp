#include "co2dta/recfile/record_map.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>

#include "recfile/framed_reader.h"
#include "recfile/input_file.h"

namespace co2dta::recfile {

RecordMap mapRecords(std::FILE* stream, std::int64_t size, const RecordVisitor& visit, const Framing& framing,
                     std::span<const std::int64_t> rawRecordBytes) {
  FramedReader reader(stream, size, framing, rawRecordBytes);
  RecordSummary record;
  while (reader.next(record)) {
    // Calling an empty std::function throws std::bad_function_call, so a caller who wants only the
    // totals may pass none.
    if (visit) {
      visit(record);
    }
  }
  return {reader.size(), reader.records(), reader.end()};
}

Result<RecordMap> mapRecordFile(const std::filesystem::path& path, const RecordVisitor& visit, const Framing& framing,
                                std::span<const std::int64_t> rawRecordBytes) {
  InputFile input(path);
  if (input.status() == InputFile::NOT_REGULAR) {
    return Result<RecordMap>(Failure::refusal(EINVAL, path, path.string() + " is not a regular file"));
  }
  if (input.status() == InputFile::CANNOT_OPEN) {
    return Result<RecordMap>(Failure::platform(input.error(), path, "cannot open " + path.string()));
  }
  errno = 0;
  const std::int64_t size = input.streamSize();
  if (size < 0) {
    return Result<RecordMap>(Failure::platform(errno, path, "cannot open " + path.string()));
  }
  return Result<RecordMap>(mapRecords(input.stream(), size, visit, framing, rawRecordBytes));
}

bool FramingTrial::readsAlike(const FramingTrial& other) const {
  const bool stoppedAlike = stoppedAtLimit && other.stoppedAtLimit;
  if (!(fits && other.fits) && !stoppedAlike) {
    return false;
  }
  if (records == 0 && other.records == 0) {
    return true;
  }
  // Raw values frame the same records in either byte order, but give other
  // values: only the values can tell whether they are the same.
  if (framing.raw() || other.framing.raw()) {
    return framing == other.framing && records == other.records;
  }
  // Words of one width met at the same places say the same lengths when
  // neither framing marks a sub-record; in the other byte order only if every
  // word is zero, which leaves no payload.
  const bool noSubrecords = subrecords == records && other.subrecords == other.records;
  const bool sameWords = framing.byteOrder == other.framing.byteOrder || (payloadBytes == 0 && other.payloadBytes == 0);
  return framing.wordBytes == other.framing.wordBytes && noSubrecords && sameWords && records == other.records;
}

FramingTrial tryFraming(std::FILE* stream, std::int64_t size, const Framing& framing,
                        std::span<const std::int64_t> rawRecordBytes, std::int64_t recordLimit) {
  FramingTrial trial;
  trial.framing = framing;
  FramedReader reader(stream, size, framing, rawRecordBytes);
  RecordSummary record;
  while (true) {
    if (trial.records >= recordLimit) {
      trial.stoppedAtLimit = true;
      break;
    }
    if (!reader.next(record)) {
      trial.map.end = reader.end();
      trial.fits = reader.end().kind == MapEnd::NOTHING;
      break;
    }
    if (!record.trailingWordsAgree()) {
      trial.disagreeing = record;
      break;
    }
    ++trial.records;
    trial.subrecords += record.subrecords;
    trial.payloadBytes += record.payloadBytes;
    if (record.payloadBytes == 0 && record.ordinal <= EMPTY_WINDOW) {
      ++trial.emptyRecords;
    }
    // A hole of the file frames as empty records in every framing with length
    // words: a trial of a sparse file passes over them rather than reading them.
    if (const std::int64_t passed = reader.passEmptyRecordsInHole(record, recordLimit - trial.records); passed > 0) {
      trial.records += passed;
      trial.subrecords += passed;
      trial.emptyRecords += std::clamp<std::int64_t>(EMPTY_WINDOW - record.ordinal, 0, passed);
    }
  }
  trial.map.size = reader.size();
  trial.map.records = trial.records;
  return trial;
}

}  // namespace co2dta::recfile
