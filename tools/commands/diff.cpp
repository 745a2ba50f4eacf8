// co2dat diff: whether two table files are the same, and where and by how
// much they differ: apart from the values first, then table by table.
#include "tools/commands/diff.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "inspect/table_compare.h"
#include "loader/load.h"
#include "recfile/framing.h"
#include "tools/commands/commands.h"
#include "tools/render/table_text.h"
#include "tools/shared/command.h"
#include "tools/shared/compare_rules.h"
#include "tools/shared/file_compare.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// diff's options with the arguments git adds when it runs diff as its external diff driver.
struct DiffCommandOptions {
  DiffOptions diff;
  // OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE, after PATH and OLD-FILE as A
  // and B; for a renamed file, NEW-PATH and git's description of the rename.
  std::vector<std::string> git;
};

// What git passes for the side of a file that is added or deleted.
constexpr std::string_view ABSENT_FILE = "/dev/null";

// Loads one of the files compared; every load of diff goes through here.
co2dta::LoadResult loadCompared(const std::string& file, const co2dta::recfile::Framing& framing) {
  return co2dta::load(file, framing);
}

// Maps the records of one of the files compared; every map of diff goes through here.
ShapeResult mapCompared(const std::string& file, const co2dta::recfile::Framing& framing) {
  return mapShape(file, framing);
}

// One of the two files, as far as it was read.
struct Side {
  std::string label;  // A or B
  std::string file;
  std::string shownAs;  // the name the report gives the file
  co2dta::recfile::Framing framing;
  FileShape shape;
  std::optional<co2dta::LoadResult> load;

  [[nodiscard]] bool loaded() const { return load && *load; }
};

// Everything the comparison found, in the order it is reported.
struct DiffReport {
  std::vector<FileDifference> fileDifferences;  // apart from the values, load failures included
  ResolvedRules rules;
  std::optional<co2dta::inspect::SetComparison> tables;  // when both files load
  std::optional<bool> sameBytes;                         // when the bytes were compared
  bool differs = false;
};

std::string numberText(double value, int digits) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Maps and loads one file in its framing; nothing, with a message on err, when it cannot be opened or read.
std::optional<Side> readSideIn(std::string label, const std::string& file, const std::string& shownAs,
                               const co2dta::recfile::Framing& framing, std::ostream& err) {
  ShapeResult mapped = mapCompared(file, framing);
  switch (mapped.status) {
    case co2dta::recfile::MapFileResult::CANNOT_OPEN:
      err << "co2dat diff: cannot open " << file << ": " << std::strerror(mapped.error) << '\n';
      return std::nullopt;
    case co2dta::recfile::MapFileResult::NOT_A_REGULAR_FILE:
      err << "co2dat diff: " << file << " is not a regular file\n";
      return std::nullopt;
    case co2dta::recfile::MapFileResult::MAPPED:
      break;
  }
  if (mapped.shape.map.end.kind == co2dta::recfile::MapEnd::READ_ERROR) {
    err << "co2dat diff: cannot read " << file << ": " << std::strerror(mapped.shape.map.end.error) << '\n';
    return std::nullopt;
  }
  Side side{std::move(label), file, shownAs, framing, std::move(mapped.shape), loadCompared(file, framing)};
  if (!*side.load && side.load->failure().openFailed()) {
    const co2dta::LoadFailure& failure = side.load->failure();
    err << "co2dat diff: cannot open " << file << ": "
        << (failure.code < co2dta::diag::FIRST_LAYER_CODE ? std::string_view(std::strerror(failure.code))
                                                          : co2dta::diag::ioErrorText(failure.code))
        << '\n';
    return std::nullopt;
  }
  return side;
}

// The framing of one file; nothing, with a message on err, when it has none.
std::optional<co2dta::recfile::Framing> framingOf(const std::string& file, const std::string& framingName,
                                                  std::ostream& err) {
  if (!co2dta::loaderField(file)) {
    err << "co2dat diff: " << file << " ends in a blank, which the utility trims from a file name\n";
    return std::nullopt;
  }
  return resolveFraming("diff", framingName, file, err);
}

