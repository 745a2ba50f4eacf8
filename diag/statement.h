// The process-wide context of the input/output statement under way: where it
// stands in the caller's source and what it is. A failing statement's report
// is written from it.
#pragma once

#include <cstdint>
#include <string_view>

namespace diag {

struct StatementPosition {
  const char* sourceName = nullptr;  // the caller's constant storage, not a copy
  std::int32_t sourceNameLength = 0;
  std::int32_t line = 0;
};

struct StatementContext {
  std::int32_t unit = 0;
  std::string_view statementName;
  // The file text handed to an open, exactly as passed; null for other statements.
  const char* openFileText = nullptr;
  std::int32_t openFileTextLength = 0;
};

// Stores the position of the next statement; the source name is referred to, not copied.
void setStatementPosition(const char* sourceName, std::int32_t sourceNameLength, std::int32_t line);

// Starts a statement: records its name and unit and forgets any open file text.
void beginStatement(std::string_view statementName, std::int32_t unit);

// Records the file text of an open, unchanged and at its full length.
void noteOpenFileName(const char* text, std::int32_t length);

const StatementPosition& statementPosition();
const StatementContext& statementContext();

}  // namespace diag
