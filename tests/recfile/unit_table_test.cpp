// Connecting, rewinding and disconnecting a unit: the connection each leaves,
// and the failure each reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recfile/record_reader.h"
#include "tests/recfile/recfile_fixture.h"
#include "tests/support/faulty_stream.h"

namespace recfiletest {
namespace {

using testsupport::connectedFileLine;
using testsupport::hostHeadline;
using testsupport::layerHeadline;
using testsupport::nameField;
using testsupport::openTextFileLine;
using testsupport::positionLine;

// F_GETFL also returns status flags such as O_APPEND. The mask leaves just the access mode, which
// can then be compared with O_RDONLY or O_RDWR.
int accessMode(std::FILE* stream) { return ::fcntl(::fileno(stream), F_GETFL) & O_ACCMODE; }

// Each record takes its values from its own number, so comparing what was read with
// sampleRecord(r, 39) also shows which record the unit stood at.
std::vector<std::byte> threeRecords() {
  testsupport::RecordFileBuilder builder;
  for (int r = 1; r <= 3; ++r) builder.values(testsupport::sampleRecord(r, 39));
  return builder.build();
}

// The report quotes the name field as it was given to the open, blanks included, so callers pass
// the field and not the trimmed path.
std::string openFailure(const std::string& headline, const std::string& field) {
  return headline + openTextFileLine(field) + positionLine(SOURCE, LINE);
}

// A name field and the file it must connect to.
struct NameCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string field;
  std::string path;
};

// Blanks are dropped at both ends but kept inside the name. A tab is no blank: it stays part of
// the name even at either end.
const NameCase NAME_CASES[] = {
    {"TrailingBlanks", nameField("co2.dat"), "co2.dat"},
    {"LeadingBlanks", nameField("  co2.dat"), "co2.dat"},
    {"NoBlanks", "co2.dat", "co2.dat"},
    {"BlankInside", nameField("co 2.dat"), "co 2.dat"},
    {"TrailingTabKept", nameField("co2.dat\t"), "co2.dat\t"},
    {"LeadingTabKept", nameField("\tco2.dat"), "\tco2.dat"},
};

class ConnectsName : public RecfileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ConnectsName, ToTheFileNamedWithBlanksTrimmed) {
  const NameCase& c = GetParam();
  testsupport::writeFile(dir_ / c.path, threeRecords());
  open(c.field);

  const co2dta::recfile::UnitConnection* connection = context_.units.find(UNIT);
  ASSERT_NE(connection, nullptr);
  EXPECT_STREQ(connection->path.get(), c.path.c_str());
  EXPECT_EQ(connection->unit, UNIT);
  EXPECT_EQ(connection->nextRecord, 1);
  EXPECT_EQ(connection->form, co2dta::recfile::Form::UNFORMATTED);
  EXPECT_EQ(connection->access, co2dta::recfile::Access::SEQUENTIAL);
  EXPECT_EQ(connection->disposition, co2dta::recfile::Disposition::KEEP);
  // Opening must not consume any of the file. The read at the end of this test gets record 1
  // without a rewind first.
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(accessMode(connection->stream), O_RDWR);
  EXPECT_EQ(readValues(39), testsupport::sampleRecord(1, 39));
}

