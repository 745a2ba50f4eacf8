// co2dat records: the record map of any record file of this framing.
#pragma once

#include <filesystem>
#include <ostream>

namespace co2dat {

enum class RecordsFormat { TEXT, JSON };

// Writes the record map of the file on out, one record at a time; messages on
// err. Returns 0 when mapped (whatever the file holds), 1 when a read failed,
// 2 when the file cannot be opened or is not a regular file.
int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err);

}  // namespace co2dat
