// The utility under valgrind's memcheck on good and failing files: no invalid
// access, no use of uninitialised memory, no leak. A failing run ends with
// _Exit, so what it still holds is reachable, never lost.
//
// It runs the dynamically linked twin of le_escreve_co2 (the same sources):
// memcheck cannot follow a statically linked C library's start-up and reports
// its own false errors there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/robustness/framing_model.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace {

struct MemcheckCase {
  const char* name;
  std::optional<std::vector<std::byte>> file;  // none: no co2.dat at all
  int exitStatus;
  const char* report;
};

// The sample with a value more in every record, in sub-records of at most maxSubrecordBytes.
std::vector<std::byte> surplusInSubrecordsOf(std::uint32_t maxSubrecordBytes) {
  testsupport::Records records = testsupport::sampleRecords();
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    records[static_cast<std::size_t>(r - 1)] = testsupport::sampleRecord(r, testsupport::valuesTaken(r) + 1);
  }
  return testsupport::fileOf(records, maxSubrecordBytes);
}

std::vector<std::byte> withLeadingWord(int record, std::uint32_t word) {
  return testsupport::withLeadingWord(testsupport::sampleFile(), record, word);
}

TEST(Memcheck, CleanOnGoodAndFailingFiles) {
  const MemcheckCase cases[] = {
      {"the sample", testsupport::sampleFile(), 0, ""},
      {"surplus values in 80-byte sub-records", surplusInSubrecordsOf(80), 0, ""},
      {"cut inside record 12", testsupport::sampleCutAt(testsupport::sampleRecordOffset(12) + 100), 127, nullptr},
      {"record 9 of 1520 values", withLeadingWord(9, 6080), 127, nullptr},
      {"record 1 claiming 2 GiB more", withLeadingWord(1, 0xffffffffU), 127, nullptr},
      {"no file", std::nullopt, 127, nullptr},
  };
  for (const MemcheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir;
    if (c.file) testsupport::writeFile(dir / "co2.dat", *c.file);
    const std::string log = (dir / "memcheck.log").string();
    const testsupport::ProcessResult result =
        testsupport::runProcess({CO2DTA_VALGRIND, "--error-exitcode=99", "--leak-check=full", "--log-file=" + log,
                                 testsupport::builtProgram("le_escreve_co2_dynamic").string()},
                                {.workingDirectory = dir.path(), .environment = {{"LANG", "C"}}, .input = {}});
    const std::vector<std::byte> logBytes = testsupport::readFile(log);
    const std::string memcheck(reinterpret_cast<const char*>(logBytes.data()), logBytes.size());
    EXPECT_EQ(result.exitStatus, c.exitStatus) << memcheck;
    EXPECT_NE(memcheck.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << memcheck;
    EXPECT_EQ(result.out, "");
    std::string report = c.report != nullptr ? c.report : testsupport::reportOf(testsupport::openFailure(209));
    if (c.file && c.exitStatus != 0) report = robustness::expectedReport(robustness::modelLoad(*c.file), "co2.dat");
    EXPECT_EQ(result.err, report);
  }
}

}  // namespace
