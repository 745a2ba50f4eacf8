// Reading framed records: what a read delivers, where it leaves the unit, and
// which failure it reports when the record or the file falls short.
#include "recfile/record_reader.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/recfile/recfile_fixture.h"
#include "tests/recfile/record_bytes.h"
#include "tests/support/faulty_stream.h"

namespace recfiletest {
namespace {

using testsupport::hostHeadline;
using testsupport::layerHeadline;
using testsupport::READ;
using testsupport::RecordFileBuilder;

const std::string HEADLINE_217 = layerHeadline(217, READ, testsupport::TEXT_217);
const std::string HEADLINE_219 = layerHeadline(219, READ, testsupport::TEXT_219);

// A record that a read takes values from, and what the read delivers.
struct ReadCase {
  const char* name;
  Bytes record;
  int wanted;
  std::vector<float> delivered;
};

std::vector<float> firstOf(int count, int of) {
  std::vector<float> all = values(of);
  all.resize(static_cast<std::size_t>(count));
  return all;
}

std::vector<ReadCase> readCases() {
  const std::vector<float> v39 = values(39);
  const Bytes payload39 = asBytes(v39);
  const Bytes first80(payload39.begin(), payload39.begin() + 80);
  const Bytes last76(payload39.begin() + 80, payload39.end());
  const Bytes withExtraByte = concat({payload39, Bytes{std::byte{0x5a}}});
  return {
      {"ExactRecord", record(v39), 39, v39},
      {"SurplusValuePassedOver", record(values(40)), 39, v39},
      {"OddLengthWord157", subrecord(157, withExtraByte, 157), 39, v39},
      {"TrailingWordDiffers", subrecord(156, payload39, 0xdead'beefU), 39, v39},
      {"TwoSubrecords80And76", record(v39, 80), 39, v39},
      {"ThreeSubrecordsReadForFewerThanTheFirstHolds", record(values(30), 40), 5, firstOf(5, 30)},
      {"ValuesSplitAcrossSubrecords", record(v39, 6), 39, v39},
      {"EmptyContinuedSubrecordInside",
       concat({subrecord(0x8000'0050U, first80, 80), subrecord(0x8000'0000U, {}, 0x8000'0000U),
               subrecord(76, last76, 0x8000'004cU)}),
       39, v39},
      {"EmptyContinuedSubrecordFirst",
       concat({subrecord(0x8000'0000U, {}, 0), subrecord(156, payload39, 0x8000'009cU)}), 39, v39},
      {"EmptyLastSubrecordAfterAllValues",
       concat({subrecord(0x8000'009cU, payload39, 156), subrecord(0, {}, 0x8000'0000U)}), 39, v39},
      {"WholeMatrix", record(values(1521)), 1521, values(1521)},
      {"MatrixWithSurplus", record(values(1600)), 1521, firstOf(1521, 1600)},
  };
}

class ReadsRecord : public RecfileTest, public ::testing::WithParamInterface<ReadCase> {};

// Each record is followed by a one-value marker record: reading the marker
// next proves that the read left the unit exactly at the following record.
TEST_P(ReadsRecord, DeliversTheFirstValuesAndStopsAtTheNextRecord) {
  const ReadCase& c = GetParam();
  const float marker[] = {MARKER};
  connect(concat({c.record, record(marker)}));

  EXPECT_EQ(readValues(c.wanted), c.delivered);
  EXPECT_EQ(position(), static_cast<long>(c.record.size()));
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 2);
  EXPECT_EQ(readValues(1), std::vector<float>{MARKER});
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 3);
}

INSTANTIATE_TEST_SUITE_P(Framings, ReadsRecord, ::testing::ValuesIn(readCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A record that holds fewer values than wanted, or no record at all.
struct ShortCase {
  const char* name;
  Bytes file;
  int wanted;
  std::string headline;
};

std::vector<ShortCase> shortCases() {
  const Bytes payload38 = asBytes(values(38));
  return {
      {"LengthWord152ForThirtyNineValues", subrecord(152, payload38, 152), 39, HEADLINE_219},
      {"EmptyRecordForOneValue", Bytes(8, std::byte{0}), 1, HEADLINE_219},
      {"EmptyRecordForThirtyNineValues", Bytes(8, std::byte{0}), 39, HEADLINE_219},
      {"LastSubrecordShort", record(values(38), 80), 39, HEADLINE_219},
      {"EmptyLastSubrecordWithValuesStillWanted",
       concat({subrecord(0x8000'0098U, payload38, 152), subrecord(0, {}, 0x8000'0000U)}), 39, HEADLINE_219},
      {"EmptyFile", {}, 39, HEADLINE_217},
      {"EmptyContinuedSubrecordThenEndOfFile", subrecord(0x8000'0000U, {}, 0), 39, HEADLINE_217},
  };
}

class FallsShort : public RecfileTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(FallsShort, ReportsTheFailureForRecordOne) {
  const ShortCase& c = GetParam();
  connect(c.file);
  EXPECT_EQ(reportOf([&] { readValues(c.wanted); }), connectedReport(c.headline, 1));
}

INSTANTIATE_TEST_SUITE_P(Framings, FallsShort, ::testing::ValuesIn(shortCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecfileTest, RecordTooShortLeavesTheDestinationUntouched) {
  connect(subrecord(152, asBytes(values(38)), 152));
  std::vector<float> destination(39, -1.0F);
  reportOf([&] { co2dta::recfile::readRecord(context_, UNIT, destination); });
  EXPECT_EQ(destination, std::vector<float>(39, -1.0F));
}

// A record cut short at every byte. Up to firstSafeCut the read needs bytes
// that are missing and fails with 217, whether they are values, a trailing
// word or a leading word met while passing over sub-records; from there on it
// only passes over missing bytes and succeeds, and the next read meets the end.
struct CutCase {
  const char* name;
  Bytes record;
  int wanted;
  std::size_t firstSafeCut;
};

std::vector<CutCase> cutCases() {
  const std::vector<float> v39 = values(39);
  return {
      {"ExactRecord", record(v39), 39, 164},
      {"TwoSubrecords", record(v39, 80), 39, 172},
      {"SurplusValue", record(values(40)), 39, 160},
      {"ThreeSubrecordsReadShort", record(values(30), 40), 5, 100},
      {"EmptyContinuedSubrecordInside",
       concat({subrecord(0x8000'0050U, asBytes(values(20)), 80), subrecord(0x8000'0000U, {}, 0x8000'0000U),
               subrecord(76, asBytes(values(19)), 0x8000'004cU)}),
       39, 180},
  };
}

class CutRecord : public RecfileTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutRecord, EndOfFileInsideTheReadIsReadPastEndOfFile) {
  const CutCase& c = GetParam();
  for (std::size_t cut = 0; cut < c.record.size(); ++cut) {
    SCOPED_TRACE("file cut after " + std::to_string(cut) + " bytes");
    const std::span<const std::byte> bytes(c.record.data(), cut);
    if (cut < c.firstSafeCut) {
      EXPECT_EQ(reportOf([&] {
                  connect(bytes);
                  readValues(c.wanted);
                }),
                connectedReport(HEADLINE_217, 1));
    } else {
      EXPECT_EQ(reportOf([&] {
                  connect(bytes);
                  readValues(c.wanted);
                  readValues(1);
                }),
                connectedReport(HEADLINE_217, 2));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, CutRecord, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Errors the platform reports stay host errors with their own number.
TEST_F(RecfileTest, DirectoryFailsAtTheFirstReadWithIsADirectory) {
  std::filesystem::create_directory(dir_ / "records.dat");
  open("records.dat");
  EXPECT_EQ(reportOf([&] { readValues(39); }), connectedReport(hostHeadline(EISDIR, READ), 1));
}

// A fault of the stream under one read of a record of `held` values.
struct StreamFaultCase {
  const char* name;
  int held;
  const char* fault;
  int wanted;
  std::string headline;
};

// Names the case in the test list instead of dumping its bytes.
void PrintTo(const StreamFaultCase& c, std::ostream* out) { *out << c.name; }

std::vector<StreamFaultCase> streamFaultCases() {
  const std::string eio = hostHeadline(EIO, READ);
  return {
      // The record is longer than the stream's buffer: its second read falls inside the values wanted.
      {"ReadFailingHalfwayThroughARecord", 3000, "read:2:EIO", 3000, eio},
      // 8188 payload bytes put the trailing word just past the stream's first buffer.
      {"ReadFailingAtTheTrailingWord", 2047, "read:2:EIO", 2047, eio},
      {"FailedMoveOverTheRestOfARecord", 3000, "seek:1:EIO", 1, eio},
      // The record is too short whether or not passing over its rest succeeds.
      {"FailedMoveOverAShortRecordStillReportsTheShortRecord", 3000, "seek:1:EIO", 3001, HEADLINE_219},
  };
}

class StreamFault : public RecfileTest, public ::testing::WithParamInterface<StreamFaultCase> {};

// Errors the platform reports stay host errors with their own number.
TEST_P(StreamFault, IsReportedForTheRecordBeingRead) {
  const StreamFaultCase& c = GetParam();
  testsupport::writeFile(dir_ / "records.dat", record(values(c.held)));
  testsupport::FaultyOpener faults(testsupport::parseFault(c.fault));
  open("records.dat");
  EXPECT_EQ(reportOf([&] { readValues(c.wanted); }), connectedReport(c.headline, 1));
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFault, ::testing::ValuesIn(streamFaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-write opening that failed leaves its error number behind; the end of
// the file met afterwards is still reported as the end of the file.
TEST_F(RecfileTest, EndOfFileAfterAReadOnlyOpeningIsNotReportedWithTheOpeningsError) {
  co2dta::recfile::setStreamOpener([](const char* path, const char* mode) -> std::FILE* {
    if (std::strcmp(mode, "r+") == 0) {
      errno = EACCES;
      return nullptr;
    }
    return std::fopen(path, mode);
  });
  const Bytes full = record(values(39));
  for (const std::size_t cut : {std::size_t{0}, std::size_t{100}, full.size() - 2}) {
    SCOPED_TRACE("file cut after " + std::to_string(cut) + " bytes");
    EXPECT_EQ(reportOf([&] {
                connect({full.data(), cut});
                readValues(39);
              }),
              connectedReport(HEADLINE_217, 1));
  }
}

TEST_F(RecfileTest, ReadsRecordsOneAfterAnotherCountingThem) {
  RecordFileBuilder builder;
  for (int r = 1; r <= 4; ++r) builder.values(testsupport::sampleRecord(r, 10 + r));
  connect(builder.build());
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(readValues(10), testsupport::sampleRecord(r, 10));
    EXPECT_EQ(context_.units.find(UNIT)->nextRecord, r + 1);
  }
  EXPECT_EQ(reportOf([&] { readValues(1); }), connectedReport(HEADLINE_217, 5));
}

}  // namespace
}  // namespace recfiletest