// Maps and loads one file; nothing, with a message on err, when it cannot be opened or read.
std::optional<Side> readSide(std::string label, const std::string& file, const std::string& shownAs,
                             const std::string& framingName, std::ostream& err) {
  const std::optional<co2dta::recfile::Framing> framing = framingOf(file, framingName, err);
  if (!framing) {
    return std::nullopt;
  }
  return readSideIn(std::move(label), file, shownAs, *framing, err);
}

FileDifference loadDifference(const Side& side) {
  const co2dta::LoadFailure& failure = side.load->failure();
  FileDifference difference{"load",
                            side.label + " does not load: " + failure.headline(),
                            {{"side", side.label},
                             {"statement", failure.statement},
                             {"record", failure.record},
                             {"headline", co2dta::diag::reportInUtf8(failure.headline())}}};
  addReportFields(difference.details, failure.report());
  return difference;
}

// B read as A was when their bytes were compared first and found the same:
// A's map is B's, and one name loads once. Nothing when the bytes differ or
// B is to be read on its own; known keeps what the comparison found.
std::optional<Side> sideOfSameBytes(const Side& a, const std::string& file, const std::string& shownAs,
                                    const co2dta::recfile::Framing& framing, const DiffOptions& options,
                                    std::optional<ByteComparison>& known) {
  std::error_code error;
  if (options.valuesOnly || framing != a.framing || !std::filesystem::is_regular_file(file, error)) {
    return std::nullopt;
  }
  const ByteComparison bytes = compareBytes(a.file, file);
  if (bytes.outcome == ByteComparison::CANNOT_READ_A || bytes.outcome == ByteComparison::CANNOT_READ_B) {
    return std::nullopt;
  }
  known = bytes;
  if (bytes.outcome != ByteComparison::SAME) {
    return std::nullopt;
  }
  Side side{"B", file, shownAs, framing, a.shape, file == a.file ? a.load : loadCompared(file, framing)};
  if (!*side.load && side.load->failure().openFailed()) {
    return std::nullopt;
  }
  return side;
}

// Compares what was read of the two files; nothing, with a message on err, when reading failed.
std::optional<DiffReport> compare(const Side& a, const Side& b, const DiffOptions& options,
                                  const std::optional<ByteComparison>& knownBytes, std::ostream& err) {
  DiffReport report;
  std::optional<ResolvedRules> rules = resolveRules(options.rules, "diff", err);
  if (!rules) {
    return std::nullopt;
  }
  report.rules = std::move(*rules);
  if (!options.valuesOnly) {
    report.fileDifferences = shapeDifferences(a.shape, b.shape, a.framing == b.framing);
  }
  // Files of two framings differ in their bytes whatever they hold.
  const bool sameShapes = !options.valuesOnly && report.fileDifferences.empty() && a.framing == b.framing;
  for (const Side* side : {&a, &b}) {
    if (!side->loaded()) {
      report.fileDifferences.push_back(loadDifference(*side));
    }
  }
  if (a.loaded() && b.loaded()) {
    report.tables =
        co2dta::inspect::compareTables(a.load->tables(), b.load->tables(), report.rules.tables, options.all);
  }
  // Equal maps and equal values leave only bytes outside the values to
  // differ; two files that both fail to load may still be the same bytes.
  if (sameShapes && (report.tables ? report.tables->identical() : !a.loaded() && !b.loaded())) {
    const ByteComparison bytes = knownBytes ? *knownBytes : compareBytes(a.file, b.file);
    if (bytes.outcome == ByteComparison::CANNOT_READ_A || bytes.outcome == ByteComparison::CANNOT_READ_B) {
      const std::string& file = bytes.outcome == ByteComparison::CANNOT_READ_A ? a.file : b.file;
      err << "co2dat diff: cannot read " << file << ": " << std::strerror(bytes.error) << '\n';
      return std::nullopt;
    }
    report.sameBytes = bytes.outcome == ByteComparison::SAME;
    if (!*report.sameBytes && report.tables) {
      report.fileDifferences.push_back(byteDifference(a.file, a.shape, bytes.offset));
    }
  }
  report.differs = !report.fileDifferences.empty() || (report.tables && report.tables->differingTables() > 0);
  return report;
}

