/*
 * Builds the table of failing runs that a parameterised test walks through. The input files are
 * made once, then the reports that several cases share, and each row joins them in the order of
 * ReportCase's fields. The expected reports come from the testsupport builders, not from the
 * loader under test, so the two sides stay independent. For each case, prepareCo2 must put the
 * row's co2.dat in place before the loader runs.
 */
#include "tests/diag/report_cases.h"

#include <cerrno>

#include "tests/support/expected_report.h"

namespace diagtest {
namespace {

using Bytes = std::vector<std::byte>;
using testsupport::Language;
using testsupport::openFailure;
using testsupport::readFailure;
using testsupport::reportOf;
using testsupport::statementFailure;

constexpr Language JAPANESE = Language::JAPANESE;

// The cases that use this expect the same text under any LANG: Directory and DirectoryLangJapan
// both compare with hostRead(EISDIR, 1), with no Japanese variant.
std::string hostRead(int error, int record) { return reportOf(readFailure(error, record)); }

}  // namespace

// Each name becomes a gtest parameter name unchanged, so it must be unique and made of letters,
// digits or underscores.
std::vector<ReportCase> reportCases() {
  using enum testsupport::Standing;
  const Bytes empty;
  const Bytes records25 = testsupport::sampleFile(25);
  // The altered record and the record in short9Ends are the same 9; change them together.
  const Bytes short9 = testsupport::sampleWithValues(9, 1520);
  const Bytes good = testsupport::sampleFile();
  // One byte less leaves the last trailing word incomplete. The expected report is ends26, the
  // same as for a file that stops after 25 records.
  const Bytes cutInLastTrailingWord = testsupport::cutAt(good, good.size() - 1);
  // In the rows, {} is an empty vector in the bytes column but an absent value in the fault
  // column.
  const std::optional<std::string> unset;
  const std::string missing = reportOf(openFailure(209));
  // Shared by the LANG values "ja_JP.eucJP", "Japan" and "japan " with its blank: the Japanese
  // report is expected only for the exact word japan.
  const std::string emptyEnds = reportOf(readFailure(217, 1));
  const std::string ends26 = reportOf(readFailure(217, 26));
  const std::string short9Ends = reportOf(readFailure(219, 9));
  return {
      {"Missing", NOTHING, {}, unset, {}, missing},
      {"MissingLangC", NOTHING, {}, "C", {}, missing},
      {"MissingLangLocaleName", NOTHING, {}, "ja_JP.eucJP", {}, missing},
      {"MissingLangJapan", NOTHING, {}, "japan", {}, reportOf(openFailure(209).in(JAPANESE))},
      {"DanglingLink", DANGLING_LINK, {}, unset, {}, missing},
      {"Empty", FILE, empty, unset, {}, emptyEnds},
      {"EmptyLangLocaleName", FILE, empty, "ja_JP.eucJP", {}, emptyEnds},
      {"EmptyLangJapanCapitalised", FILE, empty, "Japan", {}, emptyEnds},
      {"EmptyLangJapanWithBlank", FILE, empty, "japan ", {}, emptyEnds},
      {"EmptyLangEmpty", FILE, empty, "", {}, emptyEnds},
      {"EmptyLangJapan", FILE, empty, "japan", {}, reportOf(readFailure(217, 1).in(JAPANESE))},
      {"TwentyFiveRecords", FILE, records25, unset, {}, ends26},
      {"TwentyFiveRecordsLangUtf8", FILE, records25, "en_US.UTF-8", {}, ends26},
      {"TwentyFiveRecordsLangJapan", FILE, records25, "japan", {}, reportOf(readFailure(217, 26).in(JAPANESE))},
      {"NinthRecordShort", FILE, short9, unset, {}, short9Ends},
      {"NinthRecordShortLangLocaleName", FILE, short9, "ja_JP.eucJP", {}, short9Ends},
      {"NinthRecordShortLangJapan", FILE, short9, "japan", {}, reportOf(readFailure(219, 9).in(JAPANESE))},
      {"Directory", DIRECTORY, {}, unset, {}, hostRead(EISDIR, 1)},
      {"DirectoryLangJapan", DIRECTORY, {}, "japan", {}, hostRead(EISDIR, 1)},
      {"Fifo", FIFO, {}, unset, {}, reportOf(statementFailure(ESPIPE, "REWIND", 0, testsupport::FIRST_REWIND_LINE))},
      // The stream reads 8192 bytes at a time: its second read falls inside
      // the values of record 10, the second matrix.
      {"ReadFailsInsideRecord10", FILE, good, unset, "read:2:EIO", hostRead(EIO, 10)},
      {"ReadFailsInsideRecord1", FILE, good, unset, "read:1:ENOSPC", hostRead(ENOSPC, 1)},
      {"FirstRewindFails", FILE, good, unset, "seek:1:EIO",
       reportOf(statementFailure(EIO, "REWIND", 0, testsupport::FIRST_REWIND_LINE))},
      {"LastRewindFails", FILE, good, "japan", "seek:2:EIO",
       reportOf(statementFailure(EIO, "REWIND", 26, testsupport::LAST_REWIND_LINE))},
      {"CloseFails", FILE, good, unset, "close:1:EIO",
       reportOf(statementFailure(EIO, "CLOSE", 0, testsupport::CLOSE_LINE))},
      {"BothOpeningsFail", FILE, good, unset, "open:1+:EACCES", reportOf(openFailure(EACCES))},
      // The failed read-write opening leaves its error number behind; the
      // end of the file met later is reported as such all the same.
      {"ReadOnlyOpeningThenEmpty", FILE, empty, unset, "open:1:EACCES", emptyEnds},
      {"ReadOnlyOpeningThenCutInLastTrailingWord", FILE, cutInLastTrailingWord, unset, "open:1:EACCES", ends26},
  };
}

// The loader is given no path, so the caller must also make this directory the working directory.
void prepareCo2(const ReportCase& c, const std::filesystem::path& directory) {
  testsupport::makeStanding(directory / "co2.dat", c.kind, c.bytes);
}

}  // namespace diagtest