INSTANTIATE_TEST_SUITE_P(Fields, ConnectsName, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A name whose file does not exist: the open's file text is what the report shows.
struct MissingCase {
  const char* name;
  std::string field;
  // Sets the directory up before the open. A plain function pointer is enough because the lambdas
  // in the table capture nothing.
  void (*prepare)(const std::filesystem::path& directory);
};

// In the last two cases something does stand in the directory: a link whose own entry exists but
// leads nowhere, and a co2.dat that must not be taken for the name ending in a tab.
const MissingCase MISSING_CASES[] = {
    {"NoSuchFile", nameField("co2.dat"), [](const std::filesystem::path&) {}},
    {"DanglingSymbolicLink", nameField("co2.dat"),
     [](const std::filesystem::path& d) { std::filesystem::create_symlink(d / "gone.dat", d / "co2.dat"); }},
    {"TabIsPartOfTheName", nameField("co2.dat\t"),
     [](const std::filesystem::path& d) { testsupport::writeFile(d / "co2.dat", threeRecords()); }},
};

class MissingFile : public RecfileTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFile, FailsTheOpenWith209AndLeavesTheUnitUnconnected) {
  const MissingCase& c = GetParam();
  c.prepare(dir_.path());
  const std::optional<testsupport::FatalReport> report = failureOf([&] { open(c.field); });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->text, openFailure(layerHeadline(209, "OPEN", testsupport::TEXT_209), c.field));
  EXPECT_EQ(context_.units.find(UNIT), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fields, MissingFile, ::testing::ValuesIn(MISSING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Modes passed to refuseReadWrite, in call order. The opener is a plain function with no state of
// its own, so the list lives here and a test must clear it before use.
std::vector<std::string> modesAsked;

// Refuses the read-write opening as a read-only file or file system would.
std::FILE* refuseReadWrite(const char* path, const char* mode) {
  modesAsked.emplace_back(mode);
  // Only "r+" is refused. Any other mode reaches the real fopen, so the read-only attempt that
  // follows can succeed.
  if (std::strcmp(mode, "r+") == 0) {
    errno = EROFS;
    return nullptr;
  }
  return std::fopen(path, mode);
}

TEST_F(RecfileTest, FileThatRefusesWritingIsReadThroughAReadOnlyStream) {
  modesAsked.clear();
  co2dta::recfile::setStreamOpener(&refuseReadWrite);
  connect(threeRecords());
  // Exactly two attempts, read-write first. One successful read-only opening would leave the same
  // access mode, so the order has to be checked separately.
  EXPECT_EQ(modesAsked, (std::vector<std::string>{"r+", "r"}));
  EXPECT_EQ(accessMode(context_.units.find(UNIT)->stream), O_RDONLY);
  co2dta::recfile::rewindUnit(context_, UNIT);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(readValues(39), testsupport::sampleRecord(r, 39));
  // The file holds three records, so the fourth read meets the end of the file and the report
  // names record 4.
  EXPECT_EQ(reportOf([&] { readValues(39); }),
            connectedReport(layerHeadline(217, testsupport::READ, testsupport::TEXT_217), 4));
}

TEST_F(RecfileTest, WhenBothOpeningsFailTheSecondOnesErrorIsReported) {
  co2dta::recfile::setStreamOpener([](const char*, const char* mode) -> std::FILE* {
    // The two attempts fail with different errors, so the report shows which one was kept: EACCES
    // from the second, not EROFS from the first.
    errno = std::strcmp(mode, "r+") == 0 ? EROFS : EACCES;
    return nullptr;
  });
  // The file has to exist, or the open would end with 209 before any stream is asked for.
  testsupport::writeFile(dir_ / "co2.dat", threeRecords());
  const std::string field = nameField("co2.dat");
  EXPECT_EQ(reportOf([&] { open(field); }), openFailure(hostHeadline(EACCES, "OPEN"), field));
}

TEST_F(RecfileTest, UnreadableFileFailsTheOpenWithPermissionDenied) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which may read any file; the unprivileged run of the real program "
                    "(diag_tests, UnprivilegedRun) covers this case";
  }
  testsupport::writeFile(dir_ / "co2.dat", threeRecords());
  // With no permission bits the file still passes the existence test, but both the read-write and
  // the read-only opening fail with EACCES.
  std::filesystem::permissions(dir_ / "co2.dat", std::filesystem::perms::none);
  const std::string field = nameField("co2.dat");
  EXPECT_EQ(reportOf([&] { open(field); }), openFailure(hostHeadline(EACCES, "OPEN"), field));
}

// The file vanishes after the existence test has found it.
std::FILE* removeThenOpen(const char* path, const char* mode) {
  // If the opener is called again for the read-only attempt, remove finds nothing and does not
  // throw, and fopen fails with ENOENT once more.
  std::filesystem::remove(path);
  return std::fopen(path, mode);
}

TEST_F(RecfileTest, FileRemovedAfterTheExistenceTestFailsWithNoSuchFileNot209) {
  co2dta::recfile::setStreamOpener(&removeThenOpen);
  testsupport::writeFile(dir_ / "co2.dat", threeRecords());
  const std::string field = nameField("co2.dat");
  // 209 belongs to the existence test alone. Once that has passed, a missing file is reported as
  // the system error of the opening.
  EXPECT_EQ(reportOf([&] { open(field); }), openFailure(hostHeadline(ENOENT, "OPEN"), field));
}