// The names of the tables whose bits differ but whose values all agree under the tolerances.
std::vector<std::string> tablesWithinTolerances(const co2dta::inspect::SetComparison& tables) {
  std::vector<std::string> names;
  for (const co2dta::inspect::TableComparison& table : tables.tables) {
    if (!table.identical() && !table.differs()) {
      names.emplace_back(table.table.name());
    }
  }
  return names;
}

std::string labelAt(const co2dta::TableInfo& table, std::size_t offset) {
  const auto [i, j] = co2dta::inspect::elementIndices(table, offset);
  return elementLabel(table, i, j);
}

// The text for the values of A and B at the offset: "A 1, B 2", with their bits when asked for.
std::string pairText(const co2dta::inspect::TableComparison& table, const Side& a, const Side& b, std::size_t offset,
                     bool bits) {
  const float x = co2dta::tableValues(a.load->tables(), table.table)[offset];
  const float y = co2dta::tableValues(b.load->tables(), table.table)[offset];
  if (bits) {
    return "A " + bitsText(x) + " " + valueText(x) + ", B " + bitsText(y) + " " + valueText(y);
  }
  return "A " + valueText(x) + ", B " + valueText(y);
}

struct KindText {
  co2dta::inspect::DifferenceKind kind;
  const char* text;  // for the text form
  const char* key;   // for the JSON form
};

constexpr KindText OTHER_KINDS[] = {
    {co2dta::inspect::DifferenceKind::SIGNED_ZERO, "-0 against +0", "signed_zeros"},
    {co2dta::inspect::DifferenceKind::NAN_PAYLOAD, "NaNs of different bits", "nan_payloads"},
    {co2dta::inspect::DifferenceKind::NAN_AGAINST_VALUE, "a NaN against a value that is not NaN", "nan_against_value"},
    {co2dta::inspect::DifferenceKind::INFINITE, "an infinity against another value", "infinities"},
};

std::string exactText(double value) { return numberText(value, 17); }

// The tolerances of the suggestion, each alone, as the options that set them.
std::string suggestionText(const co2dta::inspect::Suggestion& suggestion) {
  return "--abs " + exactText(suggestion.absolute) + ", --rel " + exactText(suggestion.relative) + " or --ulp " +
         std::to_string(suggestion.ulps);
}

void writeSuggestion(const co2dta::inspect::Suggestion& suggestion, std::ostream& out) {
  if (suggestion.passes) {
    out << "  passes alone with " << suggestionText(suggestion) << '\n';
    return;
  }
  out << "  no tolerance passes: " << plural(suggestion.withoutTolerance, "value")
      << (suggestion.withoutTolerance == 1 ? " agrees" : " agree")
      << " under none (a NaN against a number, an infinity against another value, or NaNs of different bits)";
  if (suggestion.allowed > 0) {
    out << ", " << suggestion.allowed << " allowed";
  }
  out << '\n';
}

void writeDistribution(const co2dta::inspect::Distribution& distribution, std::ostream& out) {
  const co2dta::inspect::UlpHistogram& histogram = distribution.histogram;
  out << "  distances in ULPs:";
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = co2dta::inspect::UlpHistogram::binRange(k);
    out << (k == 0 ? " " : ", ") << from;
    if (to != from) {
      out << '-' << to;
    }
    out << ": " << histogram.bins[k];
  }
  if (histogram.bins.empty()) {
    out << " none";
  }
  out << "; " << histogram.withoutDistance << " without a distance\n";
  if (distribution.count > 0) {
    out << "  median absolute difference " << numberText(distribution.medianAbsolute, 9) << '\n';
    out << "  decimal digits matching " << numberText(distribution.averageDigits, 3) << " on average, "
        << numberText(distribution.worstDigits, 3) << " at worst\n";
  }
}

