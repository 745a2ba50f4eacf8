// Sequential reading of unformatted records from a connected unit.
#pragma once

#include <cstdint>
#include <span>

#include "recfile/unit_table.h"

namespace co2dta::recfile {

// Reads the unit's next record: its first destination.size() values go into
// destination, and the unit is left at the start of the following record,
// however long this one is. Returns 0 or the code the read fails with.
std::int32_t tryReadRecord(UnitContext& context, std::int32_t unit, std::span<float> destination);

// The utility's read: a failure is reported through diag::raiseIoError and does not return.
void readRecord(UnitContext& context, std::int32_t unit, std::span<float> destination);

}  // namespace co2dta::recfile
