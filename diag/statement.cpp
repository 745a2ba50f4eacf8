/*
 * Keeps one process-wide current statement, overwritten in place by the setters and read back
 * through references.
 */
#include "diag/statement.h"

namespace diag {
namespace {

StatementPosition position;
StatementContext context;

}  // namespace

void setStatementPosition(const char* sourceName, std::int32_t sourceNameLength, std::int32_t line) {
  position = {sourceName, sourceNameLength, line};
}

// Clears any earlier open's file text, so noteOpenFileName must come after this.
void beginStatement(std::string_view statementName, std::int32_t unit) { context = {unit, statementName, nullptr, 0}; }

void noteOpenFileName(const char* text, std::int32_t length) {
  context.openFileText = text;
  context.openFileTextLength = length;
}

// A later setStatementPosition changes what this reference shows.
const StatementPosition& statementPosition() { return position; }

const StatementContext& statementContext() { return context; }

}  // namespace diag
