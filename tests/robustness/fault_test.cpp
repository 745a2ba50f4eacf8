// Platform calls failing inside a read, where the framing puts them: a read
// error on a length word is the platform's error, not the end of the file; a
// failed move over a record's rest or over its further sub-records is
// reported; a failed move after a record too short leaves the 219 standing.
// Each run is le_escreve_co2_faults as a separate process; the file is left
// as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "co2dta/recfile/format.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/file_state.h"
#include "tests/support/process.h"

namespace {

using testsupport::RecordFileBuilder;

constexpr std::uint32_t CONTINUED = co2dta::recfile::CONTINUATION_FLAG;

struct FaultCase {
  const char* name;
  std::vector<std::byte> file;
  const char* fault;
  std::string report;
};

// The report of a read of the record failing with the error.
std::string hostError(int error, int record) { return testsupport::reportOf(testsupport::readFailure(error, record)); }

// The sample, record `split` (if any) in sub-records of 80 bytes, with
// record 1 preceded by `empty` empty sub-records, each saying another follows:
// they move every later record 8 bytes on without a repositioning of the
// stream, so the reads of its buffer fall at the same bytes of the file.
std::vector<std::byte> afterEmptySubrecords(int empty, int split = 0) {
  RecordFileBuilder builder;
  for (int i = 0; i < empty; ++i) builder.rawWord(CONTINUED).rawWord(i == 0 ? 0 : CONTINUED);
  const std::vector<float> first = testsupport::sampleRecord(1, 39);
  builder.rawWord(156).raw(std::as_bytes(std::span(first))).rawWord(empty == 0 ? 156 : 156 | CONTINUED);
  for (int r = 2; r <= testsupport::CO2_RECORDS; ++r) {
    const std::vector<float> record = testsupport::sampleRecord(r, testsupport::valuesTaken(r));
    if (r == split) {
      builder.raw(RecordFileBuilder(80).values(record).build());
    } else {
      builder.values(record);
    }
  }
  return builder.build();
}

// A record that holds more than is taken: its rest is passed over by a repositioning.
std::vector<std::byte> withSurplus(std::size_t surplus) {
  return testsupport::sampleWithValues(1, 39 + static_cast<int>(surplus / 4));
}

std::vector<FaultCase> faultCases() {
  const std::vector<float> first = testsupport::sampleRecord(1, 39);
  const std::span<const std::byte> firstBytes = std::as_bytes(std::span(first));
  std::vector<FaultCase> cases;
  // With no repositioning since the first rewind, the stream's second read
  // of the file is the one that brings byte 8192 (it reads 8192 bytes at a
  // time). In the sample, record 9 begins at byte 1288 and its trailing word
  // at 7376; in 80-byte sub-records its second leading word is at 1376.
  cases.push_back(
      {"ReadFailsAtALeadingWord", afterEmptySubrecords((8192 - 1288) / 8), "read:2:EIO", hostError(EIO, 9)});
  cases.push_back(
      {"ReadFailsAtATrailingWord", afterEmptySubrecords((8192 - 7376) / 8), "read:2:EIO", hostError(EIO, 9)});
  cases.push_back({"ReadFailsAtTheLeadingWordOfTheNextSubrecord", afterEmptySubrecords((8192 - 1376) / 8, 9),
                   "read:2:EIO", hostError(EIO, 9)});
  // A repositioning drops the buffer; the next read starts from where it moved to.
  cases.push_back(
      {"ReadFailsAtTheLeadingWordOfASubrecordPassedOver",
       testsupport::sampleWithRecord(1,
                                     [&](RecordFileBuilder& b) {
                                       std::vector<std::byte> payload(8182, std::byte{0});
                                       std::memcpy(payload.data(), firstBytes.data(), firstBytes.size());
                                       b.rawWord(8182 | CONTINUED).raw(payload).rawWord(8182);
                                       b.rawWord(76).raw(std::vector<std::byte>(76)).rawWord(76 | CONTINUED);
                                     }),
       "read:2:EIO", hostError(EIO, 1)});
  // The first repositioning of the file is the first rewind.
  cases.push_back({"SeekFailsPassingOverARecordsRest", withSurplus(20000), "seek:2:EIO", hostError(EIO, 1)});
  cases.push_back(
      {"SeekFailsPassingOverFurtherSubrecords",
       testsupport::sampleWithRecord(1,
                                     [&](RecordFileBuilder& b) {
                                       b.rawWord(156 | CONTINUED).raw(firstBytes).rawWord(156);
                                       b.rawWord(20000).raw(std::vector<std::byte>(20000)).rawWord(20000 | CONTINUED);
                                     }),
       "seek:2:EIO", hostError(EIO, 1)});
  {
    std::vector<std::byte> file = testsupport::sampleWithValues(10, testsupport::valuesTaken(10) - 1);
    const robustness::ModelOutcome model = robustness::modelLoad(file);
    cases.push_back({"SeekFailsPassingOverATooShortRecord", std::move(file), "seek:2:EIO",
                     robustness::expectedReport(model, "co2.dat")});
  }
  return cases;
}

class ReadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReadFaults, ReportTheirFailureAndLeaveTheFileAlone) {
  const FaultCase& c = GetParam();
  const testsupport::ScratchDir dir;
  const std::filesystem::path co2 = dir / "co2.dat";
  testsupport::writeFile(co2, c.file);
  testsupport::backdate(co2);
  const testsupport::FileState before = testsupport::fileState(co2);

  const testsupport::ProcessResult result = testsupport::runProcess(
      {testsupport::builtProgram("le_escreve_co2_faults").string()},
      {.workingDirectory = dir.path(), .environment = {{"LANG", "C"}, {"CO2DTA_FAULT", c.fault}}, .input = {}});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.report);
  EXPECT_TRUE(testsupport::fileState(co2) == before);

  // Without the fault the same file loads, or fails as the framing says: the fault alone makes the report.
  const testsupport::ProcessResult clean = testsupport::runProcess(
      {testsupport::builtProgram("le_escreve_co2_faults").string()},
      {.workingDirectory = dir.path(), .environment = {{"LANG", "C"}, {"CO2DTA_FAULT", std::nullopt}}, .input = {}});
  const robustness::ModelOutcome model = robustness::modelLoad(c.file);
  EXPECT_EQ(clean.exitStatus, model.loaded ? 0 : 127);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFaults, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
