#include "recfile/record_map.h"

#include <cerrno>
#include <system_error>

#include "recfile/format.h"
#include "recfile/frame.h"

namespace recfile {
namespace {

constexpr auto WORD = static_cast<std::int64_t>(LENGTH_WORD_BYTES);

// Walks the file one record at a time; every length is weighed against the
// bytes left before the stream is moved, so claims never reach the platform.
class Mapper {
 public:
  Mapper(std::FILE* stream, std::int64_t size, const RecordVisitor& visit) : stream_(stream), visit_(visit) {
    map_.size = size;
  }

  RecordMap run() {
    while (mapRecord()) {
    }
    return map_;
  }

 private:
  [[nodiscard]] std::int64_t left() const { return map_.size - position_; }

  // Maps the record at the position; false once the end of the map is known.
  bool mapRecord() {
    map_.end.offset = position_;
    map_.end.bytes = left();
    if (left() == 0) {
      map_.end.kind = MapEnd::NOTHING;
      return false;
    }
    if (left() < WORD) {
      map_.end.kind = MapEnd::STRAY_BYTES;
      return false;
    }
    RecordSummary record;
    record.ordinal = map_.records + 1;
    record.offset = position_;
    for (bool first = true;; first = false) {
      const std::int64_t subrecordOffset = position_;
      ++record.subrecords;
      if (left() < WORD) {
        return cut(record, subrecordOffset, 0, CutPlace::LEADING_WORD, WORD - left() + WORD);
      }
      LengthWord leading;
      if (!step(readLengthWord(stream_, leading), record, subrecordOffset, 0, CutPlace::LEADING_WORD)) {
        return false;
      }
      if (first) {
        record.leadingWord = leading.length | (leading.continued ? CONTINUATION_FLAG : 0U);
      }
      position_ += WORD;
      const std::int64_t length = leading.length;
      if (left() < length) {
        return cut(record, subrecordOffset, leading.length, CutPlace::PAYLOAD, length - left() + WORD);
      }
      if (left() < length + WORD) {
        return cut(record, subrecordOffset, leading.length, CutPlace::TRAILING_WORD, length + WORD - left());
      }
      if (length > 0 &&
          !step(skipForward(stream_, length), record, subrecordOffset, leading.length, CutPlace::PAYLOAD)) {
        return false;
      }
      position_ += length;
      record.payloadBytes += length;
      LengthWord trailing;
      if (!step(readLengthWord(stream_, trailing), record, subrecordOffset, leading.length, CutPlace::TRAILING_WORD)) {
        return false;
      }
      const std::uint32_t expected = leading.length | (first ? 0U : CONTINUATION_FLAG);
      const std::uint32_t found = trailing.length | (trailing.continued ? CONTINUATION_FLAG : 0U);
      if (found != expected) {
        if (record.disagreeingTrailingWords == 0) {
          record.firstDisagreementOffset = position_;
          record.expectedTrailingWord = expected;
          record.foundTrailingWord = found;
        }
        ++record.disagreeingTrailingWords;
      }
      position_ += WORD;
      if (!leading.continued) {
        break;
      }
    }
    ++map_.records;
    if (visit_) {
      visit_(record);
    }
    return true;
  }

  // Accepts a step's outcome; otherwise ends the map and returns false. The
  // end of the file where the size promised bytes means the file shrank while
  // being mapped: the record is cut there.
  bool step(const StepOutcome& outcome, const RecordSummary& record, std::int64_t subrecordOffset,
            std::uint32_t claimed, CutPlace place) {
    switch (outcome.kind) {
      case StepOutcome::OK:
        return true;
      case StepOutcome::END_OF_FILE:
        return cut(record, subrecordOffset, claimed, place, 0);
      case StepOutcome::HOST_ERROR:
        map_.end.kind = MapEnd::READ_ERROR;
        map_.end.error = outcome.error;
        return false;
    }
    return false;
  }

  bool cut(const RecordSummary& record, std::int64_t subrecordOffset, std::uint32_t claimed, CutPlace place,
           std::int64_t missing) {
    MapEnd& end = map_.end;
    end.kind = MapEnd::CUT_RECORD;
    end.cutOrdinal = record.ordinal;
    end.cutSubrecord = record.subrecords;
    end.cutSubrecordOffset = subrecordOffset;
    end.claimedBytes = claimed;
    end.cutPlace = place;
    end.missingBytes = missing;
    end.cutPayloadPresent = record.payloadBytes;
    if (place == CutPlace::PAYLOAD) {
      end.cutPayloadPresent += map_.size - (subrecordOffset + WORD);
    } else if (place == CutPlace::TRAILING_WORD) {
      end.cutPayloadPresent += claimed;
    }
    return false;
  }

  std::FILE* stream_;
  const RecordVisitor& visit_;
  RecordMap map_;
  std::int64_t position_ = 0;
};

}  // namespace

RecordMap mapRecords(std::FILE* stream, std::int64_t size, const RecordVisitor& visit) {
  return Mapper(stream, size < 0 ? 0 : size, visit).run();
}

MapFileResult mapRecordFile(const std::filesystem::path& path, const RecordVisitor& visit) {
  MapFileResult result;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    result.status = MapFileResult::CANNOT_OPEN;
    result.error = error.value();
    return result;
  }
  if (!std::filesystem::is_regular_file(status)) {
    result.status = MapFileResult::NOT_A_REGULAR_FILE;
    return result;
  }
  errno = 0;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    result.status = MapFileResult::CANNOT_OPEN;
    result.error = errno != 0 ? errno : EIO;
    return result;
  }
  // The size as the open stream sees it, not as a separate lookup saw it.
  std::int64_t size = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) {
    size = std::ftell(stream);
  }
  if (size < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
    result.status = MapFileResult::CANNOT_OPEN;
    result.error = errno != 0 ? errno : EIO;
    (void)std::fclose(stream);
    return result;
  }
  result.map = mapRecords(stream, size, visit);
  // Nothing was written through the stream, so closing it cannot lose anything.
  (void)std::fclose(stream);
  return result;
}

}  // namespace recfile
