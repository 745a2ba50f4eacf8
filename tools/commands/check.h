// co2dat check: whether le_escreve_co2 will load a file, and if not why.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "findings/check.h"
#include "recfile/input_file.h"
#include "tools/shared/batch.h"
#include "tools/shared/command.h"

namespace co2tool {

enum class CheckFormat { TEXT, JSON };

// Everything check finds about the file (co2dta::findings::checkFile), as one JSON document:
//   file, kind ("regular file", "FIFO (named pipe)", ...), status (0 will
//   load, 1 will not, 2 cannot be looked at), loads (true, false; null for
//   status 2), predicted (true when the verdict is foretold without running
//   the loader, as for a FIFO), verdict (the sentence), size and records
//   (null when the file was not mapped), failure (null, or statement, code,
//   record, table, offset, headline and cause of the failing statement),
//   report (the utility's report with the file as its co2.dat, or null),
//   framing (another framing the file likely has, or null), warnings (what
//   the utility passes over silently, and what makes the answer less sure),
//   error (for status 2: why the file cannot be looked at).
// Runs the utility's loader on the file in-process; never modifies the file,
// and never opens a FIFO.
nlohmann::ordered_json checkDocument(const std::filesystem::path& path);
// The same of a file already looked at through input, with the utility's load of it.
nlohmann::ordered_json checkDocument(const std::filesystem::path& path, co2dta::recfile::InputFile& input,
                                     const co2dta::LoadResult& load);

// Says on out whether the utility will load the file, which record fails and
// why, the report the utility will print, what it passes over silently and,
// for another framing, its likely cause; in plain words or as checkDocument's
// JSON. Messages on err. Returns 0 when the utility will load it, 1 when it
// will not, 2 when the file cannot be looked at.
int checkFile(const std::filesystem::path& path, std::ostream& out, std::ostream& err,
              CheckFormat format = CheckFormat::TEXT);

// The findings' document (co2dta::findings::checkDocument) as JSON.
nlohmann::ordered_json checkJson(const co2dta::findings::CheckFindings& found);

// What check prints of the findings in plain words on out; for a file that
// cannot be looked at, one line on err.
void writeCheckText(const co2dta::findings::CheckFindings& found, std::ostream& out, std::ostream& err);

// check of many files (each FILE, and every file below each DIR in sorted
// order), in the batch's format with one summary last: "N files: K load,
// M do not load, E cannot be read". Returns 2 when any cannot be read, else
// 1 when any does not load, else 0 (check_tree.cpp). A signal ends the
// process as diffTrees says, unless endOnSignal is false; each file's path,
// byte for byte, goes to paths when given.
int checkMany(const std::vector<std::string>& files, const BatchOptions& options, CommandRun& run,
              bool endOnSignal = true, std::vector<std::string>* paths = nullptr);

// check --manifest: the directory against co2dat manifest's listing, as
// sha256sum -c does (manifest.cpp).
int verifyManifest(const std::string& manifest, const std::string& directory, const BatchOptions& options,
                   CommandRun& run);

}  // namespace co2tool
