// How two record files differ apart from the table values, as plain facts:
// the records they hold, the records the utility reads (their lengths,
// sub-records and trailing words), the later records whose trailing words
// disagree, what follows their last whole record, and where in A's records a
// byte lies. The tool words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/record_map.h"

namespace co2dta::findings {

// What the record map of a file shows, with the records the utility reads kept.
struct FileShape {
  recfile::RecordMap map;
  std::vector<recfile::RecordSummary> loaded;  // records 1..26, as many as there are
  std::int64_t laterDisagreeing = 0;           // records after the 26th whose trailing words disagree

  // Takes one record of the map as it is walked.
  void take(const recfile::RecordSummary& record);
};

// One way two maps differ.
struct ShapeDifference {
  enum Kind {
    RECORDS,          // the files hold different numbers of whole records
    RECORD_LENGTH,    // a record the utility reads holds different payloads
    RECORD_SPLIT,     // it is in different numbers of sub-records
    RECORD_TRAILING,  // its trailing words agree in one file, not in the other
    LATER_RECORDS,    // different numbers of later records have disagreeing trailing words
    END,              // different things follow the last whole record
    SIZE,             // only the sizes differ
  };
  Kind kind = RECORDS;
  recfile::RecordSummary a;  // for the RECORD_ kinds: the record in each file
  recfile::RecordSummary b;
};

// The differences of the two maps, A's first; sizes are compared only in one framing.
std::vector<ShapeDifference> compareShapes(const FileShape& a, const FileShape& b, bool sameFraming = true);

// Where a byte of a file lies among its records.
struct BytePlace {
  enum Place {
    AFTER_RECORDS,   // after the last whole record
    SPLIT_RECORD,    // in a record of several sub-records
    LENGTH_WORDS,    // in a record's length words
    SURPLUS_VALUES,  // in a record the utility reads, past the values it takes
    PAYLOAD,         // in a record the utility never reads
  };
  Place place = AFTER_RECORDS;
  recfile::RecordSummary holder;  // the record, unless AFTER_RECORDS
};

// Where the byte at the offset lies in the file, whose map the shape is; the
// offset is outside the values the utility takes.
BytePlace placeOfByte(const std::filesystem::path& path, const FileShape& shape, std::int64_t offset);

}  // namespace co2dta::findings