void writeTableText(const co2dta::inspect::TableComparison& table, const Side& a, const Side& b,
                    const DiffOptions& options, const DiffReport& report, std::ostream& out) {
  const co2dta::TableInfo& info = table.table;
  out << info.name() << ": " << table.differing << " of " << info.size() << " values differ";
  if (report.rules.allowanceGiven) {
    out << ", " << (table.differs() ? "beyond the " : "within the ") << table.allowed << " allowed";
  }
  out << '\n';
  const co2dta::inspect::NumberStatistics& numbers = table.numbers;
  if (numbers.count > 0) {
    out << "  largest absolute difference " << numberText(numbers.absolute.amount, 9) << " at "
        << labelAt(info, numbers.absolute.offset) << ": " << pairText(table, a, b, numbers.absolute.offset, false)
        << '\n';
    out << "  largest relative difference " << numberText(numbers.relative.amount, 6) << " at "
        << labelAt(info, numbers.relative.offset) << ": " << pairText(table, a, b, numbers.relative.offset, false)
        << '\n';
    const auto ulps = static_cast<std::int64_t>(numbers.ulps.amount);
    out << "  largest distance " << ulps << (ulps == 1 ? " ULP" : " ULPs") << " at "
        << labelAt(info, numbers.ulps.offset) << ": " << pairText(table, a, b, numbers.ulps.offset, true) << '\n';
    out << "  root mean square of the differences " << numberText(numbers.rootMeanSquare, 6);
    if (numbers.count != table.differing) {
      out << ", over the " << plural(numbers.count, "value") << " where both are numbers";
    }
    out << '\n';
  }
  for (const KindText& kind : OTHER_KINDS) {
    const co2dta::inspect::KindCount& count = table.kind(kind.kind);
    if (count.count > 0) {
      out << "  " << kind.text << ": " << plural(count.count, "value") << ", the first at "
          << labelAt(info, count.first) << ": " << pairText(table, a, b, count.first, true) << '\n';
    }
  }
  if (options.distribution) {
    writeDistribution(table.distribution, out);
  }
  if (options.suggest) {
    writeSuggestion(table.suggestion, out);
  }
  const std::span<const float> x = co2dta::tableValues(a.load->tables(), info);
  const std::span<const float> y = co2dta::tableValues(b.load->tables(), info);
  for (const std::size_t offset : table.differingOffsets) {
    out << labelAt(info, offset) << ' ' << bitsText(x[offset]) << ' ' << valueText(x[offset]) << ' '
        << bitsText(y[offset]) << ' ' << valueText(y[offset]) << '\n';
  }
}

void writeOverallSuggestion(const co2dta::inspect::SetComparison& tables, std::ostream& out) {
  const co2dta::inspect::Suggestion all = tables.suggestion();
  if (all.passes) {
    out << "Every table passes alone with " << suggestionText(all) << ".\n";
    return;
  }
  std::string names;
  for (const co2dta::inspect::TableComparison& table : tables.tables) {
    if (!table.suggestion.passes) {
      names += (names.empty() ? "" : ", ") + std::string(table.table.name());
    }
  }
  out << "No tolerance makes every table pass: " << names << " never "
      << (names.find(',') == std::string::npos ? "does" : "do") << ".\n";
}

std::string sideSummary(const Side& side) {
  return side.label + ": " + side.shownAs + " (" + std::to_string(side.shape.map.size) + " bytes, " +
         plural(side.shape.map.records, "whole record") +
         (side.framing == co2dta::recfile::NATIVE_FRAMING ? std::string()
                                                          : ", read as " + co2dta::recfile::framingName(side.framing)) +
         ")";
}

