// The record map of a big file, its first records read as mapRecordFile
// reads them and the rest counted a block at a time. It answers only for a
// file whose later records all lie whole, their trailing words agreeing, up
// to its very end; of any other, mapRecordFile says what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

// The map of the file, visit given its first `visited` records as
// mapRecordFile gives them; nothing when the blocks cannot tell the rest
// (visit may then have seen some records).
std::optional<recfile::RecordMap> mapInBlocks(const std::filesystem::path& path, const recfile::Framing& framing,
                                              std::int64_t visited, const recfile::RecordVisitor& visit);
// The same of a file open already, read from its stream's position, which is taken as offset 0.
std::optional<recfile::RecordMap> mapInBlocks(recfile::InputFile& input, const recfile::Framing& framing,
                                              std::int64_t visited, const recfile::RecordVisitor& visit);

}  // namespace co2dta::findings
