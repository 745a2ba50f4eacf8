// The real program as a separate process: its standard error byte for byte
// and its exit status for every case of the report table, runs as a user
// whom permissions bind, and what the normal end does with open units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/diag/report_cases.h"
#include "tests/support/expected_report.h"
#include "tests/support/file_state.h"
#include "tests/support/process.h"

namespace diagtest {
namespace {

using testsupport::builtProgram;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::runProcess;

class ProgramReport : public ::testing::TestWithParam<ReportCase> {};

// Cases with a fault run the same steps through le_escreve_co2_faults.
TEST_P(ProgramReport, IsWrittenToStandardErrorWithStatus127) {
  const ReportCase& c = GetParam();
  const testsupport::ScratchDir dir;
  prepareCo2(c, dir.path());
  const std::filesystem::path co2 = dir / "co2.dat";
  if (c.kind == testsupport::Standing::FILE) testsupport::backdate(co2);
  const std::optional<testsupport::FileState> before =
      c.kind == testsupport::Standing::FILE ? std::optional(testsupport::fileState(co2)) : std::nullopt;

  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment["LANG"] = c.lang;
  options.environment["CO2DTA_FAULT"] = c.fault;
  const char* program = c.fault ? "le_escreve_co2_faults" : "le_escreve_co2";
  const ProcessResult result = runProcess({builtProgram(program).string()}, options);

  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.report);
  if (before) {
    EXPECT_TRUE(testsupport::fileState(co2) == *before);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramReport, ::testing::ValuesIn(reportCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FaultProgram, WithoutAFaultLoadsLikeTheUtility) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment["CO2DTA_FAULT"] = std::nullopt;
  const ProcessResult result = runProcess({builtProgram("le_escreve_co2_faults").string()}, options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out + result.err, "");
}

TEST(FaultProgram, RefusesAFaultItCannotRead) {
  const testsupport::ScratchDir dir;
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment["CO2DTA_FAULT"] = "read:0:EIO";
  const ProcessResult result = runProcess({builtProgram("le_escreve_co2_faults").string()}, options);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err, "le_escreve_co2_faults: CO2DTA_FAULT=read:0:EIO is not KIND:N:ERROR or KIND:N+:ERROR\n");
}

// Runs the program as a user whom file permissions bind: as root, through
// setpriv as the unprivileged user 65534; otherwise as the current user.
class UnprivilegedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    if (::geteuid() != 0) return;
    if (!std::filesystem::exists(SETPRIV)) {
      GTEST_SKIP() << "running as root and " << SETPRIV
                   << " (util-linux) is missing, so the program cannot run as an unprivileged user";
    }
    // The build tree may lie where that user cannot go; a copy of the program can be reached.
    std::filesystem::permissions(programDir_.path(), std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::group_exec |
                                                         std::filesystem::perms::others_exec);
    std::filesystem::copy_file(builtProgram("le_escreve_co2"), programDir_ / "le_escreve_co2");
    prefix_ = {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"};
    const ProcessResult probe = run({"/bin/sh", "-c", "test \"$(id -u)\" = 65534"});
    if (probe.exitStatus != 0) {
      GTEST_SKIP() << "running as root, but setpriv could not drop to user 65534 (status " << probe.exitStatus
                   << "): " << probe.err;
    }
  }

  [[nodiscard]] std::string program() const {
    return ::geteuid() == 0 ? (programDir_ / "le_escreve_co2").string() : builtProgram("le_escreve_co2").string();
  }

