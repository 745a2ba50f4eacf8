// co2dat records: the record map of any record file, in any framing.
#pragma once

#include <filesystem>
#include <ostream>

#include "co2dta/recfile/framing.h"

namespace co2tool {

enum class RecordsFormat { TEXT, JSON };

// Writes the record map of the file in the framing on out, one record at a
// time; messages on err. The table shows a run of more than three empty
// records (no payload, as a file of zeros holds) as its first and last line
// with a line of * between, unless `all`; JSON lists every record. A framing
// found from the file (framingFound) is named after the map. Returns 0 when
// mapped (whatever the file holds), 1 when a read failed, 2 when the file
// cannot be opened or is not a regular file.
int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err,
                const co2dta::recfile::Framing& framing = co2dta::recfile::NATIVE_FRAMING, bool framingFound = false,
                bool all = false);

}  // namespace co2tool
