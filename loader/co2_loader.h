// The loader of the CO2 tables: reads the 26 records of co2.dat into the
// tables of co2dta. It never sees an error: a failing statement reports
// itself through diag::raiseIoError and ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tables/co2dta.h"
#include "tables/layout.h"

namespace loader {

inline constexpr std::int32_t CO2_UNIT = 100;
inline constexpr std::size_t NAME_FIELD_LENGTH = 180;
inline constexpr std::string_view CO2_FILE_NAME = "co2.dat";

// The name of the loader's source unit, under which its statements are reported.
inline constexpr std::string_view SOURCE_NAME = "le_escreve_co2";

// The source line reported for each statement of the load; the reads' lines
// belong to the layout of co2.dat.
struct StatementLines {
  static constexpr std::int32_t OPEN = 58;
  static constexpr std::int32_t FIRST_REWIND = 60;
  static constexpr std::int32_t READ_GROUP_A = co2dta::CO2_GROUPS[co2dta::GROUP_A].readLine;
  static constexpr std::int32_t READ_GROUP_B = co2dta::CO2_GROUPS[co2dta::GROUP_B].readLine;
  static constexpr std::int32_t READ_GROUP_C = co2dta::CO2_GROUPS[co2dta::GROUP_C].readLine;
  static constexpr std::int32_t READ_GROUP_D = co2dta::CO2_GROUPS[co2dta::GROUP_D].readLine;
  static constexpr std::int32_t READ_GROUP_E = co2dta::CO2_GROUPS[co2dta::GROUP_E].readLine;
  static constexpr std::int32_t LAST_REWIND = 106;
  static constexpr std::int32_t CLOSE = 154;
};

class Co2Loader {
 public:
  // Loads co2.dat of the working directory, named by a 180-character blank-padded field.
  static void run();
  // Loads the file named by the field, blanks at either end not being part of the name.
  // The field must stay valid while the load runs.
  static void run(std::string_view nameField);
  // Loads the file named by the field into the given tables instead of those of co2dta.
  static void run(std::string_view nameField, co2dta::Co2TableSet& tables);
};

}  // namespace loader