void writeText(const DiffReport& report, const Side& a, const Side& b, const DiffOptions& options, std::ostream& out) {
  out << sideSummary(a) << '\n' << sideSummary(b) << '\n';
  if (!report.fileDifferences.empty()) {
    out << "Apart from the values:\n";
    for (const FileDifference& difference : report.fileDifferences) {
      if (difference.kind == "load") {
        // The report's own bytes: the JSON form holds it converted to UTF-8.
        const Side& side = difference.details["side"] == a.label ? a : b;
        out << "  " << side.label << " does not load; le_escreve_co2 reports:\n" << side.load->failure().report();
      } else {
        out << "  " << difference.description << '\n';
      }
    }
  }
  if (!report.tables) {
    out << "The tables are not compared: " << (a.loaded() ? "B does not load" : "A does not load")
        << (!a.loaded() && !b.loaded() ? ", nor does B" : "") << ".\n";
    out << (report.sameBytes.value_or(false) ? "A and B are the same, byte for byte, but do not load.\n"
                                             : "A and B differ.\n");
    return;
  }
  const co2dta::inspect::SetComparison& tables = *report.tables;
  for (const co2dta::inspect::TableComparison& table : tables.tables) {
    if (table.differing > 0) {
      writeTableText(table, a, b, options, report, out);
    }
  }
  if (options.suggest) {
    writeOverallSuggestion(tables, out);
  }
  out << tables.identicalTables() << " of " << tables.tables.size() << " tables identical";
  const std::vector<std::string> within = tablesWithinTolerances(tables);
  if (!within.empty()) {
    std::string names;
    for (const std::string& name : within) {
      names += (names.empty() ? "" : ", ") + name;
    }
    out << "; " << within.size() << " equal within the tolerances (" << names << ")";
  }
  out << ".\n";
  if (report.differs) {
    out << "A and B differ.\n";
  } else if (report.sameBytes.value_or(false)) {
    out << "No differences: A and B are the same, byte for byte.\n";
  } else if (!within.empty()) {
    out << "No differences under the tolerances.\n";
  } else if (options.valuesOnly) {
    out << "No differences in the table values (the files were not compared apart from them).\n";
  } else {
    out << "No differences.\n";
  }
}

nlohmann::ordered_json elementJson(const co2dta::inspect::TableComparison& table, const Side& a, const Side& b,
                                   std::size_t offset) {
  const auto [i, j] = co2dta::inspect::elementIndices(table.table, offset);
  const float x = co2dta::tableValues(a.load->tables(), table.table)[offset];
  const float y = co2dta::tableValues(b.load->tables(), table.table)[offset];
  nlohmann::ordered_json element = {{"at", elementLabel(table.table, i, j)}, {"i", i}};
  if (table.table.isMatrix()) {
    element["j"] = j;
  }
  element["a_bits"] = bitsText(x);
  element["a"] = valueJson(x);
  element["b_bits"] = bitsText(y);
  element["b"] = valueJson(y);
  return element;
}

nlohmann::ordered_json largestJson(const co2dta::inspect::TableComparison& table, const Side& a, const Side& b,
                                   const co2dta::inspect::Largest& largest, const char* key) {
  nlohmann::ordered_json entry = {{key, largest.amount}};
  entry.update(elementJson(table, a, b, largest.offset));
  return entry;
}

nlohmann::ordered_json histogramJson(const co2dta::inspect::UlpHistogram& histogram) {
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = co2dta::inspect::UlpHistogram::binRange(k);
    bins.push_back({{"from", from}, {"to", to}, {"count", histogram.bins[k]}});
  }
  return {{"bins", std::move(bins)}, {"without_distance", histogram.withoutDistance}};
}

nlohmann::ordered_json suggestionJson(const co2dta::inspect::Suggestion& suggestion) {
  nlohmann::ordered_json entry = {{"passes", suggestion.passes}};
  entry["abs"] = suggestion.passes ? nlohmann::ordered_json(suggestion.absolute) : nullptr;
  entry["rel"] = suggestion.passes ? nlohmann::ordered_json(suggestion.relative) : nullptr;
  entry["ulp"] = suggestion.passes ? nlohmann::ordered_json(suggestion.ulps) : nullptr;
  entry["without_tolerance"] = suggestion.withoutTolerance;
  return entry;
}