  [[nodiscard]] ProcessResult run(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), prefix_.begin(), prefix_.end());
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    options.environment["LANG"] = std::nullopt;
    return runProcess(argv, options);
  }

  // Writes co2.dat with the permissions for others (as root) or for its owner
  // (otherwise); its state as written.
  testsupport::FileState writeCo2(const std::vector<std::byte>& bytes, bool readable, bool writable) {
    std::filesystem::remove(co2_);
    testsupport::writeFile(co2_, bytes);
    testsupport::backdate(co2_);
    testsupport::FileState written = testsupport::fileState(co2_);
    using std::filesystem::perms;
    perms mode = perms::owner_read | perms::owner_write;
    if (::geteuid() == 0) {
      if (readable) mode |= perms::others_read;
      if (writable) mode |= perms::others_write;
    } else {
      mode = (readable ? perms::owner_read : perms::none) | (writable ? perms::owner_write : perms::none);
    }
    std::filesystem::permissions(co2_, mode);
    return written;
  }

  // The state of co2.dat now, read whatever its permissions.
  [[nodiscard]] testsupport::FileState co2State() const {
    std::filesystem::permissions(co2_, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    return testsupport::fileState(co2_);
  }

  static constexpr const char* SETPRIV = "/usr/bin/setpriv";
  testsupport::ScratchDir dir_;
  testsupport::ScratchDir programDir_;
  std::filesystem::path co2_ = dir_ / "co2.dat";
  std::vector<std::string> prefix_;
};

TEST_F(UnprivilegedRun, UnreadableFileFailsTheOpenWithPermissionDenied) {
  const testsupport::FileState before = writeCo2(testsupport::sampleFile(), false, false);
  const ProcessResult result = run({program()});
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, testsupport::reportOf(testsupport::openFailure(EACCES)));
  EXPECT_TRUE(co2State() == before);
}

TEST_F(UnprivilegedRun, ReadOnlyFileLoads) {
  const testsupport::FileState before = writeCo2(testsupport::sampleFile(), true, false);
  const ProcessResult result = run({program()});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_TRUE(co2State() == before);
}

// The read-write opening failed with EACCES; that number must not stand in
// for the end of the file met later.
TEST_F(UnprivilegedRun, ReadOnlyFileThatEndsEarlyReportsTheEndOfTheFile) {
  const std::vector<std::byte> cut = testsupport::sampleCutAt(testsupport::sampleFile().size() - 1);
  const struct {
    std::vector<std::byte> bytes;
    int record;
  } cases[] = {{{}, 1}, {testsupport::sampleFile(25), 26}, {cut, 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
    writeCo2(c.bytes, true, false);
    const ProcessResult result = run({program()});
    EXPECT_EQ(result.exitStatus, 127);
    EXPECT_EQ(result.err, testsupport::reportOf(testsupport::readFailure(217, c.record)));
  }
}

// The normal end flushes every unit, closes all but the standard streams, and
// ends with the status it was given, writing nothing itself.
TEST(ProcessEnd, NormalEndFlushesAndClosesWhatIsConnectedButTheStandardStreams) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  for (const int status : {0, 3}) {
    ProcessOptions options;
    options.workingDirectory = dir.path();
    const ProcessResult result =
        runProcess({builtProgram("process_end_probe").string(), "normal", std::to_string(status)}, options);
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "waiting in the buffer of standard output\n"
              "units left connected: no\n"
              "co2.dat closed: yes\n"
              "written.txt closed: yes\n"
              "written.txt complete: yes\n"
              "standard output open: yes\n"
              "standard error open: yes\n");
  }
}

// The abnormal end writes the report and stops: no exit handler runs and no
// unit is flushed, so nothing reaches standard output or the unit's file.
TEST(ProcessEnd, FatalEndRunsNoExitHandlerAndFlushesNothing) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  ProcessOptions options;
  options.workingDirectory = dir.path();
  const ProcessResult result = runProcess({builtProgram("process_end_probe").string(), "fatal"}, options);
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "FIO-F-217/CLOSE/unit=10/attempt to read past end of file.\n"
            " File name = written.txt    unformatted, sequential access   record = 0\n"
            " In source file process_end_probe, at line number 9\n");
  EXPECT_EQ(std::filesystem::file_size(dir / "written.txt"), 0U);
}

}  // namespace
}  // namespace diagtest
