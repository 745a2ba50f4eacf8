// convert's record-by-record passes, for every file the block passes do not
// take whole: the copy of every record of a file from one framing into
// another (sub-records kept where the target has them, joined where it has
// none, split where its words state less), and the read-back that compares
// the copy with the input value by value. Both say what stops them as plain
// values; the tool words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/recfile/record_writer.h"
#include "convert/block_convert.h"

namespace co2dta::findings {

// What stopped a copy.
struct CopyProblem {
  enum Kind {
    NONE,
    CANNOT_OPEN,        // error: the input could not be opened
    CANNOT_READ_AS,     // map: the input ends in a way no whole record does
    DISAGREEING_WORDS,  // record: a trailing word is not what its leading word makes it
    NOT_WHOLE_VALUES,   // record: its payload is no whole number of values, and their bytes are to be swapped
    TOO_MANY_FOR_RAW,   // record: one past the tables, and the target is raw values
    NOT_THE_TABLES,     // record: its payload is not the values the utility takes, and the target is raw values
    TOO_FEW_FOR_RAW,    // records: fewer records than the tables, and the target is raw values
    TOO_LONG,           // record: longer than the target's length words state
    CANNOT_WRITE,       // record: the writer cannot mark it; detail says why
    READ_FAILED,        // error: a read of the input failed
    CHANGED,            // the input changed while it was read
  };
  Kind kind = NONE;
  recfile::RecordSummary record;
  recfile::RecordMap map;
  std::int64_t records = 0;
  int error = 0;
  std::string detail;
};

struct CopyTally {
  std::int64_t records = 0;
  std::int64_t payloadBytes = 0;
  std::int64_t joinedRecords = 0;    // records of several sub-records written as one
  std::int64_t splitSubrecords = 0;  // sub-records longer than the target's words state, written as several
};

struct CopyResult {
  CopyTally tally;
  CopyProblem problem;  // NONE when every record was copied
};

// Writes every record of the input, read in `from`, with the writer; stops at
// the first that cannot be, and fails as the writer fails.
Result<CopyResult> copyRecordByRecord(const std::filesystem::path& input, const recfile::Framing& from,
                                      recfile::RecordWriter& writer, const ProgressCall& progress);

// The first way a copy does not read back alike.
struct ReadBackDifference {
  enum Kind {
    NONE,
    RECORD_COUNT,        // the output holds outputRecords whole records where the input holds inputRecords
    NOT_FRAMED,          // record: not framed as it should be in the output
    VALUE,               // value (from 1) of record differs
    INPUT_STEP,          // reading the input failed (error) or it changed (error 0)
    OUTPUT_STEP,         // the same, of the output
    MORE_AFTER,          // the output has more after its last record: outputMap
    CANNOT_OPEN_INPUT,   // error: the input could not be opened
    CANNOT_OPEN_OUTPUT,  // error: the output could not be opened
  };
  Kind kind = NONE;
  std::int64_t record = 0;
  std::int64_t value = 0;
  std::int64_t inputRecords = 0;
  std::int64_t outputRecords = 0;
  int error = 0;
  recfile::RecordMap outputMap;
};

// Reads the output back in its framing and compares each of its records with the input's, value by value.
ReadBackDifference compareRecordByRecord(const std::filesystem::path& input, const recfile::Framing& from,
                                         const std::filesystem::path& output, const recfile::Framing& to,
                                         const ProgressCall& progress);

}  // namespace co2dta::findings
