// co2dat records: the record map of any record file of this framing.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "recfile/record_map.h"

namespace co2dat {

enum class RecordsFormat { TEXT, JSON };

// Writes the record map of the file on out, one record at a time; messages on
// err. Returns 0 when mapped (whatever the file holds), 1 when a read failed,
// 2 when the file cannot be opened or is not a regular file.
int listRecords(const std::filesystem::path& path, RecordsFormat format, std::ostream& out, std::ostream& err);

// What follows the last whole record, in plain words.
std::string describeEnd(const recfile::RecordMap& map);

// Where and how the record the file ends inside is cut, in plain words.
std::string describeCut(const recfile::RecordMap& map);

// A 32-bit word as 0x and eight hex digits.
std::string wordText(std::uint32_t word);

}  // namespace co2dat
