// Loads side by side: eight threads loading eight different files at once,
// native and foreign framings, good and failing, each get their own file's
// outcome. Run under ThreadSanitizer by the tsan preset, which also sees that
// the loads share nothing unguarded.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"

namespace {

using testsupport::Records;

// The sample's values moved by k million, so that each file's values are its own.
Records shiftedRecords(int k) {
  Records records = testsupport::sampleRecords();
  for (std::vector<float>& values : records) {
    for (float& value : values) value += static_cast<float>(1'000'000 * k);
  }
  return records;
}

// One thread's file and what loading it gives.
struct LoadCase {
  std::string name;
  std::vector<std::byte> bytes;  // nothing: the file does not exist
  co2dta::recfile::Framing framing;
  std::optional<Records> records;  // what a good file loads
  std::string report;              // what a failing one reports, as co2.dat
};

std::vector<LoadCase> loadCases() {
  std::vector<LoadCase> cases;
  for (int k = 0; k < 4; ++k) {
    const Records records = shiftedRecords(k);
    cases.push_back({"good" + std::to_string(k), testsupport::fileOf(records, k == 0 ? 80 : 2'147'483'639U),
                     co2dta::recfile::NATIVE_FRAMING, records, ""});
  }
  cases.push_back({"swapped", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING),
                   co2dta::recfile::SWAPPED_FRAMING, testsupport::sampleRecords(), ""});
  cases.push_back({"negative", testsupport::sampleFileIn(co2dta::recfile::NEGATIVE_FRAMING, 1000),
                   co2dta::recfile::NEGATIVE_FRAMING, testsupport::sampleRecords(), ""});
  cases.push_back({"cut", testsupport::sampleCutAt(testsupport::sampleRecordOffset(22) + 12),
                   co2dta::recfile::NATIVE_FRAMING, std::nullopt,
                   testsupport::reportOf(testsupport::readFailure(217, 22))});
  cases.push_back({"missing",
                   {},
                   co2dta::recfile::NATIVE_FRAMING,
                   std::nullopt,
                   testsupport::reportOf(testsupport::openFailure(209))});
  return cases;
}

// What is wrong with the outcome of loading the case's file; empty when nothing is.
std::string problemOf(const co2dta::LoadResult& result, const LoadCase& c) {
  if (c.records) {
    return result ? testsupport::tableMismatches(result.tables(), *c.records)
                  : c.name + " failed: " + result.failure().report();
  }
  if (result) return c.name + " loaded\n";
  const std::string report = result.failure().report("co2.dat");
  return report == c.report ? "" : c.name + " reported:\n" + report;
}

TEST(ConcurrentLoad, EightThreadsLoadingEightFilesAtOnceGetEachItsOwnOutcome) {
  const testsupport::ScratchDir dir;
  const std::vector<LoadCase> cases = loadCases();
  ASSERT_EQ(cases.size(), 8U);
  for (const LoadCase& c : cases) {
    if (c.name != "missing") testsupport::writeFile(dir / (c.name + ".dat"), c.bytes);
  }
  constexpr int LOADS = 5;
  std::vector<std::string> problems(cases.size());
  std::latch start(static_cast<std::ptrdiff_t>(cases.size()));
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < cases.size(); ++t) {
      threads.emplace_back([&, t] {
        const LoadCase& c = cases[t];
        const std::filesystem::path path = dir / (c.name + ".dat");
        start.arrive_and_wait();
        for (int n = 0; n < LOADS; ++n) problems[t] += problemOf(co2dta::load(path, c.framing), c);
      });
    }
  }
  for (std::size_t t = 0; t < cases.size(); ++t) EXPECT_EQ(problems[t], "") << cases[t].name;
}

}  // namespace
