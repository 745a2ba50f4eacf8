// The context of the input/output statement under way: where it stands in the
// caller's source and what it is. A failing statement's report is written
// from it. Every load has its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace co2dta::diag {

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

// The statement under way of one load and where it stands in its caller's source.
struct Statement {
  StatementPosition position;
  StatementContext context;

  // Stores the position of the next statement; the source name is referred to, not copied.
  void at(const char* sourceName, std::int32_t sourceNameLength, std::int32_t line) {
    position = {sourceName, sourceNameLength, line};
  }
  void at(std::string_view sourceName, std::int32_t line) {
    at(sourceName.data(), static_cast<std::int32_t>(sourceName.size()), line);
  }
  // Starts a statement: records its name and unit and forgets any open file text.
  void begin(std::string_view statementName, std::int32_t unit) { context = {unit, statementName, nullptr, 0}; }
  // Records the file text of an open, unchanged and at its full length.
  void noteOpenFileName(const char* text, std::int32_t length) {
    context.openFileText = text;
    context.openFileTextLength = length;
  }
};

}  // namespace co2dta::diag
