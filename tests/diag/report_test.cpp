// The fatal report written in-process through the capture seam: the table of
// the utility's failing runs, and the report's forms driven directly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "co2dta/diag/fatal.h"
#include "co2dta/diag/statement.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "recfile/unit_table.h"
#include "tests/diag/report_cases.h"
#include "tests/support/captured_report.h"
#include "tests/support/expected_report.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/scoped_process_state.h"

namespace diagtest {
namespace {

// Each entry of reportCases() becomes one test here. The program tests take the same table, so the
// report written in this process and the one written by the separate program are held to the same
// bytes.
class LoaderReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(LoaderReport, IsWrittenByteForByte) {
  const ReportCase& c = GetParam();
  const testsupport::ScratchDir dir;
  prepareCo2(c, dir.path());
  // run() takes no path, so the scratch directory has to be the working directory for the loader
  // to meet the case's co2.dat. It is declared after dir and so is destroyed before it.
  const testsupport::ScopedWorkingDirectory workingDirectory(dir.path());
  const testsupport::ScopedEnvironmentVariable lang("LANG", c.lang);
  // Stays empty for a case without a fault, and the loader then opens plain streams. It is
  // declared at this level so that the faulty opener outlives the run below.
  std::optional<testsupport::FaultyOpener> faults;
  if (c.fault) {
    const std::optional<testsupport::Fault> fault = testsupport::parseFault(*c.fault);
    // Without this stop, a fault that could not be parsed would be passed on as no fault, and the
    // case would test something else.
    ASSERT_TRUE(fault) << *c.fault;
    faults.emplace(fault);
  }

  const std::optional<testsupport::FatalReport> report =
      testsupport::runCapturingReport(co2dta::loader::utilityContext().units, [] { co2dta::loader::Co2Loader::run(); });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, 127);
  EXPECT_EQ(report->text, c.report);
}

INSTANTIATE_TEST_SUITE_P(Runs, LoaderReport, ::testing::ValuesIn(reportCases()),
                         [](const auto& info) { return info.param.name; });

// The report's forms, from the statement context alone.
class ReportForms : public ::testing::Test {
 protected:
  std::string reportOf(std::int32_t code) {
    const std::optional<testsupport::FatalReport> report =
        testsupport::runCapturingReport(context_, [&] { co2dta::recfile::raiseIoError(context_, code); });
    return report ? report->text : "(no report)";
  }

  // googletest builds a new fixture for each test, so no statement carries over. A test sets the
  // position with at() and the statement with begin() before it calls reportOf.
  co2dta::recfile::UnitContext context_;

  // The expected texts below are the English ones, so a LANG from the surrounding shell must not
  // choose the language.
  const testsupport::ScopedEnvironmentVariable lang_{"LANG", std::nullopt};
};

TEST_F(ReportForms, StatementWithoutFileHasNoFileLine) {
  context_.statement.at("caller", 6, 12);
  context_.statement.begin("CLOSE", 7);
  EXPECT_EQ(reportOf(217),
            "FIO-F-217/CLOSE/unit=7/attempt to read past end of file.\n"
            " In source file caller, at line number 12\n");
}

TEST_F(ReportForms, HostErrorWithoutFileHasNoFileLine) {
  // The line number -3 and the unit -1 are to be printed as signed numbers, with neither dropped
  // nor replaced.
  context_.statement.at("caller", 6, -3);
  context_.statement.begin("unformatted read", -1);
  EXPECT_EQ(reportOf(EBADF), "FIO/stdio: " + std::string(std::strerror(EBADF)) +
                                 "\n"
                                 "FIO-F-/unformatted read/unit=-1/error code returned by host stdio - 9.\n"
                                 " In source file caller, at line number -3\n");
}

// Names and texts are written at their stated lengths, not up to a NUL.
TEST_F(ReportForms, SourceNameAndOpenTextAreWrittenAtTheirLengths) {
  const char source[] = "le_escreve_co2.f90";
  const char text[] = "co2.dat  \0 and beyond";
  context_.statement.at(source, 14, 58);
  context_.statement.begin("OPEN", 100);
  // Twelve characters are the 7 of co2.dat, two blanks, the NUL, a blank and the first letter of
  // "and"; the source name is likewise cut to 14, which drops ".f90".
  context_.statement.noteOpenFileName(text, 12);
  using namespace std::string_literals;
  // The s suffix keeps the whole literal; a plain C string would end the expected text at the NUL.
  EXPECT_EQ(reportOf(209),
            "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist.\n"
            " File name = co2.dat  \0 a\n"
            " In source file le_escreve_co2, at line number 58\n"s);
}

TEST_F(ReportForms, EveryStatementForgetsTheOpenText) {
  const char text[] = "co2.dat";
  context_.statement.at("caller", 6, 1);
  context_.statement.begin("OPEN", 100);
  context_.statement.noteOpenFileName(text, 7);
  // Only the file name is forgotten: the position given by at() before the OPEN still stands in
  // the report.
  context_.statement.begin("REWIND", 100);
  EXPECT_EQ(reportOf(217),
            "FIO-F-217/REWIND/unit=100/attempt to read past end of file.\n"
            " In source file caller, at line number 1\n");
}

// The expected Japanese texts are converted from UTF-8 by iconv; their EUC-JP
// lengths show that the conversion took every character.
TEST(IoErrorText, ExpectedJapaneseTextsAreWholeInEucJp) {
  using testsupport::Language;
  EXPECT_EQ(testsupport::layerText(209, Language::JAPANESE).size(), 51U);
  EXPECT_EQ(testsupport::layerText(217, Language::JAPANESE).size(), 46U);
  EXPECT_EQ(testsupport::layerText(219, Language::JAPANESE).size(), 48U);
}

TEST(IoErrorText, FollowsLangAtEveryLookup) {
  testsupport::ScopedEnvironmentVariable lang("LANG", "japan");
  EXPECT_EQ(co2dta::diag::ioErrorText(209).size(), 51U);
  EXPECT_EQ(co2dta::diag::ioErrorText(217).size(), 46U);
  EXPECT_EQ(co2dta::diag::ioErrorText(219).size(), 48U);
  ::setenv("LANG", "C", 1);
  // The text has no full stop; the one seen in the reports is added when the report is written.
  EXPECT_EQ(co2dta::diag::ioErrorText(217), "attempt to read past end of file");
  ::setenv("LANG", "japan", 1);
  EXPECT_EQ(co2dta::diag::ioErrorText(217).substr(0, 2), "\xa5\xd5");
}

}  // namespace
}  // namespace diagtest
