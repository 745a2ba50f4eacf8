// The framings of a file read side by side in one pass, for convert --from
// auto: every framing with length words walks the blocks the copy reads, as
// they are read, and drops out at the first place it cannot read; those that
// reach the end say how many records, sub-records and payload bytes they read.
// What they find goes to resolveFraming, which decides as it does when it
// reads the file once for each framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/recfile/record_writer.h"
#include "convert/block_convert.h"
#include "findings/framing_resolution.h"

namespace co2dta::findings {

// How each framing with length words of recfile::ALL_FRAMINGS reads a file shown in blocks.
class FramingWalks {
 public:
  explicit FramingWalks(std::int64_t size);

  // Walks every framing on through the bytes held, the first at offset start
  // of the file: a block of it, which begins no later than the first byte a
  // walk still reading wants.
  void see(std::span<const std::byte> held, std::int64_t start);

  // Leaves the framing, and those of its width and byte order still
  // reading, to a copy made in it: they are not walked until told how it ended.
  void follow(const recfile::Framing& framing);
  // The copy made in the framing followed has ended: when it is whole its
  // framing reads the file whole, and so do the others followed when every
  // record was a single sub-record (whose length word every convention of
  // the width reads alike), which the file's size less the payload tells.
  // What it cannot tell is left for walkAgain.
  void copied(const BlockCopy& copy);

  // Whether a framing shown the file so far reads on.
  [[nodiscard]] bool reading() const;
  // The offset of the first byte a walk still reading wants; the file's size when none is.
  [[nodiscard]] std::int64_t wanted() const;
  // Makes the walks a copy could not settle begin again at the file's start,
  // to be shown it from there; whether there were any.
  bool walkAgain();

  // Whether every framing has read the file whole or stopped.
  [[nodiscard]] bool settled() const;
  // The framing a copy is best begun in: of those of words of wordBytes
  // still reading, the one that has read the most records, the first of
  // recfile::ALL_FRAMINGS on a tie; nothing when none is reading.
  [[nodiscard]] std::optional<recfile::Framing> likeliest(int wordBytes) const;
  // Once settled, the trial of each framing with length words, in the order
  // of recfile::ALL_FRAMINGS: its counts when it reads the file whole, else
  // only that it does not.
  [[nodiscard]] std::vector<recfile::FramingTrial> trials() const;

 private:
  // One framing's walk: the word it wants next, and what it has read.
  struct Walk {
    enum State { READING, FITS, STOPPED, LOST, FOLLOWED };
    recfile::Framing framing;
    State state = READING;
    std::int64_t at = 0;  // the offset of the word it wants
    bool trailing = false;
    bool first = true;  // the sub-record is its record's first
    std::uint64_t length = 0;
    bool continued = false;
    std::int64_t recordSubrecords = 0;
    std::int64_t recordPayload = 0;
    std::int64_t records = 0;
    std::int64_t subrecords = 0;
    std::int64_t payloadBytes = 0;
    std::array<std::byte, 8> carry{};  // the wanted word's bytes that ended a block
    std::size_t carried = 0;
  };

  // Reads the walk's next record, as far as the bytes held go; whether it moved.
  bool stepRecord(Walk& walk, std::span<const std::byte> held, std::int64_t start) const;
  // Moves the walks of one width and byte order that stand at the same record together over the plain
  // records that follow; whether they moved.
  bool passPlain(int wordBytes, recfile::ByteOrder order, std::span<const std::byte> held, std::int64_t start);

  std::int64_t size_;
  std::vector<Walk> walks_;
  recfile::Framing followed_;
};

// What one pass of convert --from auto made.
struct DetectingCopy {
  recfile::Framing framing;  // the framing the copy was made in
  BlockCopy copy;            // whole only when every record was copied in it
  // The framing the file is in, as resolveFraming decides it; nothing when
  // the pass could not read the file to its end.
  std::optional<FramingResult> resolved;
};

// Copies the records of the input to the sink in `to`, a block at a time, in
// the framing its first block makes likeliest, while every framing walks the
// same blocks; then decides the framing from what they found, reading on to
// the end for them if the copy stops. The copy is the file's only when it is
// whole and the decision names the framing it was made in. option is the
// option that names a framing, for the words of a refusal. Fails, at once, as
// the sink fails.
Result<DetectingCopy> copyDetectingFraming(const std::filesystem::path& input, const recfile::Framing& to,
                                           recfile::ByteSink& sink, const ProgressCall& progress,
                                           std::string_view option);

}  // namespace co2dta::findings
