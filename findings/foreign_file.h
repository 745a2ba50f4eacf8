// A file handed over that is not a record file, named for what it is with
// the command that reads it, in the words every command and binding uses, so
// that none answers in lengths of records for a NetCDF or compressed file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "co2dta/export.h"
#include "co2dta/recfile/content_kind.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

struct ForeignFile {
  recfile::ContentKind kind = recfile::ContentKind::RECORDS;
  // What it is and what reads it, without a prefix or a newline: "x.nc is a
  // NetCDF file (classic format), not a record file; run co2dat write x.nc -o
  // co2.dat to make the record file of its tables".
  std::string text;
  std::string what;     // "x.nc is a NetCDF file (classic format), not a record file"
  std::string command;  // "co2dat write x.nc -o co2.dat", as one line to copy
  std::string purpose;  // "make the record file of its tables"
};

// The kind as the JSON forms name it: "netcdf-classic", "netcdf-4", "table-text", "gzip", ...
CO2DTA_API std::string_view contentKindName(recfile::ContentKind kind);

// The file named for its kind, which is not RECORDS.
CO2DTA_API ForeignFile foreignFile(const std::filesystem::path& path, recfile::ContentKind kind);

// What the regular file looked at holds when it is not a record file;
// nothing for a record file, or one that is not open.
CO2DTA_API std::optional<ForeignFile> foreignFile(const std::filesystem::path& path, const recfile::InputFile& input);

// The same for a file not looked at yet.
CO2DTA_API std::optional<ForeignFile> foreignFile(const std::filesystem::path& path);

}  // namespace co2dta::findings
