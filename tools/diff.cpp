// co2dat diff: whether two table files are the same, and where and by how
// much they differ: apart from the values first, then table by table.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "loader/load.h"
#include "recfile/framing.h"
#include "tools/command.h"
#include "tools/commands.h"
#include "tools/file_compare.h"
#include "tools/loading.h"
#include "tools/table_compare.h"
#include "tools/table_text.h"
#include "tools/text.h"

namespace co2dat {
namespace {

// The three tolerances are optional so that one not given can be told from one given as 0.
struct DiffOptions {
  std::string a;
  std::string b;
  std::optional<double> absolute;
  std::optional<double> relative;
  std::optional<std::uint64_t> ulps;
  std::string nanPayload = "report";
  bool all = false;
  bool valuesOnly = false;
  std::string framing = "native";  // of both files, unless one is named for A or B
  // Empty means that no framing was named for this file, and diff() then takes the common one.
  std::string framingA;
  std::string framingB;
  std::string format = "text";

  [[nodiscard]] bool ignoreNanPayload() const { return nanPayload == "ignore"; }
  // This tests whether an option is present, not its value: --rel 0 counts as given. The NaN rule
  // is no tolerance and is left out.
  [[nodiscard]] bool toleranceGiven() const { return absolute || relative || ulps; }
};

// Loads one of the files compared; every load of diff goes through here.
co2dta::LoadResult loadCompared(const std::string& file, const recfile::Framing& framing) {
  return co2dta::load(file, framing);
}

// Maps the records of one of the files compared; every map of diff goes through here.
ShapeResult mapCompared(const std::string& file, const recfile::Framing& framing) { return mapShape(file, framing); }

// One of the two files, as far as it was read.
struct Side {
  std::string label;  // A or B
  std::string file;
  recfile::Framing framing;
  FileShape shape;
  std::optional<co2dta::LoadResult> load;

