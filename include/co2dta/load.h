// Loading and writing co2.dat files from any program, in-process: the tables
// come back as a value and a failure as data, and the process never ends.
//
//   co2dta::LoadResult result = co2dta::load("co2.dat");
//   if (result) use(result.tables().TabC[3](12, 7));
//   else std::fputs(result.failure().report().c_str(), stderr);
//
// A load runs the utility's own loader, with the same steps, reads and
// report as le_escreve_co2, but in a context of its own (its units, its
// statement under way, its staging) and publishing into tables of its own:
// the process-wide tables of co2dta (co2dta::tableSet()) are never touched.
// Loads share nothing, so any number run at once, from any threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/diag/fatal.h"
#include "co2dta/diag/result.h"
#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/recfile/record_writer.h"
#include "co2dta/recfile/replacing_file.h"
#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"

namespace co2dta {

// The library's one failure type, under the name the programs that load give it.
using LoadFailure = Failure;

// A file loaded, or why not.
class LoadResult : public Result<Co2TableSet> {
 public:
  using Result::Result;
  // The loaded tables; throws std::bad_variant_access when the load failed.
  [[nodiscard]] const Co2TableSet& tables() const { return value(); }
};

// What a write that succeeded gives: the file, in its place.
struct Written {};
using WriteResult = Result<Written>;

// Loads the file as le_escreve_co2 loads co2.dat. Never ends the process and
// never modifies the file. A name that ends in a blank, which the loader
// would trim and so open another file, is refused: EINVAL, no statement.
CO2DTA_API LoadResult load(const std::filesystem::path& file);

// Loads the file, framed the given way, as le_escreve_co2 loads the same
// records converted to its own framing: the first 26 records read in the
// framing under the utility's rules (the file ending before a record or inside
// the values taken fails with 217, a record holding fewer values than taken
// with 219, surplus values and later records passed over), big-endian values
// byte-swapped to the machine's own, bit for bit. A failure is the one the
// utility reports for the converted file: its code, statement, record and
// line. With the native framing this is load(file). A raw framing's values
// are split into the records by the content layout (CO2_RECORD_BYTES).
CO2DTA_API LoadResult load(const std::filesystem::path& file, const recfile::Framing& framing);

// Writes the tables as the 26 records the utility reads: each holds exactly
// the values taken, a matrix with its second index running fastest. Fails as
// the sink fails.
[[nodiscard]] CO2DTA_API Result<Done> writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink);
// The same records in the framing.
[[nodiscard]] CO2DTA_API Result<Done> writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink,
                                                   const recfile::Framing& framing);

// Makes the file from the tables through recfile::ReplacingFile: it appears
// only when complete and an existing file is replaced whole or not at all;
// what is never replaced, and what only with force, is as ReplacingFile says.
// A failure, a refused target included, has no statement and a message
// naming what failed, and its code says why (EISDIR for a directory, EINVAL
// for another file that is never replaced, EACCES write-protected, EMLINK
// other hard links, ENOENT a dangling link, else the platform's error number).
[[nodiscard]] CO2DTA_API WriteResult write(const Co2TableSet& tables, const std::filesystem::path& file,
                                           const recfile::ReplaceOptions& options = {});

}  // namespace co2dta
