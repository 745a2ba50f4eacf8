// Sequential reading of unformatted records from a connected unit.
#pragma once

#include <cstdint>
#include <span>

namespace recfile {

// Reads the unit's next record: its first destination.size() values go into
// destination, and the unit is left at the start of the following record,
// however long this one is. A failure is reported through diag::raiseIoError
// and does not return.
void readRecord(std::int32_t unit, std::span<float> destination);

}  // namespace recfile