// On Linux a directory cannot be opened for writing, but fopen with "r" accepts it. The error
// therefore comes only when the first read returns EISDIR; the rewind before it succeeds.
TEST_F(RecfileTest, DirectoryOpensReadOnlyAndFailsAtTheFirstRead) {
  std::filesystem::create_directory(dir_ / "co2.dat");
  open(nameField("co2.dat"));
  EXPECT_EQ(accessMode(context_.units.find(UNIT)->stream), O_RDONLY);
  co2dta::recfile::rewindUnit(context_, UNIT);
  EXPECT_EQ(reportOf([&] { readValues(39); }), connectedReport(hostHeadline(EISDIR, testsupport::READ), 1, "co2.dat"));
}

// Linux opens a FIFO for reading and writing without waiting for a peer, whereas a read-only
// opening would block until a writer came. The open thus returns, and the seek of the rewind fails
// with ESPIPE. No record has been read, so the report gives 0.
TEST_F(RecfileTest, FifoOpensAndFailsAtTheRewindWithIllegalSeek) {
  ASSERT_EQ(::mkfifo((dir_ / "co2.dat").c_str(), 0600), 0);
  open(nameField("co2.dat"));
  EXPECT_EQ(reportOf([&] { co2dta::recfile::rewindUnit(context_, UNIT); }),
            connectedReport(hostHeadline(ESPIPE, "REWIND"), 0, "co2.dat"));
}

TEST_F(RecfileTest, RewindGoesBackToTheFirstRecord) {
  connect(threeRecords());
  // Rewinding a unit that has not been read yet is allowed and changes nothing.
  co2dta::recfile::rewindUnit(context_, UNIT);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 1);
  readValues(39);
  readValues(39);
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 3);

  co2dta::recfile::rewindUnit(context_, UNIT);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 1);
  EXPECT_EQ(readValues(39), testsupport::sampleRecord(1, 39));
}

TEST_F(RecfileTest, FailedRewindLeavesTheConnectionAsItWas) {
  testsupport::writeFile(dir_ / "records.dat", threeRecords());
  // Has to be in place before the open, which creates the stream that the rewind later seeks on.
  testsupport::FaultyOpener faults(testsupport::parseFault("seek:1:EIO"));
  open("records.dat");
  readValues(39);
  const std::optional<testsupport::FatalReport> report =
      failureOf([&] { co2dta::recfile::rewindUnit(context_, UNIT); });
  ASSERT_TRUE(report);
  // The report counts the last record read, 1, while nextRecord already names the one to come, 2.
  // The failed rewind must not reset it to 1.
  EXPECT_EQ(report->text, connectedReport(hostHeadline(EIO, "REWIND"), 1));
  ASSERT_NE(context_.units.find(UNIT), nullptr);
  EXPECT_EQ(context_.units.find(UNIT)->nextRecord, 2);
}

TEST_F(RecfileTest, CloseDisconnectsAndLeavesTheFileAsItWas) {
  const std::vector<std::byte> bytes = threeRecords();
  connect(bytes);
  readValues(39);
  co2dta::recfile::closeUnit(context_, UNIT);
  EXPECT_EQ(context_.units.find(UNIT), nullptr);
  // The stream was opened for reading and writing, so this checks that neither the read nor the
  // close altered a byte.
  EXPECT_EQ(testsupport::readFile(dir_ / "records.dat"), bytes);
}

TEST_F(RecfileTest, FailedCloseKeepsTheConnectionWithoutItsStream) {
  testsupport::writeFile(dir_ / "records.dat", threeRecords());
  testsupport::FaultyOpener faults(testsupport::parseFault("close:1:EIO"));
  open("records.dat");
  readValues(39);
  const std::optional<testsupport::FatalReport> report = failureOf([&] { co2dta::recfile::closeUnit(context_, UNIT); });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->text, connectedReport(hostHeadline(EIO, "CLOSE"), 1));
  const co2dta::recfile::UnitConnection* connection = context_.units.find(UNIT);
  ASSERT_NE(connection, nullptr);
  // After fclose a stream may not be used again, even when the close failed. The connection
  // therefore stays in the table with its path but with a null stream, which code that finds it
  // must allow for.
  EXPECT_EQ(connection->stream, nullptr);
  EXPECT_STREQ(connection->path.get(), "records.dat");
}

}  // namespace
}  // namespace recfiletest