nlohmann::ordered_json tableJson(const co2dta::inspect::TableComparison& table, const Side& a, const Side& b,
                                 const DiffOptions& options, const DiffReport& report) {
  const co2dta::TableInfo& info = table.table;
  nlohmann::ordered_json entry = {{"table", info.name()},         {"rows", info.rows},
                                  {"columns", info.columns},      {"size", info.size()},
                                  {"differing", table.differing}, {"bits_differing", table.bitsDiffering}};
  const co2dta::inspect::NumberStatistics& numbers = table.numbers;
  nlohmann::ordered_json numberEntry = {{"count", numbers.count}};
  if (numbers.count > 0) {
    numberEntry["largest_absolute"] = largestJson(table, a, b, numbers.absolute, "difference");
    numberEntry["largest_relative"] = largestJson(table, a, b, numbers.relative, "difference");
    nlohmann::ordered_json ulps = {{"ulps", static_cast<std::uint64_t>(numbers.ulps.amount)}};
    ulps.update(elementJson(table, a, b, numbers.ulps.offset));
    numberEntry["largest_ulps"] = std::move(ulps);
    numberEntry["root_mean_square"] = numbers.rootMeanSquare;
  }
  entry["numbers"] = std::move(numberEntry);
  for (const KindText& kind : OTHER_KINDS) {
    const co2dta::inspect::KindCount& count = table.kind(kind.kind);
    nlohmann::ordered_json kindEntry = {{"count", count.count}};
    if (count.count > 0) {
      kindEntry["first"] = elementJson(table, a, b, count.first);
    }
    entry[kind.key] = std::move(kindEntry);
  }
  const co2dta::inspect::Distribution& distribution = table.distribution;
  entry["ulp_histogram"] = histogramJson(distribution.histogram);
  entry["median_abs_difference"] =
      distribution.count > 0 ? nlohmann::ordered_json(distribution.medianAbsolute) : nullptr;
  entry["digits_matching"] = distribution.count > 0 ? nlohmann::ordered_json{{"average", distribution.averageDigits},
                                                                             {"worst", distribution.worstDigits}}
                                                    : nlohmann::ordered_json(nullptr);
  if (report.rules.fromFile || report.rules.allowanceGiven) {
    entry["rule"] = ruleJson(report.rules.tables[static_cast<std::size_t>(info.record - 1)], info.size());
    entry["within_allowance"] = !table.differs();
  }
  if (options.suggest) {
    entry["suggest"] = suggestionJson(table.suggestion);
  }
  if (!table.differingOffsets.empty()) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const std::size_t offset : table.differingOffsets) {
      values.push_back(elementJson(table, a, b, offset));
    }
    entry["values"] = std::move(values);
  }
  return entry;
}

nlohmann::ordered_json sideJson(const Side& side) {
  return {{"file", side.shownAs},
          {"framing", co2dta::recfile::framingName(side.framing)},
          {"bytes", side.shape.map.size},
          {"records", side.shape.map.records},
          {"loads", side.loaded()}};
}

nlohmann::ordered_json documentOf(const DiffReport& report, const Side& a, const Side& b, const DiffOptions& options) {
  nlohmann::ordered_json document = {{"a", sideJson(a)}, {"b", sideJson(b)}};
  const RuleOptions& rules = options.rules;
  document["tolerances"] = {{"given", rules.toleranceGiven()},
                            {"abs", rules.absolute.value_or(0)},
                            {"rel", rules.relative.value_or(0)},
                            {"ulp", rules.ulps.value_or(0)},
                            {"nan_payload", rules.nanPayload}};
  if (rules.allow) {
    document["tolerances"]["allow"] = *rules.allow;
  }
  if (rules.tolerancesFile) {
    document["tolerances"]["file"] = *rules.tolerancesFile;
  }
  nlohmann::ordered_json differences = nlohmann::ordered_json::array();
  for (const FileDifference& difference : report.fileDifferences) {
    // A description may quote the utility's headline, EUC-JP under LANG=japan; JSON text is UTF-8.
    nlohmann::ordered_json entry = {{"kind", difference.kind},
                                    {"description", co2dta::diag::reportInUtf8(difference.description)}};
    entry.update(difference.details);
    differences.push_back(std::move(entry));
  }
  document["file_differences"] = std::move(differences);
  document["same_bytes"] = report.sameBytes ? nlohmann::ordered_json(*report.sameBytes) : nullptr;
  nlohmann::ordered_json differing = nlohmann::ordered_json::array();
  if (report.tables) {
    const co2dta::inspect::SetComparison& tables = *report.tables;
    document["tables"] = {{"count", tables.tables.size()},
                          {"identical", tables.identicalTables()},
                          {"within_tolerances", tablesWithinTolerances(tables)},
                          {"differing", tables.differingTables()}};
    for (const co2dta::inspect::TableComparison& table : tables.tables) {
      if (table.differing > 0) {
        differing.push_back(tableJson(table, a, b, options, report));
      }
    }
  } else {
    document["tables"] = nullptr;
  }
  document["differing_tables"] = std::move(differing);
  if (options.suggest) {
    document["suggest"] = report.tables ? suggestionJson(report.tables->suggestion()) : nullptr;
  }
  document["differences"] = report.differs;
  return document;
}

