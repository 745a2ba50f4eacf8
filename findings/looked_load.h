// A file loaded for a command that records what it read: one look at the file
// (its kind, whether it is a record file at all, its framing for auto, its
// size and, when asked for, SHA-256, all from the one descriptor the look
// opened), then the
// utility's own load by name, which opens and reads the file as it always
// does. The digest is of the bytes the look read; the load is refused unless
// the file it opened is the one looked at.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "co2dta/export.h"
#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "findings/framing_resolution.h"
#include "recfile/input_file.h"
#include "recfile/sha256.h"

namespace co2dta::findings {

struct CO2DTA_API LookedLoad {
  recfile::Framing framing;
  std::optional<FramingDecision> decision;  // when the framing was auto's
  recfile::FileDigest digest;               // of the bytes the look read; its sha256 empty when not digested
  recfile::RecordMap map;                   // in framing, when a visitor was given
  LoadResult load;                          // the utility's, failed or not
  // The file as the look opened it, still open, for a caller that reads more of what was looked at.
  std::shared_ptr<recfile::InputFile> input;
};

using LookedLoadResult = Result<LookedLoad>;

// The file looked at and loaded in the framing, or auto's (nothing for
// framing). Refused, with a message of one sentence and no prefix, for a file
// that is not a regular file or cannot be opened, that is something other
// than a record file, whose framing auto cannot tell, that cannot be read
// whole, or that is not the same file (device, inode, size, modification
// time) when the load has opened it as when it was looked at.
// When visit is given, the look also maps the file in the framing taken,
// telling it each whole record. betweenLookAndLoad, when given, runs after the
// look and before the load. Without digested the look leaves the SHA-256 out
// and reads no more than the map needs: when the records after those the
// utility reads all lie whole to the file's end, visit is told only the
// utility's and the rest are counted a block at a time. known, when given, is
// asked first, with the file as the look opened it (its stream's position
// left to the look) and the framing taken: a map it gives is taken as the
// file's, visit told nothing.
// A file's record map known without its walk.
using KnownMap = std::function<std::optional<recfile::RecordMap>(recfile::InputFile&, const recfile::Framing&)>;

CO2DTA_API LookedLoadResult lookAndLoad(const std::filesystem::path& file,
                                        const std::optional<recfile::Framing>& framing, std::string_view option,
                                        const recfile::RecordVisitor& visit = {},
                                        const std::function<void()>& betweenLookAndLoad = {}, bool digested = true,
                                        const KnownMap& known = {});

}  // namespace co2dta::findings
