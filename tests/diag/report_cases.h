// The fatal reports of the utility's runs, byte for byte: one table of cases,
// each a co2.dat (or what stands in its place), a LANG, perhaps a fault of
// the platform's calls, and the exact bytes the report must be.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"

namespace diagtest {

struct ReportCase {
  std::string name;
  testsupport::Standing kind = testsupport::Standing::FILE;  // what stands at co2.dat
  std::vector<std::byte> bytes;                              // for a FILE
  std::optional<std::string> lang;                           // none: LANG unset
  std::optional<std::string> fault;                          // as CO2DTA_FAULT takes it; none: plain streams
  std::string report;
};

// Every case of the table.
std::vector<ReportCase> reportCases();

// Puts co2.dat of the case into the directory.
void prepareCo2(const ReportCase& c, const std::filesystem::path& directory);

}  // namespace diagtest
