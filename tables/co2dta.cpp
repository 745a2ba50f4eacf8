/*
 * Keeps one process-wide table set and hands out references to it.
 */
#include "co2dta/tables/co2dta.h"

namespace co2dta {
namespace {

Co2TableSet storage;

}  // namespace

Co2TableSet& tableSet() { return storage; }

}  // namespace co2dta
