// Whether a file's records hold 64-bit values where the utility takes 32-bit
// ones: it loads such a file, taking the halves of doubles as its values, and
// nothing in the framing says so. Each record of the tables exactly twice the
// bytes the utility takes, all of it ordinary numbers read as 64-bit floats
// (co2dta/recfile/plausible.h), is what says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "co2dta/export.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/plausible.h"
#include "co2dta/recfile/record_map.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

struct WideValues {
  bool wide = false;              // the values look like 64-bit floats
  recfile::ValueTally asDoubles;  // the records of the tables read as 64-bit floats, when each is twice its size
  // Empty unless wide: what it looks like, in words that begin "the values
  // look like 64-bit floats: ...", without a full stop;
  std::string what;
  // that in sentences, with what the utility takes and the command that
  // writes the 32-bit file on a line of its own after two blanks;
  std::string text;
  std::string command;  // and the command: co2dat convert ... --narrow
};

// Reads the 26 records of the tables of the regular file in the framing.
CO2DTA_API WideValues lookForWideValues(const std::filesystem::path& path,
                                        const recfile::Framing& framing = recfile::NATIVE_FRAMING);
// The same of the file as the look at it opened it.
CO2DTA_API WideValues lookForWideValues(const std::filesystem::path& path, recfile::InputFile& input,
                                        const recfile::Framing& framing = recfile::NATIVE_FRAMING);

}  // namespace co2dta::findings

namespace co2dta::findings {

// What narrowing a file of 64-bit values to 32-bit ones did, or what stopped it.
struct Narrowing {
  enum Problem {
    NONE,
    CANNOT_READ_AS,  // map: the input does not read whole in its framing
    NOT_DOUBLES,     // record: its payload is no whole number of 64-bit values
    OUT_OF_RANGE,    // record, value (from 1), wideValue: beyond the range of 32-bit floats
    CHANGED,         // the file changed while it was read
    STOPPED,         // the visitor said no more
  };
  Problem problem = NONE;
  recfile::RecordSummary record;
  recfile::RecordMap map;
  std::int64_t value = 0;
  double wideValue = 0;
  std::int64_t records = 0;
  std::int64_t values = 0;
  std::int64_t changed = 0;     // values that rounding changed, those beyond range among them
  std::int64_t overflowed = 0;  // values beyond the range of 32-bit floats, made ±inf
};

// Takes each record's values as 32-bit floats; false stops the narrowing.
using NarrowedRecord = std::function<bool(const recfile::RecordSummary&, std::span<const float>)>;

// Reads every record of the input in the framing as 64-bit floats of its byte
// order and hands each record's values rounded to the nearest 32-bit float to
// visit. A finite value beyond their range stops it, unless allowOverflow, when
// it becomes an infinity of its sign. Fails with the platform's error when the
// input cannot be opened ("cannot open IN") or read ("reading IN failed").
CO2DTA_API Result<Narrowing> narrowRecords(const std::filesystem::path& input, const recfile::Framing& framing,
                                           bool allowOverflow, const NarrowedRecord& visit);

// Whether the output, read in its framing, holds exactly the input narrowed,
// record by record and bit for bit; the first record that differs, or 0 when
// alike, or -1 when the output has more records or anything after them.
// Fails as narrowRecords does, and when the output cannot be opened
// ("cannot open OUT").
CO2DTA_API Result<std::int64_t> narrowedDifference(const std::filesystem::path& input, const recfile::Framing& from,
                                                   bool allowOverflow, const std::filesystem::path& output,
                                                   const recfile::Framing& to);

}  // namespace co2dta::findings
