/*
 * Dumps or plots the tables of one file. Both commands settle their arguments first, then load
 * through loadOrEnd, then read the values back from the table set that the loader fills and the
 * whole process shares. The order matters: a failed load ends the process, so a bad table name or
 * output path has to be reported before it.
 */
#include "tools/commands.h"

#include <system_error>

#include "loader/co2_loader.h"
#include "tools/load.h"
#include "tools/plot.h"
#include "tools/replacing_file.h"

namespace co2dat {
namespace {

std::string tableNames() {
  std::string names;
  for (const TableInfo& table : tableCatalog()) {
    names += (names.empty() ? "" : ", ") + table.name;
  }
  return names;
}

}  // namespace

// A return of true means the load succeeded, since a failed one does not come back here; only then
// may callers read co2dta::tableSet().
bool loadOrEnd(const std::string& file, std::ostream& err) {
  const std::optional<std::string> field = loaderField(file);
  if (!field) {
    err << "co2dat: " << file << " ends in a blank, which the utility trims from a file name\n";
    return false;
  }
  loader::Co2Loader::run(*field);
  return true;
}

int dumpCommand(const std::string& file, const std::optional<std::string>& table, DumpFormat format, std::ostream& out,
                std::ostream& err) {
  std::vector<const TableInfo*> tables;
  if (table) {
    const auto selected = selectTables(*table);
    if (!selected) {
      err << "co2dat dump: unknown table '" << *table << "' (one of " << tableNames() << ", or TabB to TabE)\n";
      return 2;
    }
    tables = *selected;
  } else {
    // With no name given, the entries are taken in catalogue order, as pointers to the catalogue's
    // own entries.
    for (const TableInfo& info : tableCatalog()) {
      tables.push_back(&info);
    }
  }
  if (!loadOrEnd(file, err)) {
    return 2;
  }
  writeTables(co2dta::tableSet(), tables, format, file, out);
  return 0;
}

int plotCommand(const std::string& file, const std::string& table, const std::filesystem::path& output,
                std::ostream& err) {
  const auto selected = selectTables(table);
  // A name that selects several tables is known but still refused, because one picture shows one
  // table.
  if (!selected || selected->size() != 1) {
    err << "co2dat plot: '" << table << "' is not one table (one of " << tableNames() << ")\n";
    return 2;
  }
  if (sameFile(file, output)) {
    err << "co2dat plot: " << output.string() << " is the file being plotted; refusing to overwrite it\n";
    return 2;
  }
  if (!loadOrEnd(file, err)) {
    return 2;
  }
  const TableInfo& info = *selected->front();
  const std::string svg = plotSvg(info, tableValues(co2dta::tableSet(), info),
                                  info.name + " of " + std::filesystem::path(file).filename().string());
  try {
    ReplacingFile replacing(output);
    if (std::fwrite(svg.data(), 1, svg.size(), replacing.stream()) != svg.size()) {
      throw std::system_error(errno, std::generic_category(), "cannot write " + output.string());
    }
    // Reached only when fwrite took every byte; a short write throws first and ends in status 1.
    replacing.commit();
  } catch (const std::system_error& error) {
    err << "co2dat plot: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace co2dat
