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
#include <variant>
#include <vector>

#include "co2dta/diag/fatal.h"
#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/recfile/record_writer.h"
#include "co2dta/recfile/replacing_file.h"
#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"

namespace co2dta {

// Why a call of the library failed: for a load, the failing statement as
// le_escreve_co2 reports it; for what is refused before any statement (a
// name the loader cannot open as given, a target a write may not replace)
// or fails outside the statements (a write), no statement but a message.
class CO2DTA_API LoadFailure {
 public:
  // Keeps a copy of everything the failure's report says; path is the file the load was given.
  LoadFailure(const diag::IoFailure& failure, std::filesystem::path path);
  // A failure that is no statement's: the platform's error number that says
  // why, the file, and the message that is its whole report.
  LoadFailure(std::int32_t code, std::filesystem::path path, std::string message);

  std::int32_t code = 0;       // below 200 the platform's error number, else the layer's own code
  std::string statement;       // OPEN, REWIND, unformatted read, CLOSE; empty when no statement failed
  std::int32_t unit = 0;       // 100
  std::int64_t record = 0;     // the record the report names; 0 when the unit is not connected
  std::int32_t line = 0;       // the loader's source line of the statement
  std::filesystem::path path;  // the file the call was given
  std::string message;         // for a failure that is no statement's: what failed and why; else empty

  // The report exactly as le_escreve_co2 writes it to standard error for this
  // failure; for one that is no statement's, its message on a line.
  [[nodiscard]] std::string report() const;
  // The report as le_escreve_co2 writes it when the same bytes are its file
  // `asFile` (co2.dat: the file in its working directory).
  [[nodiscard]] std::string report(std::string_view asFile) const;
  // The report's headline, without its newline: the last line before the file
  // line, e.g. FIO-F-217/unformatted read/unit=100/attempt to read past end of
  // file; the message for a failure that is no statement's.
  [[nodiscard]] std::string headline() const;
  // Whether the file could not be connected at all (the OPEN statement failed).
  [[nodiscard]] bool openFailed() const;

 private:
  [[nodiscard]] std::string render(std::optional<std::string_view> asFile) const;

  bool connected_ = false;
  bool formatted_ = false;
  std::int64_t nextRecord_ = 0;
  std::string connectedPath_;
  std::optional<std::string> openFileText_;
  std::string layerText_;
  std::string sourceName_;
};

// What a call of the library gives: its value, or why it failed. Tests true when the value is there.
template <typename Value>
class Result {
 public:
  explicit Result(Value value) : outcome_(std::move(value)) {}
  explicit Result(LoadFailure failure) : outcome_(std::move(failure)) {}

  [[nodiscard]] explicit operator bool() const noexcept { return outcome_.index() == 0; }
  // The value; throws std::bad_variant_access when the call failed.
  [[nodiscard]] const Value& value() const { return std::get<Value>(outcome_); }
  // Why the call failed; throws std::bad_variant_access when it succeeded.
  [[nodiscard]] const LoadFailure& failure() const { return std::get<LoadFailure>(outcome_); }

 private:
  std::variant<Value, LoadFailure> outcome_;
};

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

// The name field the loader is given for the path: the path, with "./" in
// front if it begins with a blank, padded with blanks to the loader's 180
// characters; nothing when it ends in a blank.
CO2DTA_API std::optional<std::string> loaderField(std::string_view path);

// Writes the tables as the 26 records the utility reads: each holds exactly
// the values taken, a matrix with its second index running fastest.
CO2DTA_API void writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink);
// The same records in the framing.
CO2DTA_API void writeRecords(const Co2TableSet& tables, recfile::ByteSink& sink, const recfile::Framing& framing);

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
