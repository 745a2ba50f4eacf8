/*
 * Gives commands one way to load a file and to name framings and tables. A path the loader cannot
 * take is answered with a message and an empty optional, and the names come from NAMED_FRAMINGS
 * and CO2_TABLES, so an entry added there appears here too.
 */
#include "tools/loading.h"

#include "tables/layout.h"

namespace co2dat {

std::optional<co2dta::LoadResult> loadForCommand(std::string_view command, const std::string& file, std::ostream& err,
                                                 const recfile::Framing& framing) {
  // Only tests the path; load is given the path itself, not the field.
  if (!co2dta::loaderField(file)) {
    err << "co2dat " << command << ": " << file << " ends in a blank, which the utility trims from a file name\n";
    return std::nullopt;
  }
  return co2dta::load(file, framing);
}

CLI::Option* addFramingOption(CLI::App& command, const std::string& flags, std::string& name, const std::string& help,
                              bool allowAuto) {
  std::vector<std::string> names;
  if (allowAuto) {
    names.emplace_back(recfile::AUTO_FRAMING_NAME);
  }
  for (const recfile::NamedFraming& named : recfile::NAMED_FRAMINGS) {
    names.emplace_back(named.name);
  }
  // name must hold its default before this call, since its value at that moment goes into the help
  // text.
  return command.add_option(flags, name, help + " (default " + name + ")")->check(CLI::IsMember(names));
}

std::string tableNamesHint() {
  std::string names;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    names += (names.empty() ? "one of " : ", ") + std::string(table.name());
  }
  return names + ", or a group: TabA to TabE";
}

}  // namespace co2dat