void writeJson(const nlohmann::ordered_json& document, std::ostream& out) {
  out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Both files read and compared.
struct Compared {
  Side a;
  Side b;
  DiffReport report;
};

std::optional<Compared> readAndCompare(const DiffOptions& options, const std::string& shownA, const std::string& shownB,
                                       std::ostream& err) {
  std::optional<Side> a =
      readSide("A", options.a, shownA, options.framingA.empty() ? options.framing : options.framingA, err);
  if (!a) {
    return std::nullopt;
  }
  const std::optional<co2dta::recfile::Framing> framing =
      framingOf(options.b, options.framingB.empty() ? options.framing : options.framingB, err);
  if (!framing) {
    return std::nullopt;
  }
  std::optional<ByteComparison> bytes;
  std::optional<Side> b = sideOfSameBytes(*a, options.b, shownB, *framing, options, bytes);
  if (!b) {
    b = readSideIn("B", options.b, shownB, *framing, err);
  }
  if (!b) {
    return std::nullopt;
  }
  std::optional<DiffReport> report = compare(*a, *b, options, bytes, err);
  if (!report) {
    return std::nullopt;
  }
  return Compared{std::move(*a), std::move(*b), std::move(*report)};
}

int compareAndWrite(const DiffOptions& options, const std::string& shownA, const std::string& shownB, std::ostream& out,
                    std::ostream& err) {
  const std::optional<Compared> compared = readAndCompare(options, shownA, shownB, err);
  if (!compared) {
    return status::TROUBLE;
  }
  if (options.format == "json") {
    writeJson(documentOf(compared->report, compared->a, compared->b, options), out);
  } else {
    writeText(compared->report, compared->a, compared->b, options, out);
  }
  return compared->report.differs ? status::NO : status::OK;
}

int diff(const DiffOptions& options, const std::string& shownA, const std::string& shownB, CommandRun& run) {
  return compareAndWrite(options, shownA, shownB, run.out, run.err);
}

// The file of an added or deleted path: whether it loads, and if not, the utility's report.
int diffAgainstAbsent(const DiffOptions& options, const std::string& path, bool added, CommandRun& run) {
  const std::string& file = added ? options.b : options.a;
  const std::string& framing = added ? options.framingB : options.framingA;
  const std::optional<Side> side = readSide(added ? "B" : "A", file, (added ? "b/" : "a/") + path,
                                            framing.empty() ? options.framing : framing, run.err);
  if (!side) {
    return status::TROUBLE;
  }
  const std::string absent = (added ? "A: " : "B: ") + std::string(ABSENT_FILE);
  const std::string fate = shown(path) + (added ? " is added" : " is deleted");
  if (options.format == "json") {
    nlohmann::ordered_json document = {{"a", added ? nullptr : sideJson(*side)},
                                       {"b", added ? sideJson(*side) : nullptr},
                                       {"absent", added ? "A" : "B"}};
    if (side->loaded()) {
      document["report"] = nullptr;
    } else {
      addReportFields(document, side->load->failure().report());
    }
    document["differences"] = true;
    writeJson(document, run.out);
    return status::OK;
  }
  run.out << (added ? absent + "\n" + sideSummary(*side) : sideSummary(*side) + "\n" + absent) << '\n';
  if (side->loaded()) {
    run.out << fate << "; its " << co2dta::CO2_TABLES.size() << " tables load.\n";
  } else {
    run.out << fate << "; it does not load, le_escreve_co2 reports:\n" << side->load->failure().report();
  }
  return status::OK;
}

// diff run by git as its external diff driver, with PATH OLD-FILE OLD-HEX
// OLD-MODE NEW-FILE NEW-HEX NEW-MODE (and NEW-PATH and the rename's
// description for a renamed file): status 0 whenever the files could be
// compared, since git stops at any other.
int gitDiff(const DiffCommandOptions& options, CommandRun& run) {
  const std::string& path = options.diff.a;
  const std::string& newPath = options.git.size() > 5 ? options.git[5] : path;
  DiffOptions diffOptions = options.diff;
  diffOptions.a = options.diff.b;
  diffOptions.b = options.git[2];
  if (diffOptions.format == "text") {
    run.out << "diff --co2dat a/" << path << " b/" << newPath << '\n';
  }
  if (diffOptions.a == ABSENT_FILE || diffOptions.b == ABSENT_FILE) {
    return diffAgainstAbsent(diffOptions, path, diffOptions.a == ABSENT_FILE, run);
  }
  const int result = diff(diffOptions, "a/" + path, "b/" + newPath, run);
  return result == status::TROUBLE ? status::TROUBLE : status::OK;
}

}  // namespace

