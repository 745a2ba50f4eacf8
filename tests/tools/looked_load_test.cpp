// One look at a file, then the utility's load: the digest is of the bytes the
// look read, a file changed between the two is refused, and each command that
// looks and loads opens its input no more than those two times.
#include "findings/looked_load.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recfile/framing.h"
#include "recfile/sha256.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dta::findings::lookAndLoad;
using co2dta::findings::LookedLoadResult;
using testsupport::ScratchDir;

// lookAndLoad is called directly, first on an unchanged file and then with a callback that alters
// the file between its two passes, and finally co2dat itself runs under strace to count how often
// it opens its inputs. The first test writes the swapped framing and passes no framing, so the
// reported one must have been worked out from the bytes. Its digest is compared with one computed
// separately by fileSha256, and the record callback must run once for each record. Results are
// asserted before value() or failure() is read.
TEST(LookedLoad, TheDigestIsOfTheBytesLookedAtAndTheFramingIsAutosWhenAsked) {
  const ScratchDir dir;
  const std::filesystem::path file = dir / "co2.dat";
  testsupport::writeFile(file, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING));
  const std::optional<co2dta::recfile::FileDigest> expected = co2dta::recfile::fileSha256(file);
  ASSERT_TRUE(expected);
  std::int64_t records = 0;
  const LookedLoadResult looked =
      lookAndLoad(file, std::nullopt, "--framing", [&](const co2dta::recfile::RecordSummary&) { ++records; });
  ASSERT_TRUE(looked) << looked.failure().message;
  EXPECT_EQ(looked.value().framing, co2dta::recfile::SWAPPED_FRAMING);
  EXPECT_EQ(looked.value().digest.sha256, expected->sha256);
  EXPECT_EQ(looked.value().digest.bytes, expected->bytes);
  EXPECT_EQ(records, testsupport::CO2_RECORDS);
  EXPECT_TRUE(looked.value().load);
}

// The name labels failures through SCOPED_TRACE; change receives the path of the file and alters
// it while lookAndLoad is at work.
struct ChangeCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> change;
};

TEST(LookedLoad, AFileChangedBetweenTheLookAndTheLoadIsRefused) {
  const std::vector<std::byte> sample = testsupport::sampleFile();
  const ChangeCase cases[] = {
      {"another file renamed over it",
       [&](const std::filesystem::path& file) {
         std::vector<std::byte> other = sample;
         // One flipped bit keeps the size equal, so size alone cannot tell the two files apart.
         other[8] ^= std::byte{1};
         testsupport::writeFile(file.string() + ".new", other);
         std::filesystem::rename(file.string() + ".new", file);
       }},
      {"the same bytes in a new file",
       [&](const std::filesystem::path& file) {
         // The contents are equal here, so comparing digests would find nothing. The refusal must
         // come from noticing that the path now leads to another file.
         testsupport::writeFile(file.string() + ".new", sample);
         std::filesystem::rename(file.string() + ".new", file);
       }},
      {"bytes appended in place",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "x"; }},
      {"modified in place, size kept",
       [](const std::filesystem::path& file) {
         // The access time is left alone and the modification time becomes 12345 seconds after the
         // epoch. No byte is written, so the changed timestamp alone must be enough for a refusal.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
  };
  const ScratchDir dir;
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "co2.dat";
    // Each case starts from a freshly written sample, because the one before has altered or
    // replaced the file.
    testsupport::writeFile(file, sample);
    const LookedLoadResult looked =
        lookAndLoad(file, co2dta::recfile::NATIVE_FRAMING, "--framing", {}, [&] { c.change(file); });
    ASSERT_FALSE(looked);
    EXPECT_EQ(looked.failure().message, file.string() +
                                            " changed between the look at it and its load (another file, or other "
                                            "bytes); it is not taken");
  }
}

// Each openat of the input as strace writes it: openat(AT_FDCWD, "co2.dat", ...) = FD.
std::vector<std::string> opensOf(const std::filesystem::path& log, const std::string& name) {
  std::ifstream in(log);
  std::vector<std::string> opens;
  for (std::string line; std::getline(in, line);) {
    // The quotes are part of the search, so only the exact relative name matches, not a longer
    // path that ends in it. When strace splits a call over two lines, the path is in the first
    // only, so the call counts once.
    if (line.find("\"" + name + "\"") != std::string::npos) {
      opens.push_back(line);
    }
  }
  return opens;
}

// inputs are the names whose opens are counted. The status defaults to 0, and only the commands
// comparing different files set it to 1.
struct TracedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> inputs;
  int status = 0;
};

TEST(LookedLoad, EachCommandOpensItsInputAtMostTwice) {
  const ScratchDir dir;
  const std::vector<std::byte> sample = testsupport::sampleFile();
  testsupport::writeFile(dir / "co2.dat", sample);
  testsupport::writeFile(dir / "same.dat", sample);
  std::vector<std::byte> other = sample;
  other[8] ^= std::byte{1};  // a value of TabA1
  testsupport::writeFile(dir / "other.dat", other);
  const std::vector<TracedCommand> commands = {
      {{"check", "co2.dat"}, {"co2.dat"}},
      {{"export", "co2.dat", "-o", "out.nc"}, {"co2.dat"}},
      {{"export", "co2.dat", "-o", "out.nc", "--framing", "native"}, {"co2.dat"}},
      {{"refs", "co2.dat", "-o", "refs.json"}, {"co2.dat"}},
      {{"report", "co2.dat", "-o", "page.html"}, {"co2.dat"}},
      {{"report", "co2.dat", "same.dat", "-o", "page.html"}, {"co2.dat", "same.dat"}},
      {{"report", "co2.dat", "other.dat", "-o", "page.html"}, {"co2.dat", "other.dat"}, 1},
      {{"diff", "co2.dat", "same.dat"}, {"co2.dat", "same.dat"}},
      {{"diff", "co2.dat", "other.dat", "--format", "json"}, {"co2.dat", "other.dat"}, 1},
  };
  for (const TracedCommand& command : commands) {
    SCOPED_TRACE(testing::PrintToString(command.argv));
    const std::filesystem::path log = dir / "strace.log";
    testsupport::ProcessOptions options = co2dattest::inDirectory(dir.path());
    // LeakSanitizer cannot run under a tracer; a sanitized build traces without it.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    // -f follows threads and child processes too, so an open made by a worker is counted. The log
    // goes to its own file, which keeps it apart from co2dat's error output.
    std::vector<std::string> argv = {"/usr/bin/strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     log.string(),
                                     "-e",
                                     "trace=open,openat",
                                     testsupport::builtProgram("co2dat").string()};
    argv.insert(argv.end(), command.argv.begin(), command.argv.end());
    const testsupport::ProcessResult traced = testsupport::runProcess(argv, options);
    // The test is skipped only if the status is unexpected and no log exists. With a log present,
    // a wrong status counts as a failure of the command.
    if (traced.exitStatus != command.status && !std::filesystem::exists(log)) {
      GTEST_SKIP() << "strace cannot trace here: " << traced.err;
    }
    ASSERT_EQ(traced.exitStatus, command.status) << traced.err;
    for (const std::string& input : command.inputs) {
      SCOPED_TRACE(input);
      const std::vector<std::string> opens = opensOf(log, input);
      // Together the two limits demand exactly two opens for each input, one for the look and one
      // for the load. The upper one prints the calls, to show where an extra open came from.
      EXPECT_GE(opens.size(), 2U);
      EXPECT_LE(opens.size(), 2U) << testing::PrintToString(opens);
    }
  }
}

}  // namespace
