// convert's passes over a whole file, made a block at a time: records are
// found in a large buffer, their words and values turned to the target
// framing in place, and the buffer written as it is; the read-back walks the
// input and the output side by side in the same blocks. Each pass takes the
// records it can take whole and stops at the first it cannot (trailing words
// that disagree, a record longer than a block, sub-records the target would
// join or split, a file that ends inside a record, a failed read), leaving the
// file to the record-by-record copy and comparison, which say exactly what
// they find. What one of these passes does is what those do, byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_writer.h"
#include "convert/block_file.h"

namespace co2dta::findings {

// A run of zero payload bytes at least this long goes to the sink on its own,
// for a sink that leaves holes to see it whole.
inline constexpr std::size_t HOLE_BYTES = std::size_t{1} << 16U;

// Told how far into the input a pass has come.
using ProgressCall = std::function<void(std::int64_t)>;

struct BlockCopy {
  bool whole = false;  // every record was copied; else the sink holds a part and the copy starts again by record
  std::int64_t records = 0;
  std::int64_t payloadBytes = 0;
};

// Whether the block passes can take a file of the one framing to the other:
// both with length words, of one width.
bool copiesInBlocks(const recfile::Framing& from, const recfile::Framing& to);

// Copies the records of the input, read in from, to the sink in to; fails as the sink fails.
Result<BlockCopy> copyInBlocks(const std::filesystem::path& input, const recfile::Framing& from,
                               const recfile::Framing& to, recfile::ByteSink& sink, const ProgressCall& progress);

// Told each block a copy reads on, before any of its bytes are turned: the
// bytes held, the first of them at offset start of the file.
using BlockWatch = std::function<void(std::span<const std::byte> held, std::int64_t start)>;

// The same copy of a file whose first block the caller has read, the watch
// told each block read after it.
Result<BlockCopy> copyInBlocks(BlockFile& file, const recfile::Framing& from, const recfile::Framing& to,
                               recfile::ByteSink& sink, const ProgressCall& progress, const BlockWatch& watch);

// Whether the output, read in to, holds the input's records (read in from)
// with the same values; false too when the blocks cannot tell.
bool readsBackInBlocks(const std::filesystem::path& input, const recfile::Framing& from,
                       const std::filesystem::path& output, const recfile::Framing& to, const ProgressCall& progress);

}  // namespace co2dta::findings
