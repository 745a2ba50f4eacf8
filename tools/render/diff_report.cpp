/*
 * Renders a finished comparison of two table files, A and B, as text for a person or as JSON. The
 * text form starts with the two sides, goes on to what differs apart from the values, then gives
 * one block per table with differing values, the totals and a one-line verdict. Most of the
 * figures come ready-made in the report; the values printed beside them are looked up in the
 * tables both sides have loaded, so a table block can be written only when both loads succeeded.
 * The JSON form skips these text writers and converts documents built in co2dta::findings.
 */
#include "tools/render/diff_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "co2dta/diag/fatal.h"
#include "tools/render/table_text.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

std::string numberText(double value, int digits) {
  // Room for the longest result: at 17 digits a double takes at most 24 characters, as in
  // -1.7976931348623157e+308.
  char text[40];
  (void)std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

using co2dta::findings::tablesWithinTolerances;
using co2dta::findings::unlistedValues;

// Turns a flat offset into the table's storage into the element's indices, so that a line names
// the element as a reader knows it.
std::string labelAt(const co2dta::TableInfo& table, std::size_t offset) {
  const auto [i, j] = co2dta::findings::elementIndices(table, offset);
  return elementLabel(table, i, j);
}

// The text for the values of A and B at the offset: "A 1, B 2", with their bits when asked for.
std::string pairText(const co2dta::findings::TableComparison& table, const DiffSide& a, const DiffSide& b,
                     std::size_t offset, bool bits) {
  // Both sides must have loaded, and the one offset must address the same element in each, since
  // both lookups use the same table description.
  const float x = co2dta::tableValues(a.load->tables(), table.table)[offset];
  const float y = co2dta::tableValues(b.load->tables(), table.table)[offset];
  if (bits) {
    return "A " + bitsText(x) + " " + valueText(x) + ", B " + bitsText(y) + " " + valueText(y);
  }
  return "A " + valueText(x) + ", B " + valueText(y);
}

struct KindText {
  co2dta::findings::DifferenceKind kind;
  const char* text;
};

// The differences that the number statistics do not cover. writeTableText prints them in this
// order, so reordering the rows reorders the report.
constexpr KindText OTHER_KINDS[] = {
    {co2dta::findings::DifferenceKind::SIGNED_ZERO, "-0 against +0"},
    {co2dta::findings::DifferenceKind::NAN_PAYLOAD, "NaNs of different bits"},
    {co2dta::findings::DifferenceKind::NAN_AGAINST_VALUE, "a NaN against a value that is not NaN"},
    {co2dta::findings::DifferenceKind::INFINITE, "an infinity against another value"},
};

// Seventeen significant digits bring back the same double when read again, so a suggested
// tolerance pasted into the command line is not rounded below the one that was found: 0.1 is
// written as 0.10000000000000001.
std::string exactText(double value) { return numberText(value, 17); }

}  // namespace

std::string suggestionText(const co2dta::findings::Suggestion& suggestion) {
  return "--abs " + exactText(suggestion.absolute) + ", --rel " + exactText(suggestion.relative) + " or --ulp " +
         std::to_string(suggestion.ulps);
}

