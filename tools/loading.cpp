#include "tools/loading.h"

#include "tables/layout.h"

namespace co2dat {

std::optional<co2dta::LoadResult> loadForCommand(std::string_view command, const std::string& file, std::ostream& err) {
  if (!co2dta::loaderField(file)) {
    err << "co2dat " << command << ": " << file << " ends in a blank, which the utility trims from a file name\n";
    return std::nullopt;
  }
  return co2dta::load(file);
}

std::string tableNamesHint() {
  std::string names;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    names += (names.empty() ? "one of " : ", ") + std::string(table.name());
  }
  return names + ", or a group: TabA to TabE";
}

}  // namespace co2dat
