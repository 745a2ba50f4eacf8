/*
 * Joins a unit number to the inline read rule: tryReadRecord finds the unit's stream and returns
 * the rule's code, and readRecord hands a nonzero code to raiseIoError.
 */
#include "recfile/record_reader.h"

#include <cerrno>
#include <cstddef>

#include "recfile/read_rule.h"

namespace co2dta::recfile {

std::int32_t tryReadRecord(UnitContext& context, std::int32_t unit, std::span<float> destination) {
  context.statement.begin(READ_STATEMENT, unit);
  UnitConnection* connection = context.units.find(unit);
  if (connection == nullptr || connection->stream == nullptr) {
    return EBADF;
  }
  // Advanced before the read, so a read that fails is counted too.
  ++connection->nextRecord;
  StreamSource source(connection->stream);
  return readByRule(source, NATIVE_FRAMING, std::as_writable_bytes(destination)).code;
}

void readRecord(UnitContext& context, std::int32_t unit, std::span<float> destination) {
  if (const std::int32_t code = tryReadRecord(context, unit, destination)) {
    raiseIoError(context, code);
  }
}

}  // namespace co2dta::recfile