namespace {

void writeSuggestion(const co2dta::findings::Suggestion& suggestion, std::ostream& out) {
  if (suggestion.passes) {
    out << "  passes alone with " << suggestionText(suggestion) << '\n';
    return;
  }
  // The verb follows the count: "1 value agrees under none", "3 values agree under none".
  out << "  no tolerance passes: " << plural(suggestion.withoutTolerance, "value")
      << (suggestion.withoutTolerance == 1 ? " agrees" : " agree")
      << " under none (a NaN against a number, an infinity against another value, or NaNs of different bits)";
  if (suggestion.allowed > 0) {
    out << ", " << suggestion.allowed << " allowed";
  }
  out << '\n';
}

// A bin whose two ends are equal is printed as a single distance, any other as from-to. The values
// that have no distance are counted after the bins, so they are not silently dropped.
void writeDistribution(const co2dta::findings::Distribution& distribution, std::ostream& out) {
  const co2dta::findings::UlpHistogram& histogram = distribution.histogram;
  out << "  distances in ULPs:";
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = co2dta::findings::UlpHistogram::binRange(k);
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
  // With nothing counted there is no median and no average to show, so both lines are left out.
  if (distribution.count > 0) {
    out << "  median absolute difference " << numberText(distribution.medianAbsolute, 9) << '\n';
    out << "  decimal digits matching " << numberText(distribution.averageDigits, 3) << " on average, "
        << numberText(distribution.worstDigits, 3) << " at worst\n";
  }
}

// A column of the statistics table: the value as a float shows it, wide enough for the longest.
std::string statisticText(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%14.9g", value);
  return text;
}

// The heading and the rows must be kept in step by hand: the count ends at column 23, the next
// three columns take 15 characters each and the last takes 20. Changing a width here or in
// statisticText means changing the heading too.
void writeStatistics(const co2dta::findings::TableStatistics& statistics, std::ostream& out) {
  out << "  statistics      count        minimum        maximum           mean  standard deviation\n";
  const std::pair<const char*, const co2dta::findings::Moments*> rows[] = {
      {"A    ", &statistics.a}, {"B    ", &statistics.b}, {"A - B", &statistics.difference}};
  for (const auto& [name, moments] : rows) {
    char count[24];
    (void)std::snprintf(count, sizeof count, "%11lld", static_cast<long long>(moments->count));
    out << "    " << name << "   " << count;
    // A row without finite values keeps its count but gets no figures; the note on values left out
    // still follows and explains the gap.
    if (moments->count > 0) {
      out << ' ' << statisticText(moments->minimum) << ' ' << statisticText(moments->maximum) << ' '
          << statisticText(moments->mean) << "      " << statisticText(moments->standardDeviation);
    }
    if (moments->notFinite > 0) {
      out << "  (" << moments->notFinite << " not finite, left out)";
    }
    out << '\n';
  }
}

// The counts CDO's diffn flags per field, when there is any.
void writeSignsAndZeros(const co2dta::findings::TableStatistics& statistics, std::ostream& out) {
  if (statistics.signChanges == 0 && statistics.zerosOnlyInA == 0 && statistics.zerosOnlyInB == 0) {
    return;
  }
  out << "  opposite signs: " << plural(statistics.signChanges, "value")
      << "; zero on one side only: " << statistics.zerosOnlyInA << " in A, " << statistics.zerosOnlyInB << " in B\n";
}

// Writes one table's block, from the summary through the largest differences and the optional
// parts to the listed values. The caller passes only tables with at least one differing value, and
// only when both sides have loaded.
void writeTableText(const co2dta::findings::TableComparison& table, const DiffSide& a, const DiffSide& b,
                    const DiffShown& options, const DiffReport& report, std::ostream& out) {
  const co2dta::TableInfo& info = table.table;
  out << info.name() << ": " << table.differing << " of " << info.size() << " values differ";
  // The wording follows differs(), not the count before it: a table can have 3 differing values
  // and still be "within the 5 allowed".
  if (report.rules.allowanceGiven) {
    out << ", " << (table.differs() ? "beyond the " : "within the ") << table.allowed << " allowed";
  }
  out << '\n';
  const co2dta::findings::NumberStatistics& numbers = table.numbers;
  // When every differing value is of another kind, such as a NaN against a number, there is no
  // largest difference and the offsets point at nothing worth showing.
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
    // Says what the mean was taken over when it leaves some out: with 10 values differing and 8 of
    // them pairs of numbers, it adds "over the 8 values where both are numbers".
    if (numbers.count != table.differing) {
      out << ", over the " << plural(numbers.count, "value") << " where both are numbers";
    }
    out << '\n';
  }
  for (const KindText& kind : OTHER_KINDS) {
    const co2dta::findings::KindCount& count = table.kind(kind.kind);
    if (count.count > 0) {
      out << "  " << kind.text << ": " << plural(count.count, "value") << ", the first at "
          << labelAt(info, count.first) << ": " << pairText(table, a, b, count.first, true) << '\n';
    }
  }
  writeSignsAndZeros(table.statistics, out);
  if (options.statistics) {
    writeStatistics(table.statistics, out);
  }
  if (options.distribution) {
    writeDistribution(table.distribution, out);
  }
  if (options.suggest) {
    writeSuggestion(table.suggestion, out);
  }
  const std::span<const float> x = co2dta::tableValues(a.load->tables(), info);
  const std::span<const float> y = co2dta::tableValues(b.load->tables(), info);
  // One line per listed element: label, bits and value in A, bits and value in B. The offsets may
  // be fewer than the differing values; the remainder is counted in unlisted.
  for (const std::size_t offset : table.differingOffsets) {
    out << labelAt(info, offset) << ' ' << bitsText(x[offset]) << ' ' << valueText(x[offset]) << ' '
        << bitsText(y[offset]) << ' ' << valueText(y[offset]) << '\n';
  }
  if (table.unlisted > 0) {
    out << "  " << plural(table.unlisted, "more differing value") << " not listed (--max-listed)\n";
  }
}

