// The loader of the CO2 tables: reads the 26 records of co2.dat into the
// tables of co2dta. It never sees an error: a failing statement reports
// itself through diag::raiseIoError and ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace loader {

inline constexpr std::int32_t CO2_UNIT = 100;
inline constexpr std::size_t NAME_FIELD_LENGTH = 180;
inline constexpr std::string_view CO2_FILE_NAME = "co2.dat";

// The name of the loader's source unit, under which its statements are reported.
inline constexpr std::string_view SOURCE_NAME = "le_escreve_co2";

// The source line reported for each statement of the load.
struct StatementLines {
  static constexpr std::int32_t OPEN = 58;
  static constexpr std::int32_t FIRST_REWIND = 60;
  static constexpr std::int32_t READ_GROUP_A = 71;
  static constexpr std::int32_t READ_GROUP_B = 77;
  static constexpr std::int32_t READ_GROUP_C = 83;
  static constexpr std::int32_t READ_GROUP_D = 99;
  static constexpr std::int32_t READ_GROUP_E = 103;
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
};

}  // namespace loader