int diffFiles(const DiffOptions& options, std::ostream& out, std::ostream& err) {
  return compareAndWrite(options, options.a, options.b, out, err);
}

std::optional<nlohmann::ordered_json> diffDocument(const DiffOptions& options, std::ostream& err) {
  const std::optional<Compared> compared = readAndCompare(options, options.a, options.b, err);
  if (!compared) {
    return std::nullopt;
  }
  return documentOf(compared->report, compared->a, compared->b, options);
}

void addDiffCommand(CLI::App& app, CommandRun& run) {
  auto commandOptions = std::make_shared<DiffCommandOptions>();
  DiffOptions* options = &commandOptions->diff;
  CLI::App* command = app.add_subcommand("diff", "Say whether two table files are the same, and where they differ");
  command->add_option("A", options->a, "The first file (the old one)")->required();
  // Required, but git passes PATH alone for a path that is not merged yet.
  command->add_option("B", options->b, "The second file (the new one)");
  command
      ->add_option("GIT", commandOptions->git,
                   "As git's external diff driver: A and B are PATH and OLD-FILE, and these OLD-HEX OLD-MODE "
                   "NEW-FILE NEW-HEX NEW-MODE [NEW-PATH RENAME] (status 0 whenever compared)")
      ->expected(5, 7);
  addRuleOptions(*command, options->rules);
  command->add_flag("--suggest", options->suggest,
                    "For each differing table and for all: the smallest --abs, --rel and --ulp that alone pass");
  command->add_flag("--distribution", options->distribution,
                    "For each differing table: the ULP distances in bins, the median difference, the digits matching");
  command->add_flag("--all", options->all, "List every differing value, A's and B's side by side in dump's form");
  addFramingOption(*command, "--framing", options->framing, "Read both files in this framing", true);
  command->add_option("--framing-a", options->framingA, "Read A in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_option("--framing-b", options->framingB, "Read B in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_flag("--values-only", options->valuesOnly,
                    "Compare the table values only, not the files' records and bytes apart from them");
  command->add_option("--format", options->format, "text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  command->footer(helpFooter("co2dat diff old.dat new.dat --rel 1e-6",
                             "0 no differences (under the tolerances), 1 differences (a file that does not load\n"
                             "is one), 2 bad usage or a file that cannot be opened or read"));
  command->callback([commandOptions, &run] {
    const DiffOptions& options = commandOptions->diff;
    if (options.b.empty()) {
      if (std::getenv("GIT_DIFF_PATH_TOTAL") == nullptr) {
        throw CLI::RequiredError("B");
      }
      run.out << "diff --co2dat a/" << options.a << " b/" << options.a << '\n'
              << shown(options.a) << " is not merged yet: nothing to compare.\n";
      run.status = status::OK;
      return;
    }
    run.status = commandOptions->git.empty() ? diff(options, options.a, options.b, run) : gitDiff(*commandOptions, run);
  });
}

}  // namespace co2tool
