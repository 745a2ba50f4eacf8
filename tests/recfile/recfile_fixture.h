// A scratch directory as working directory, a unit context of its own, fatal
// reports kept in-process, and the plain stream opener back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recfile/record_reader.h"
#include "recfile/unit_table.h"
#include "tests/support/captured_report.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/scoped_process_state.h"

namespace recfiletest {

inline constexpr std::int32_t UNIT = 100;
inline constexpr std::string_view SOURCE = "recfile_test";
inline constexpr int LINE = 7;

class RecfileTest : public ::testing::Test {
 protected:
  RecfileTest() { context_.statement.at(SOURCE, LINE); }
  ~RecfileTest() override { co2dta::recfile::setStreamOpener(nullptr); }

  // Writes the file and connects the unit to it.
  void connect(std::span<const std::byte> bytes, const std::string& name = "records.dat") {
    testsupport::writeFile(dir_ / name, bytes);
    open(name);
  }

  // Connects the unit to the name as the loader's open does.
  void open(std::string_view field) {
    co2dta::recfile::openUnit(context_, UNIT, field, co2dta::recfile::Form::UNFORMATTED,
                              co2dta::recfile::OpenStatus::OLD);
  }

  // The report the work ends with; an empty text, and a failed test, if it completes.
  std::string reportOf(const std::function<void()>& work) {
    const std::optional<testsupport::FatalReport> report = testsupport::runCapturingReport(context_, work);
    if (!report) {
      ADD_FAILURE() << "the statement completed";
      return {};
    }
    EXPECT_EQ(report->status, 127);
    return report->text;
  }

  // The report the work ends with, every unit left as the failure left it.
  std::optional<testsupport::FatalReport> failureOf(const std::function<void()>& work) {
    testsupport::CapturedReports capture(context_);
    try {
      work();
    } catch (testsupport::FatalReport& report) {
      return std::move(report);
    }
    return std::nullopt;
  }

  // The whole report of a failure on the connected unit.
  static std::string connectedReport(const std::string& headline, std::int64_t record,
                                     std::string_view path = "records.dat") {
    return headline + testsupport::connectedFileLine(path, record) + testsupport::positionLine(SOURCE, LINE);
  }

  long position() { return std::ftell(context_.units.find(UNIT)->stream); }

  // Reads the unit's next record, taking count values.
  std::vector<float> readValues(int count) {
    std::vector<float> destination(static_cast<std::size_t>(count));
    co2dta::recfile::readRecord(context_, UNIT, destination);
    return destination;
  }

  testsupport::ScratchDir dir_;
  testsupport::ScopedWorkingDirectory workingDirectory_{dir_.path()};
  co2dta::recfile::UnitContext context_;
  // A statement that fails where the test expects none fails the test, not the process.
  testsupport::CapturedReports unexpectedReports_{context_};
};

}  // namespace recfiletest
