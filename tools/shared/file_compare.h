// How two record files differ apart from the table values, under the tool's names.
#pragma once

#include "findings/byte_compare.h"
#include "findings/file_compare.h"
#include "findings/file_difference.h"

namespace co2tool {

using co2dta::findings::FileShape;

using co2dta::findings::byteDifference;
using co2dta::findings::FileDifference;
using co2dta::findings::shapeDifferences;

using co2dta::findings::ByteComparison;
using co2dta::findings::compareBytes;

}  // namespace co2tool
