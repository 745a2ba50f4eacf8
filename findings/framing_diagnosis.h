// Whether a file the utility does not read whole is likely in another
// framing, for check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "co2dta/recfile/record_map.h"
#include "findings/framing_finding.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

// Another framing that reads the file, mapped in the utility's framing as
// map, clearly further than the `ours` records the utility's framing reads
// whole, and what converting from it gives; nothing when none does. The file
// is read through the look's descriptor, input.
std::optional<FramingFinding> diagnoseFraming(const std::filesystem::path& path, recfile::InputFile& input,
                                              const recfile::RecordMap& map, std::int64_t ours);

}  // namespace co2dta::findings
