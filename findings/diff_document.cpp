/*
 * Turns a finished comparison of two files into one tree of keys and values, without comparing
 * anything itself. diffDocument drives it: it writes the two sides, the tolerances, the file
 * differences and the table totals, then calls tableDocument for tables with differing values.
 * That function builds its entry from small helpers, and wherever an element is shown,
 * elementDocument reads its two values back from the loaded files by offset. The comparison stores
 * offsets rather than values, so both loads must still be held while the document is built.
 * Results that were not computed are written as null, which keeps them apart from zero and false.
 */
#include "findings/diff_document.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "co2dta/diag/fatal.h"
#include "findings/words.h"

namespace co2dta::findings {
namespace {

using Object = Document::Object;

struct KindKey {
  DifferenceKind kind;
  const char* key;
};

// Differences other than those under "numbers", each with the key it gets in a table's entry.
// tableDocument walks this array, so its order is the order of the keys, and a kind without a row
// here would not appear in the document.
constexpr KindKey OTHER_KINDS[] = {
    {DifferenceKind::SIGNED_ZERO, "signed_zeros"},
    {DifferenceKind::NAN_PAYLOAD, "nan_payloads"},
    {DifferenceKind::NAN_AGAINST_VALUE, "nan_against_value"},
    {DifferenceKind::INFINITE, "infinities"},
};

// Both loads are dereferenced unchecked, so call this only when both files loaded. One offset
// serves both sides because the values come from the same table of each file.
Document elementDocument(const TableComparison& table, const DiffSide& a, const DiffSide& b, std::size_t offset) {
  const auto [i, j] = elementIndices(table.table, offset);
  const float x = tableValues(a.load->tables(), table.table)[offset];
  const float y = tableValues(b.load->tables(), table.table)[offset];
  // Members appended in place: a diff lists every differing element, and a
  // page of two files writes them all.
  Object element;
  // A matrix element has seven members: at, i, j, a_bits, a, b_bits and b. A vector element leaves
  // out j and has six.
  element.reserve(7);
  element.emplace_back("at", elementLabel(table.table, i, j));
  element.emplace_back("i", i);
  if (table.table.isMatrix()) {
    element.emplace_back("j", j);
  }
  // The bits stand beside the value because values alone can hide a difference: 0 and -0 are equal
  // as numbers but have different bits.
  element.emplace_back("a_bits", bitsText(x));
  element.emplace_back("a", valueDocument(x));
  element.emplace_back("b_bits", bitsText(y));
  element.emplace_back("b", valueDocument(y));
  return element;
}

// Puts the amount first under the given key, then merges in the element where it occurred, so both
// lie in one flat object.
Document largestDocument(const TableComparison& table, const DiffSide& a, const DiffSide& b, const Largest& largest,
                         const char* key) {
  Document entry = Object{{key, largest.amount}};
  entry.update(elementDocument(table, a, b, largest.offset));
  return entry;
}

Document histogramDocument(const UlpHistogram& histogram) {
  Document bins = Document::array();
  for (std::size_t k = 0; k < histogram.bins.size(); ++k) {
    const auto [from, to] = UlpHistogram::binRange(k);
    bins.push_back(Object{{"from", from}, {"to", to}, {"count", histogram.bins[k]}});
  }
  return Object{{"bins", std::move(bins)}, {"without_distance", histogram.withoutDistance}};
}

// When no suggestion passes, the three limits become null, so a reader cannot take leftover
// numbers for usable tolerances.
Document suggestionDocument(const Suggestion& suggestion) {
  Document entry = Object{{"passes", suggestion.passes}};
  entry["abs"] = suggestion.passes ? Document(suggestion.absolute) : nullptr;
  entry["rel"] = suggestion.passes ? Document(suggestion.relative) : nullptr;
  entry["ulp"] = suggestion.passes ? Document(suggestion.ulps) : nullptr;
  entry["without_tolerance"] = suggestion.withoutTolerance;
  return entry;
}

Document momentsDocument(const Moments& moments) {
  // With no values counted there is no minimum, maximum, mean or deviation, so these become null
  // while the two counts stay numbers.
  const auto whenCounted = [&](double value) { return moments.count > 0 ? Document(value) : Document(nullptr); };
  return Object{{"count", moments.count},
                {"not_finite", moments.notFinite},
                {"min", whenCounted(moments.minimum)},
                {"max", whenCounted(moments.maximum)},
                {"mean", whenCounted(moments.mean)},
                {"std", whenCounted(moments.standardDeviation)}};
}

Document tableDocument(const TableComparison& table, const DiffSide& a, const DiffSide& b, const DiffShown& options,
                       const DiffReport& report) {
  const TableInfo& info = table.table;
  Document entry = Object{{"table", std::string(info.name())}, {"rows", info.rows},
                          {"columns", info.columns},           {"size", info.size()},
                          {"differing", table.differing},      {"bits_differing", table.bitsDiffering}};
  const NumberStatistics& numbers = table.numbers;
  Document numberEntry = Object{{"count", numbers.count}};
  // The largest differences point at elements by offset, and with a count of 0 there is no such
  // element to look up.
  if (numbers.count > 0) {
    numberEntry["largest_absolute"] = largestDocument(table, a, b, numbers.absolute, "difference");
    numberEntry["largest_relative"] = largestDocument(table, a, b, numbers.relative, "difference");
    // Built by hand instead of through largestDocument so that the amount is cast and written as a
    // whole number.
    Document ulps = Object{{"ulps", static_cast<std::uint64_t>(numbers.ulps.amount)}};
    ulps.update(elementDocument(table, a, b, numbers.ulps.offset));
    numberEntry["largest_ulps"] = std::move(ulps);
    numberEntry["root_mean_square"] = numbers.rootMeanSquare;
  }
  entry["numbers"] = std::move(numberEntry);
  for (const KindKey& kind : OTHER_KINDS) {
    const KindCount& count = table.kind(kind.kind);
    Document kindEntry = Object{{"count", count.count}};
    if (count.count > 0) {
      kindEntry["first"] = elementDocument(table, a, b, count.first);
    }
    entry[kind.key] = std::move(kindEntry);
  }
  const TableStatistics& statistics = table.statistics;
  entry["sign_changes"] = statistics.signChanges;
  entry["zeros_one_side"] = Object{{"a", statistics.zerosOnlyInA}, {"b", statistics.zerosOnlyInB}};
  if (options.statistics) {
    entry["statistics"] = Object{{"a", momentsDocument(statistics.a)},
                                 {"b", momentsDocument(statistics.b)},
                                 {"difference", momentsDocument(statistics.difference)}};
  }
  // The distribution is written whether or not options.distribution is set; in this entry the
  // options decide only on statistics, suggest and unlisted.
  const Distribution& distribution = table.distribution;
  entry["ulp_histogram"] = histogramDocument(distribution.histogram);
  entry["median_abs_difference"] = distribution.count > 0 ? Document(distribution.medianAbsolute) : nullptr;
  entry["digits_matching"] =
      distribution.count > 0
          ? Document(Object{{"average", distribution.averageDigits}, {"worst", distribution.worstDigits}})
          : nullptr;
  if (report.rules.fromFile || report.rules.allowanceGiven) {
    // Rules are stored in table order from index 0 while records count from 1, so record 1 takes
    // tables[0].
    entry["rule"] = ruleDocument(report.rules.tables[static_cast<std::size_t>(info.record - 1)], info.size());
    entry["within_allowance"] = !table.differs();
  }
  if (options.suggest) {
    entry["suggest"] = suggestionDocument(table.suggestion);
  }
  if (!table.differingOffsets.empty()) {
    Document values = Document::array();
    for (const std::size_t offset : table.differingOffsets) {
      values.push_back(elementDocument(table, a, b, offset));
    }
    entry["values"] = std::move(values);
  }
  // Under a cap the key is present even when its value is 0, which tells a reader that the listing
  // is complete.
  if (options.capped) {
    entry["unlisted"] = table.unlisted;
  }
  return entry;
}

}  // namespace

std::vector<std::string> tablesWithinTolerances(const SetComparison& tables) {
  std::vector<std::string> names;
  for (const TableComparison& table : tables.tables) {
    // Identical tables are left out, as they need no tolerance to agree. The differs() verdict is
    // the one tableDocument writes, negated, as within_allowance.
    if (!table.identical() && !table.differs()) {
      names.emplace_back(table.table.name());
    }
  }
  return names;
}

std::int64_t unlistedValues(const SetComparison& tables) {
  std::int64_t unlisted = 0;
  for (const TableComparison& table : tables.tables) {
    unlisted += table.unlisted;
  }
  return unlisted;
}

// The hex is taken from the report as passed in, not from the UTF-8 text, so the original bytes
// can be recovered whatever the conversion changed.
void addReportFields(Document& object, const std::string& report) {
  object["report"] = diag::reportInUtf8(report);
  object["report_bytes_hex"] = hexBytes(report);
  object["report_encoding"] = diag::reportEncoding();
}

Document valueDocument(float value) {
  char text[VALUE_TEXT_ROOM];
  const char* end = writeValueText(value, text);
  // JSON has no number for infinity or NaN, so these go out as their text.
  if (!std::isfinite(value)) {
    return std::string_view(text, static_cast<std::size_t>(end - text));
  }
  // The number is read back from the text instead of widening the float. Where the text is 0.1 the
  // result is the double 0.1; widening 0.1f would give 0.10000000149011612.
  double number = 0;
  (void)std::from_chars(text, end, number);
  return number;
}

Document ruleDocument(const TableRule& rule, std::int64_t tableSize) {
  const Tolerance& tolerance = rule.tolerance;
  Document entry = Object{{"given", tolerance.given},
                          {"abs", tolerance.absolute},
                          {"rel", tolerance.relative},
                          {"ulp", tolerance.ulps},
                          {"nan_payload", tolerance.ignoreNanPayload ? "ignore" : "report"}};
  const Allowance& allowance = rule.allowance;
  // The key tells which form the allowance has, percent or values; values_allowed then gives the
  // limit worked out for this table's size.
  entry["allow"] = allowance.percent ? Object{{"percent", *allowance.percent}} : Object{{"values", allowance.count}};
  entry["values_allowed"] = allowance.valuesAllowed(tableSize);
  return entry;
}

// Uses only what was learned before loading, apart from the loaded flag, so it also works for a
// file that failed to load.
Document diffSideDocument(const DiffSide& side) {
  return Object{{"file", side.shownAs},
                {"framing", recfile::framingName(side.framing)},
                {"bytes", side.shape.map.size},
                {"records", side.shape.map.records},
                {"loads", side.loaded()},
                {"wide_values", side.wide.wide ? Document(Object{{"values", side.wide.asDoubles.values},
                                                                 {"implausible", side.wide.asDoubles.implausible},
                                                                 {"command", side.wide.command}})
                                               : Document()}};
}

Document diffDocument(const DiffReport& report, const DiffSide& a, const DiffSide& b, const DiffShown& options) {
  Document document = Object{{"a", diffSideDocument(a)}, {"b", diffSideDocument(b)}};
  const RuleOptions& rules = options.rules;
  // Unset limits are written as 0, and "given" tells them from a real 0: an explicit abs of 0
  // makes it true, since toleranceGiven asks whether an option is set, not what it holds.
  document["tolerances"] = Object{{"given", rules.toleranceGiven()},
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
  Document differences = Document::array();
  for (const FileDifference& difference : report.fileDifferences) {
    // A description may quote the utility's headline, EUC-JP under LANG=japan; the document's text is UTF-8.
    Document entry = Object{{"kind", difference.kind}, {"description", diag::reportInUtf8(difference.description)}};
    entry.update(difference.details);
    differences.push_back(std::move(entry));
  }
  document["file_differences"] = std::move(differences);
  // Null means the bytes were not compared, false that they were and differ.
  document["same_bytes"] = report.sameBytes ? Document(*report.sameBytes) : nullptr;
  Document differing = Document::array();
  if (report.tables) {
    const SetComparison& tables = *report.tables;
    Document within = Document::array();
    for (std::string& name : tablesWithinTolerances(tables)) {
      within.push_back(std::move(name));
    }
    document["tables"] = Object{{"count", tables.tables.size()},
                                {"identical", tables.identicalTables()},
                                {"within_tolerances", std::move(within)},
                                {"differing", tables.differingTables()}};
    for (const TableComparison& table : tables.tables) {
      // Selects on the count of differing values, not on differs(). A table with 3 differing
      // values for which differs() is false is therefore named under within_tolerances and also
      // gets an entry here, while one with a count of 0 gets none even if its bits differ.
      if (table.differing > 0) {
        differing.push_back(tableDocument(table, a, b, options, report));
      }
    }
  } else {
    // Without a table comparison this is null and differing_tables stays an empty array, so check
    // "tables" before reading the empty array as agreement.
    document["tables"] = nullptr;
  }
  document["differing_tables"] = std::move(differing);
  if (options.capped) {
    document["unlisted"] = report.tables ? Document(unlistedValues(*report.tables)) : nullptr;
  }
  if (options.suggest) {
    document["suggest"] = report.tables ? suggestionDocument(report.tables->suggestion()) : nullptr;
  }
  // Copied from the report, not derived from the lists above, so an empty differing_tables alone
  // does not mean false.
  document["differences"] = report.differs;
  return document;
}

}  // namespace co2dta::findings
