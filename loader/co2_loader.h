// The loader of the CO2 tables: reads the 26 records of co2.dat into the
// tables of co2dta, in the utility's own load context. It never sees an
// error: a failing statement reports itself through diag::raiseIoError and
// ends the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "co2dta/diag/result.h"
#include "co2dta/tables/co2dta.h"
#include "co2dta/tables/layout.h"

namespace co2dta::loader {

inline constexpr std::int32_t CO2_UNIT = 100;
inline constexpr std::size_t NAME_FIELD_LENGTH = diag::NAME_FIELD_LENGTH;
inline constexpr std::string_view CO2_FILE_NAME = "co2.dat";

// The name of the loader's source unit, under which its statements are reported.
inline constexpr std::string_view SOURCE_NAME = "le_escreve_co2";

// The source lines of the load's statements on the unit other than its reads,
// whose lines belong to the layout of co2.dat.
inline constexpr std::int32_t OPEN_LINE = 58;
inline constexpr std::int32_t FIRST_REWIND_LINE = 60;
inline constexpr std::int32_t LAST_REWIND_LINE = 106;
inline constexpr std::int32_t CLOSE_LINE = 154;

// One statement of a load on CO2_UNIT.
struct LoadStatement {
  enum Kind { OPEN, REWIND, READ, CLOSE };
  Kind kind = OPEN;
  std::int32_t line = 0;  // the loader's source line it is reported at
  int group = -1;         // for READ: the index into co2dta::CO2_GROUPS of the group whose records it reads, in turn
};

// Every statement of a load, in order: the one list that the utility and the
// library's loads walk.
inline constexpr std::array<LoadStatement, 4 + co2dta::CO2_GROUPS.size()> LOAD_STATEMENTS = [] {
  std::array<LoadStatement, 4 + co2dta::CO2_GROUPS.size()> statements{};
  std::size_t s = 0;
  statements[s++] = {LoadStatement::OPEN, OPEN_LINE};
  statements[s++] = {LoadStatement::REWIND, FIRST_REWIND_LINE};
  for (std::size_t g = 0; g < co2dta::CO2_GROUPS.size(); ++g) {
    statements[s++] = {LoadStatement::READ, co2dta::CO2_GROUPS[g].readLine, static_cast<int>(g)};
  }
  statements[s++] = {LoadStatement::REWIND, LAST_REWIND_LINE};
  statements[s++] = {LoadStatement::CLOSE, CLOSE_LINE};
  return statements;
}();

// Takes the statements of a load in order, each by its step: open(line),
// rewind(line), read(group, line) for the reads of a group, close(line). A
// step returns whether the load goes on; the walk returns false at the first
// that does not.
template <typename Steps>
[[gnu::always_inline]] inline bool walkLoad(Steps& steps) {
  for (const LoadStatement& statement : LOAD_STATEMENTS) {
    bool goesOn = false;
    switch (statement.kind) {
      case LoadStatement::OPEN:
        goesOn = steps.open(statement.line);
        break;
      case LoadStatement::REWIND:
        goesOn = steps.rewind(statement.line);
        break;
      case LoadStatement::READ:
        goesOn = steps.read(statement.group, statement.line);
        break;
      case LoadStatement::CLOSE:
        goesOn = steps.close(statement.line);
        break;
    }
    if (!goesOn) {
      return false;
    }
  }
  return true;
}

class Co2Loader {
 public:
  // Loads co2.dat of the working directory, named by a 180-character blank-padded field.
  static void run();
  // Loads the file named by the field, blanks at either end not being part of the name.
  // The field must stay valid while the load runs.
  static void run(std::string_view nameField);
  // Loads the file named by the field into the given tables instead of those of co2dta.
  static void run(std::string_view nameField, co2dta::Co2TableSet& tables);
  // Flushes and closes what is still connected and ends the process with the status.
  [[noreturn]] static void endNormally(int status);
};

}  // namespace co2dta::loader