  // Two questions in order: whether there is a load result, and whether that result is a success.
  // The tables may be used when both hold, the failure when the second does not.
  [[nodiscard]] bool loaded() const { return load && *load; }
};

// Everything the comparison found, in the order it is reported.
struct DiffReport {
  std::vector<FileDifference> fileDifferences;  // apart from the values, load failures included
  std::optional<SetComparison> tables;          // when both files load
  // Three states: the same, not the same, and empty when the bytes were not compared.
  std::optional<bool> sameBytes;                // when the bytes were compared
  bool differs = false;
};

// The digits are significant ones: 0.000123456789 with 6 digits gives 0.000123457. The longest
// text at the 9 digits used here, sign and exponent included, fits well within the 40 characters.
std::string numberText(double value, int digits) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Maps and loads one file; nothing, with a message on err, when it cannot be opened or read.
std::optional<Side> readSide(std::string label, const std::string& file, const std::string& framingName,
                             std::ostream& err) {
  if (!co2dta::loaderField(file)) {
    err << "co2dat diff: " << file << " ends in a blank, which the utility trims from a file name\n";
    return std::nullopt;
  }
  // One framing is settled for the file and used for both the map and the load, so that the shape
  // and the values describe the same records.
  const std::optional<recfile::Framing> framing = resolveFraming("diff", framingName, file, err);
  if (!framing) {
    return std::nullopt;
  }
  // Mapping comes before loading, so a missing or irregular file is told in plain words and the
  // loader is not reached.
  ShapeResult mapped = mapCompared(file, *framing);
  switch (mapped.status) {
    case recfile::MapFileResult::CANNOT_OPEN:
      err << "co2dat diff: cannot open " << file << ": " << std::strerror(mapped.error) << '\n';
      return std::nullopt;
    case recfile::MapFileResult::NOT_A_REGULAR_FILE:
      err << "co2dat diff: " << file << " is not a regular file\n";
      return std::nullopt;
    case recfile::MapFileResult::MAPPED:
      break;
  }
  // A read error during mapping stops the command, since the shape is then incomplete through no
  // property of the file's content. Other ends of the map go on into the comparison.
  if (mapped.shape.map.end.kind == recfile::MapEnd::READ_ERROR) {
    err << "co2dat diff: cannot read " << file << ": " << std::strerror(mapped.shape.map.end.error) << '\n';
    return std::nullopt;
  }
  Side side{std::move(label), file, *framing, std::move(mapped.shape), loadCompared(file, *framing)};
  // A failed load is normally a finding, reported later as a difference. A failure to open is
  // trouble instead, and can still happen here because the loader opens the file again after the
  // map was made.
  if (!*side.load && side.load->failure().openFailed()) {
    const co2dta::LoadFailure& failure = side.load->failure();
    // Codes below FIRST_LAYER_CODE are the system's error numbers and get its text; the others are
    // looked up in the diag layer.
    err << "co2dat diff: cannot open " << file << ": "
        << (failure.code < diag::FIRST_LAYER_CODE ? std::string_view(std::strerror(failure.code))
                                                  : diag::ioErrorText(failure.code))
        << '\n';
    return std::nullopt;
  }
  return side;
}

// Call this for a side that did not load, as it reads the failure. The kind and the keys "side"
// and "report" are read back by writeText, so a change of name must be made in both places;
// writeJson copies the details as they are.
FileDifference loadDifference(const Side& side) {
  const co2dta::LoadFailure& failure = side.load->failure();
  return {"load",
          side.label + " does not load: " + failure.headline(),
          {{"side", side.label},
           {"statement", failure.statement},
           {"record", failure.record},
           {"headline", failure.headline()},
           {"report", failure.report()}}};
}

// Compares what was read of the two files; nothing, with a message on err, when reading failed.
std::optional<DiffReport> compare(const Side& a, const Side& b, const DiffOptions& options, std::ostream& err) {
  DiffReport report;
  // With valuesOnly the list stays empty because nothing was compared, not because the shapes
  // agree. That is why sameShapes below tests the option again.
  if (!options.valuesOnly) {
    report.fileDifferences = compareShapes(a.shape, b.shape, a.framing == b.framing);
  }
  // Files of two framings differ in their bytes whatever they hold.
  const bool sameShapes = !options.valuesOnly && report.fileDifferences.empty() && a.framing == b.framing;
  // Load failures are added after sameShapes is settled. Added earlier, they would make the list
  // non-empty, and two files that both fail to load would not reach the byte comparison.
  for (const Side* side : {&a, &b}) {
    if (!side->loaded()) {
      report.fileDifferences.push_back(loadDifference(*side));
    }
  }
  if (a.loaded() && b.loaded()) {
    // A tolerance not given is passed as 0, which adds no room; the first member tells whether any
    // was given.
    const Tolerance tolerance{options.toleranceGiven(), options.absolute.value_or(0), options.relative.value_or(0),
                              options.ulps.value_or(0), options.ignoreNanPayload()};
    report.tables = compareTables(a.load->tables(), b.load->tables(), tolerance, options.all);
  }
  // Equal maps and equal values leave only bytes outside the values to
  // differ; two files that both fail to load may still be the same bytes.
  if (sameShapes && (report.tables ? report.tables->identical() : !a.loaded() && !b.loaded())) {
    // Reached when both sets are identical, or when neither file loads. If just one loads, the
    // files cannot hold the same bytes and the reading is spared.
    const ByteComparison bytes = compareBytes(a.file, b.file);
    if (bytes.outcome == ByteComparison::CANNOT_READ_A || bytes.outcome == ByteComparison::CANNOT_READ_B) {
      const std::string& file = bytes.outcome == ByteComparison::CANNOT_READ_A ? a.file : b.file;
      err << "co2dat diff: cannot read " << file << ": " << std::strerror(bytes.error) << '\n';
      return std::nullopt;
    }
    report.sameBytes = bytes.outcome == ByteComparison::SAME;
    // The place of the first differing byte is added when the tables were compared. Files that do
    // not load already have their load failures in the list.
    if (!*report.sameBytes && report.tables) {
      report.fileDifferences.push_back(byteDifference(a.file, a.shape, bytes.offset));
    }
  }
  // Two files with the same bytes that both fail to load count as differing, because their load
  // failures are in the list; writeText still says that the bytes are the same.
  report.differs = !report.fileDifferences.empty() || (report.tables && report.tables->differingTables() > 0);
  return report;
}

// The names of the tables whose bits differ but whose values all agree under the tolerances.
std::vector<std::string> tablesWithinTolerances(const SetComparison& tables) {
  std::vector<std::string> names;
  for (const TableComparison& table : tables.tables) {
    // The two tests ask different things: identical() is about bits, differs() about the rules in
    // force. With --abs 0.1, a table whose one change is 1.0 to 1.05 is neither identical nor
    // differing, and is named here.
    if (!table.identical() && !table.differs()) {
      names.emplace_back(table.table.name());
    }
  }
  return names;
}

// The offset counts through the table's values as one flat sequence, the same sequence that
// tableValues gives; it is turned into indices for the label.
std::string labelAt(const co2dta::TableInfo& table, std::size_t offset) {
  const auto [i, j] = elementIndices(table, offset);
  return elementLabel(table, i, j);
}

// The text for the values of A and B at the offset: "A 1, B 2", with their bits when asked for.
std::string pairText(const TableComparison& table, const Side& a, const Side& b, std::size_t offset, bool bits) {
  // Both sides must have loaded, and the offset must lie within the table, as neither is tested
  // here. The callers get their offsets from the comparison itself.
  const float x = co2dta::tableValues(a.load->tables(), table.table)[offset];
  const float y = co2dta::tableValues(b.load->tables(), table.table)[offset];
  if (bits) {
    return "A " + bitsText(x) + " " + valueText(x) + ", B " + bitsText(y) + " " + valueText(y);
  }
  return "A " + valueText(x) + ", B " + valueText(y);
}

struct KindText {
  DifferenceKind kind;
  const char* text;  // for the text form
  const char* key;   // for the JSON form
};

// The order here is the order of both outputs, and the keys become field names in the JSON form,
// so renaming one changes what its readers see.
constexpr KindText OTHER_KINDS[] = {
    {DifferenceKind::SIGNED_ZERO, "-0 against +0", "signed_zeros"},
    {DifferenceKind::NAN_PAYLOAD, "NaNs of different bits", "nan_payloads"},
    {DifferenceKind::NAN_AGAINST_VALUE, "a NaN against a value that is not NaN", "nan_against_value"},
    {DifferenceKind::INFINITE, "an infinity against another value", "infinities"},
};

// Writes the statistics of ordinary numbers first, then the special kinds, then the single values
// if they were listed. Both sides must have loaded.
void writeTableText(const TableComparison& table, const Side& a, const Side& b, std::ostream& out) {
  const co2dta::TableInfo& info = table.table;
  out << info.name() << ": " << table.differing << " of " << info.size() << " values differ\n";
  const NumberStatistics& numbers = table.numbers;
  // Without a pair of numbers there is no largest difference, and the offsets would point at
  // nothing meaningful.
  if (numbers.count > 0) {
    out << "  largest absolute difference " << numberText(numbers.absolute.amount, 9) << " at "
        << labelAt(info, numbers.absolute.offset) << ": " << pairText(table, a, b, numbers.absolute.offset, false)
        << '\n';
    out << "  largest relative difference " << numberText(numbers.relative.amount, 6) << " at "
        << labelAt(info, numbers.relative.offset) << ": " << pairText(table, a, b, numbers.relative.offset, false)
        << '\n';
    // The cast makes the stream print a whole number in plain digits: as a double, 2000000 would
    // come out as 2e+06.
    const auto ulps = static_cast<std::int64_t>(numbers.ulps.amount);
    out << "  largest distance " << ulps << (ulps == 1 ? " ULP" : " ULPs") << " at "
        << labelAt(info, numbers.ulps.offset) << ": " << pairText(table, a, b, numbers.ulps.offset, true) << '\n';
    out << "  root mean square of the differences " << numberText(numbers.rootMeanSquare, 6);
    // The mean covers pairs of numbers, which can be fewer than the differing values. With 5
    // differing values, 2 of them NaN against a value, the line says that it is over 3.
    if (numbers.count != table.differing) {
      out << ", over the " << plural(numbers.count, "value") << " where both are numbers";
    }
    out << '\n';
  }
  for (const KindText& kind : OTHER_KINDS) {
    const KindCount& count = table.kind(kind.kind);
    if (count.count > 0) {
      out << "  " << kind.text << ": " << plural(count.count, "value") << ", the first at "
          << labelAt(info, count.first) << ": " << pairText(table, a, b, count.first, true) << '\n';
    }
  }
  const std::span<const float> x = co2dta::tableValues(a.load->tables(), info);
  const std::span<const float> y = co2dta::tableValues(b.load->tables(), info);
  // The offsets come from compareTables, which is told by options.all whether to list them; with
  // none listed the loop writes nothing.
  for (const std::size_t offset : table.differingOffsets) {
    out << labelAt(info, offset) << ' ' << bitsText(x[offset]) << ' ' << valueText(x[offset]) << ' '
        << bitsText(y[offset]) << ' ' << valueText(y[offset]) << '\n';
  }
}

// The framing is named when it is not the native one, so the usual case stays short.
std::string sideSummary(const Side& side) {
  return side.label + ": " + side.file + " (" + std::to_string(side.shape.map.size) + " bytes, " +
         plural(side.shape.map.records, "whole record") +
         (side.framing == recfile::NATIVE_FRAMING ? std::string() : ", read as " + recfile::framingName(side.framing)) +
         ")";
}

void writeText(const DiffReport& report, const Side& a, const Side& b, const DiffOptions& options, std::ostream& out) {
  out << sideSummary(a) << '\n' << sideSummary(b) << '\n';
  if (!report.fileDifferences.empty()) {
    out << "Apart from the values:\n";
    for (const FileDifference& difference : report.fileDifferences) {
      // A load failure is shown by its full report in place of the one-line description. No
      // newline is added after the report here, so it has to bring its own.
      if (difference.kind == "load") {
        out << "  " << difference.details["side"].get<std::string>() << " does not load; le_escreve_co2 reports:\n"
            << difference.details["report"].get<std::string>();
      } else {
        out << "  " << difference.description << '\n';
      }
    }
  }
  // The tables are missing when at least one file did not load. If A loads, B is the one that
  // failed; if neither does, the sentence names A and adds B.
  if (!report.tables) {
    out << "The tables are not compared: " << (a.loaded() ? "B does not load" : "A does not load")
        << (!a.loaded() && !b.loaded() ? ", nor does B" : "") << ".\n";
    // value_or(false) treats bytes that were not compared like bytes that differ; both lead to the
    // plain answer.
    out << (report.sameBytes.value_or(false) ? "A and B are the same, byte for byte, but do not load.\n"
                                             : "A and B differ.\n");
    return;
  }
  const SetComparison& tables = *report.tables;
  for (const TableComparison& table : tables.tables) {
    // Tables that agree under the tolerances get no details here; they are counted and named in
    // the summary below.
    if (table.differs()) {
      writeTableText(table, a, b, out);
    }
  }
  // The counts in this line need not add up to the total: with 30 tables, 27 identical and 2
  // within the tolerances, the remaining 1 is the one detailed above.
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
  // The order matters, from the strongest statement to the weakest. Equal bytes are claimed before
  // the tolerances are mentioned, and the tolerances before the note on values alone, so that a
  // match reached by tolerance is not presented as an exact one.
  if (report.differs) {
    out << "A and B differ.\n";
  } else if (report.sameBytes.value_or(false)) {
    out << "No differences: A and B are the same, byte for byte.\n";
  } else if (!within.empty()) {
    out << "No differences under the tolerances.\n";
  } else if (options.valuesOnly) {
    out << "No differences in the table values (the files were not compared apart from them).\n";
  } else {
    // Two files of different framings with identical tables and no other difference end here,
    // since their bytes are not compared.
    out << "No differences.\n";
  }
}

// Fields come out in the order they are set, since ordered_json keeps insertion order. Both sides
// must have loaded.
nlohmann::ordered_json elementJson(const TableComparison& table, const Side& a, const Side& b, std::size_t offset) {
  const auto [i, j] = elementIndices(table.table, offset);
  const float x = co2dta::tableValues(a.load->tables(), table.table)[offset];
  const float y = co2dta::tableValues(b.load->tables(), table.table)[offset];
  nlohmann::ordered_json element = {{"at", elementLabel(table.table, i, j)}, {"i", i}};
  // A table with one dimension has no second index, so readers must expect "j" to be absent.
  if (table.table.isMatrix()) {
    element["j"] = j;
  }
  // The bits stand beside each value because values can look alike and still differ, as -0 and +0
  // do.
  element["a_bits"] = bitsText(x);
  element["a"] = valueJson(x);
  element["b_bits"] = bitsText(y);
  element["b"] = valueJson(y);
  return element;
}

nlohmann::ordered_json largestJson(const TableComparison& table, const Side& a, const Side& b, const Largest& largest,
                                   const char* key) {
  nlohmann::ordered_json entry = {{key, largest.amount}};
  // update adds the element's fields after the amount and would overwrite a field of the same
  // name, so the key must not be one that elementJson uses.
  entry.update(elementJson(table, a, b, largest.offset));
  return entry;
}

nlohmann::ordered_json tableJson(const TableComparison& table, const Side& a, const Side& b) {
  const co2dta::TableInfo& info = table.table;
  nlohmann::ordered_json entry = {{"table", info.name()},         {"rows", info.rows},
                                  {"columns", info.columns},      {"size", info.size()},
                                  {"differing", table.differing}, {"bits_differing", table.bitsDiffering}};
  const NumberStatistics& numbers = table.numbers;
  // The count is written even when it is 0, while the largest differences and the mean are left
  // out then; a reader should test the count first.
  nlohmann::ordered_json numberEntry = {{"count", numbers.count}};
  if (numbers.count > 0) {
    numberEntry["largest_absolute"] = largestJson(table, a, b, numbers.absolute, "difference");
    numberEntry["largest_relative"] = largestJson(table, a, b, numbers.relative, "difference");
    // Built here and not by largestJson, so that the distance is written as an integer and not as
    // the amount's own type.
    nlohmann::ordered_json ulps = {{"ulps", static_cast<std::uint64_t>(numbers.ulps.amount)}};
    ulps.update(elementJson(table, a, b, numbers.ulps.offset));
    numberEntry["largest_ulps"] = std::move(ulps);
    numberEntry["root_mean_square"] = numbers.rootMeanSquare;
  }
  entry["numbers"] = std::move(numberEntry);
  // Unlike the text form, each kind gets an entry even at a count of 0; just its "first" element
  // is left out.
  for (const KindText& kind : OTHER_KINDS) {
    const KindCount& count = table.kind(kind.kind);
    nlohmann::ordered_json kindEntry = {{"count", count.count}};
    if (count.count > 0) {
      kindEntry["first"] = elementJson(table, a, b, count.first);
    }
    entry[kind.key] = std::move(kindEntry);
  }
  // The "values" field is absent, not an empty array, when no offsets were listed.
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
  return {{"file", side.file},
          {"framing", recfile::framingName(side.framing)},
          {"bytes", side.shape.map.size},
          {"records", side.shape.map.records},
          {"loads", side.loaded()}};
}

void writeJson(const DiffReport& report, const Side& a, const Side& b, const DiffOptions& options, std::ostream& out) {
  nlohmann::ordered_json document = {{"a", sideJson(a)}, {"b", sideJson(b)}};
  // The 0 of a tolerance not given looks the same as a given 0; "given" tells whether at least one
  // of the three was set.
  document["tolerances"] = {{"given", options.toleranceGiven()},
                            {"abs", options.absolute.value_or(0)},
                            {"rel", options.relative.value_or(0)},
                            {"ulp", options.ulps.value_or(0)},
                            {"nan_payload", options.nanPayload}};
  nlohmann::ordered_json differences = nlohmann::ordered_json::array();
  for (const FileDifference& difference : report.fileDifferences) {
    nlohmann::ordered_json entry = {{"kind", difference.kind}, {"description", difference.description}};
    // The details join the entry beside its kind and description, so their keys vary with the kind
    // of difference.
    entry.update(difference.details);
    differences.push_back(std::move(entry));
  }
  document["file_differences"] = std::move(differences);
  // null means that the bytes were not compared, which is not the same as false.
  document["same_bytes"] = report.sameBytes ? nlohmann::ordered_json(*report.sameBytes) : nullptr;
  // This array is in the document even when the tables were not compared; it is then empty, and
  // the null under "tables" tells that case from no differing tables.
  nlohmann::ordered_json differing = nlohmann::ordered_json::array();
  if (report.tables) {
    const SetComparison& tables = *report.tables;
    document["tables"] = {{"count", tables.tables.size()},
                          {"identical", tables.identicalTables()},
                          {"within_tolerances", tablesWithinTolerances(tables)},
                          {"differing", tables.differingTables()}};
    for (const TableComparison& table : tables.tables) {
      if (table.differs()) {
        differing.push_back(tableJson(table, a, b));
      }
    }
  } else {
    document["tables"] = nullptr;
  }
  document["differing_tables"] = std::move(differing);
  document["differences"] = report.differs;
  // A file name may hold bytes that are not valid UTF-8, on which dump would throw by default; the
  // replace handler writes a replacement character for them instead.
  out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// A is read completely before B, so when neither can be opened the message is about A. Nothing
// goes to run.out until the comparison has succeeded, so trouble leaves no partial report.
int diff(const DiffOptions& options, CommandRun& run) {
  std::optional<Side> a =
      readSide("A", options.a, options.framingA.empty() ? options.framing : options.framingA, run.err);
  if (!a) {
    return status::TROUBLE;
  }
  std::optional<Side> b =
      readSide("B", options.b, options.framingB.empty() ? options.framing : options.framingB, run.err);
  if (!b) {
    return status::TROUBLE;
  }
  const std::optional<DiffReport> report = compare(*a, *b, options, run.err);
  if (!report) {
    return status::TROUBLE;
  }
  if (options.format == "json") {
    writeJson(*report, *a, *b, options, run.out);
  } else {
    writeText(*report, *a, *b, options, run.out);
  }
  // The answer follows the rules in force, not the bytes: files that differ within the tolerances
  // give OK.
  return report->differs ? status::NO : status::OK;
}

// A tolerance is a finite number, zero or more.
const CLI::Validator FINITE_NOT_NEGATIVE(
    [](const std::string& text) -> std::string {
      double value = 0;
      // The finite test is needed beside the sign test: NaN is not below zero, so the comparison
      // alone would let it through.
      if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0) {
        return "must be a finite number, zero or more, not " + shown(text);
      }
      // An empty text is how a CLI11 validator accepts a value; any other text is the message of
      // refusal.
      return {};
    },
    "NUMBER>=0");

// A distance in ULPs is a whole number, zero or more, in decimal digits.
const CLI::Validator WHOLE_NOT_NEGATIVE(
    [](const std::string& text) -> std::string {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The digit test refuses signs, blanks and fractions. A number that is too large passes it,
      // and is caught by the error code: 18446744073709551616 is all digits but one more than 64
      // bits can hold.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || error != std::errc() ||
          end != text.data() + text.size()) {
        return "must be a whole number, zero or more, not " + shown(text);
      }
      return {};
    },
    "COUNT>=0");

}  // namespace

void addDiffCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<DiffOptions>();
  CLI::App* command = app.add_subcommand("diff", "Say whether two table files are the same, and where they differ");
  command->add_option("A", options->a, "The first file (the old one)")->required();
  command->add_option("B", options->b, "The second file (the new one)")->required();
  command->add_option("--abs", options->absolute, "Values agree when |a - b| <= ABS + REL * max(|a|, |b|)")
      ->check(FINITE_NOT_NEGATIVE);
  command->add_option("--rel", options->relative, "See --abs")->check(FINITE_NOT_NEGATIVE);
  command->add_option("--ulp", options->ulps, "Values also agree when at most ULP representable floats apart")
      ->check(WHOLE_NOT_NEGATIVE);
  // Limiting the option to two words lets ignoreNanPayload() test for one of them and take the
  // other for granted.
  command
      ->add_option("--nan-payload", options->nanPayload,
                   "report (the default): NaNs of different bits differ; ignore: every NaN agrees with every NaN")
      ->check(CLI::IsMember({"report", "ignore"}));
  command->add_flag("--all", options->all, "List every differing value, A's and B's side by side in dump's form");
  addFramingOption(*command, "--framing", options->framing, "Read both files in this framing", true);
  // The help names --framing's value as the default, but the option itself stays empty; diff()
  // puts the common framing in its place, whatever order the options were given in.
  command->add_option("--framing-a", options->framingA, "Read A in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_option("--framing-b", options->framingB, "Read B in this framing (default --framing's)")
      ->check(framingValidator(true));
  command->add_flag("--values-only", options->valuesOnly,
                    "Compare the table values only, not the files' records and bytes apart from them");
  // diff() tests for "json" and writes text otherwise, so a third format would need a branch there
  // as well as a word here.
  command->add_option("--format", options->format, "text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  command->footer(helpFooter("co2dat diff old.dat new.dat --rel 1e-6",
                             "0 no differences (under the tolerances), 1 differences (a file that does not load\n"
                             "is one), 2 bad usage or a file that cannot be opened or read"));
  // The callback keeps the options alive through its shared pointer; run is a reference and must
  // outlive the app's parsing.
  command->callback([options, &run] { run.status = diff(*options, run); });
}

}  // namespace co2dat
