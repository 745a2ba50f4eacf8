// What co2dat brings into its process: no NetCDF or HDF5 library for the
// commands that do not need one, which its helper has instead; where it
// looks for that helper, and what it says when the helper is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::inDirectory;
using testsupport::ProcessResult;
using testsupport::ScratchDir;

std::string textOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool namesNetcdf(const std::string& text) {
  return text.find("libnetcdf") != std::string::npos || text.find("libhdf5") != std::string::npos;
}

// The maps of co2dat while `write -` waits for its text on a pipe held open here.
std::string mapsOfAWaitingCommand() {
  int input[2];
  if (::pipe(input) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const ScratchDir dir;
  const std::string program = testsupport::builtProgram("co2dat").string();
  const std::string output = (dir / "out.dat").string();
  std::vector<std::string> args{program, "write", "-", "-o", output};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    throw std::runtime_error("cannot start co2dat");
  }
  // Waiting means reading standard input: system call 0, first argument 0.
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::string maps;
  for (int tries = 0; tries < 1000 && maps.empty(); ++tries) {
    if (textOf(proc / "syscall").starts_with("0 0x0 ")) {
      maps = textOf(proc / "maps");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return maps;
}

TEST(Co2datStartup, ACommandWithoutNetcdfMapsNoNetcdfLibraryWhichTheHelperLinks) {
  const std::string maps = mapsOfAWaitingCommand();
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << "co2dat was not seen waiting for its text";
  EXPECT_FALSE(namesNetcdf(maps)) << maps;

  const ProcessResult tool = testsupport::runProcess({"/usr/bin/ldd", testsupport::builtProgram("co2dat").string()});
  ASSERT_EQ(tool.exitStatus, 0) << tool.err;
  EXPECT_FALSE(namesNetcdf(tool.out)) << tool.out;
  const ProcessResult helper = testsupport::runProcess({"/usr/bin/ldd", CO2DAT_NETCDF_HELPER_BUILT});
  ASSERT_EQ(helper.exitStatus, 0) << helper.err;
  EXPECT_TRUE(namesNetcdf(helper.out)) << helper.out;
}

// co2dat copied alone into bin/ of a scratch tree, where its helper is not;
// it runs in another directory, on PATH, which holds a program of the
// helper's name where a search through PATH or from the current directory
// (as if it were co2dat's) would find one.
class LoneCo2dat : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tree_ / "bin");
    std::filesystem::create_directories(work_);
    std::filesystem::copy_file(testsupport::builtProgram("co2dat"), tree_ / "bin" / "co2dat");
    for (const std::filesystem::path& decoy :
         {work_ / "co2dat-netcdf", (work_ / CO2DAT_NETCDF_HELPER).lexically_normal()}) {
      std::filesystem::create_directories(decoy.parent_path());
      std::ofstream(decoy) << "#!/bin/sh\necho decoy; exit 0\n";
      std::filesystem::permissions(decoy, std::filesystem::perms::owner_all);
    }
    testsupport::writeFile(work_ / "co2.dat", testsupport::sampleFile());
  }

  [[nodiscard]] ProcessResult run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{(tree_ / "bin" / "co2dat").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ProcessOptions options = inDirectory(work_);
    options.environment["PATH"] = work_.string() + ":/usr/bin:/bin";
    return testsupport::runProcess(argv, options);
  }

  ScratchDir tree_;
  ScratchDir scratch_;
  std::filesystem::path work_ = scratch_ / "bin";
};

TEST_F(LoneCo2dat, ANetcdfCommandIsOneLineAndStatusTwoWithoutItsHelper) {
  const ProcessResult made = testsupport::runProcess(
      {testsupport::builtProgram("co2dat").string(), "export", "co2.dat", "-o", "tables.nc"}, inDirectory(work_));
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  const std::string helper = (tree_.path() / "bin" / CO2DAT_NETCDF_HELPER).lexically_normal().string();
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"export", "co2.dat", "-o", "again.nc"}, {"write", "tables.nc", "-o", "back.dat"}}) {
    SCOPED_TRACE(command[0]);
    const ProcessResult result = run(command);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "co2dat " + command[0] + ": cannot run co2dat's NetCDF helper " + helper +
                              ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(work_ / command[3]));
  }
}

// The hand-over comes once the command line is parsed: a NetCDF command's
// help and its usage errors are co2dat's own, helper or not.
TEST_F(LoneCo2dat, ANetcdfCommandsHelpAndUsageNeedNoHelper) {
  const ProcessResult help = run({"export", "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.err;
  EXPECT_EQ(help.out, co2dattest::co2dat({"export", "--help"}).out);
  const ProcessResult usage = run({"export", "co2.dat"});
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_EQ(usage.err, "co2dat export: --output is required (see co2dat export --help)\n");
  const ProcessResult writeHelp = run({"write", "--help"});
  EXPECT_EQ(writeHelp.exitStatus, 0) << writeHelp.err;
}

TEST_F(LoneCo2dat, EveryOtherCommandRunsWithoutIt) {
  const ProcessResult dumped = run({"dump", "co2.dat"});
  ASSERT_EQ(dumped.exitStatus, 0) << dumped.err;
  testsupport::writeFile(work_ / "tables.txt", std::as_bytes(std::span(dumped.out)));
  const ProcessResult written = run({"write", "tables.txt", "-o", "back.dat"});
  EXPECT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(textOf(work_ / "back.dat"), textOf(work_ / "co2.dat"));
  EXPECT_EQ(run({"check", "co2.dat"}).exitStatus, 0);
}

}  // namespace