void writeOverallSuggestion(const co2dta::findings::SetComparison& tables, std::ostream& out) {
  const co2dta::findings::Suggestion all = tables.suggestion();
  if (all.passes) {
    out << "Every table passes alone with " << suggestionText(all) << ".\n";
    return;
  }
  std::string names;
  for (const co2dta::findings::TableComparison& table : tables.tables) {
    if (!table.suggestion.passes) {
      names += (names.empty() ? "" : ", ") + std::string(table.table.name());
    }
  }
  // The names are joined with ", ", so a comma means more than one table and selects "do". This
  // holds as long as no table name contains a comma itself.
  out << "No tolerance makes every table pass: " << names << " never "
      << (names.find(',') == std::string::npos ? "does" : "do") << ".\n";
}

}  // namespace

std::string diffSideSummary(const DiffSide& side) {
  return side.label + ": " + shownName(side.shownAs) + " (" + std::to_string(side.shape.map.size) + " bytes, " +
         plural(side.shape.map.records, "whole record") +
         (side.framing == co2dta::recfile::NATIVE_FRAMING ? std::string()
                                                          : ", read as " + co2dta::recfile::framingName(side.framing)) +
         ")";
}

void writeDiffText(const DiffReport& report, const DiffSide& a, const DiffSide& b, const DiffShown& options,
                   std::ostream& out) {
  out << diffSideSummary(a) << '\n' << diffSideSummary(b) << '\n';
  // A side flagged as wide gets its explanation and, on a line of its own, the command that writes
  // the 32-bit file.
  for (const DiffSide* side : {&a, &b}) {
    if (side->wide.wide) {
      out << wrapped(side->label + ": " + side->wide.what + "; to write the 32-bit file:") << "  " << side->wide.command
          << '\n';
    }
  }
  if (!report.fileDifferences.empty()) {
    out << "Apart from the values:\n";
    for (const FileDifference& difference : report.fileDifferences) {
      // A "load" difference must carry both "side" and "reads_whole_as" in its details, since the
      // results of find are dereferenced unchecked. The second may hold something other than a
      // string, and then no framing is proposed.
      if (difference.kind == "load") {
        // The report's own bytes: the JSON form holds it converted to UTF-8.
        const DiffSide& side = *difference.details.find("side")->string() == a.label ? a : b;
        out << "  " << side.label << " does not load; le_escreve_co2 reports:\n" << shownReport(side.load->failure());
        if (const std::string* whole = difference.details.find("reads_whole_as")->string(); whole != nullptr) {
          const std::string& name = *whole;
          out << "  " << side.label << " reads whole as " << name << ": --framing-" << (side.label == "A" ? "a" : "b")
              << ' ' << name << '\n';
        }
      } else {
        out << "  " << difference.description << '\n';
      }
    }
  }
  // Without tables the report ends here, because everything below reads them. An unset sameBytes
  // counts as not the same.
  if (!report.tables) {
    out << "The tables are not compared: " << (a.loaded() ? "B does not load" : "A does not load")
        << (!a.loaded() && !b.loaded() ? ", nor does B" : "") << ".\n";
    out << (report.sameBytes.value_or(false) ? "A and B are the same, byte for byte, but do not load.\n"
                                             : "A and B differ.\n");
    return;
  }
  const co2dta::findings::SetComparison& tables = *report.tables;
  for (const co2dta::findings::TableComparison& table : tables.tables) {
    // Tests the count rather than differs(), so tables that pass only thanks to an allowance are
    // still shown.
    if (table.differing > 0) {
      writeTableText(table, a, b, options, report, out);
    }
  }
  if (options.suggest) {
    writeOverallSuggestion(tables, out);
  }
  if (const std::int64_t unlisted = unlistedValues(tables); unlisted > 0) {
    out << "In all " << plural(unlisted, "differing value") << " not listed (--max-listed).\n";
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
  // The order of the tests matters: a difference outranks all else, and identical bytes are
  // reported before the weaker statements about tolerances or values alone.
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

nlohmann::ordered_json diffSideJson(const DiffSide& side) { return jsonOf(co2dta::findings::diffSideDocument(side)); }

nlohmann::ordered_json diffDocumentOf(const DiffReport& report, const DiffSide& a, const DiffSide& b,
                                      const DiffShown& options) {
  return jsonOf(co2dta::findings::diffDocument(report, a, b, options));
}

// Indents by one space and leaves non-ASCII text unescaped. The replace handler puts U+FFFD for
// bytes that are not valid UTF-8, which a file name may contain; the default handler would throw
// instead.
void writeDiffJson(const nlohmann::ordered_json& document, std::ostream& out) {
  out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace co2tool
