#include "recfile/record_reader.h"

#include <cerrno>
#include <cstddef>

#include "diag/fatal.h"
#include "diag/statement.h"
#include "recfile/read_rule.h"
#include "recfile/unit_table.h"

namespace recfile {

void readRecord(std::int32_t unit, std::span<float> destination) {
  diag::beginStatement(READ_STATEMENT, unit);
  UnitConnection* connection = findUnit(unit);
  if (connection == nullptr || connection->stream == nullptr) {
    diag::raiseIoError(EBADF);
  }
  ++connection->nextRecord;
  StreamSource source(connection->stream);
  if (const RecordOutcome outcome = readByRule(source, NATIVE_FRAMING, std::as_writable_bytes(destination));
      !outcome.ok()) {
    diag::raiseIoError(outcome.code);
  }
}

}  // namespace recfile
