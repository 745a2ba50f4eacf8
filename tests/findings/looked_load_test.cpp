// One look at a file, then the utility's load: the digest is of the bytes the
// look read, a file changed between the two is refused, and each command that
// looks and loads opens its input no more than those two times.
#include "findings/looked_load.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "recfile/sha256.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dta::findings::lookAndLoad;
using co2dta::findings::LookedLoadResult;
using testsupport::ScratchDir;

// The expected digest comes from fileSha256 on the same file, apart from the look, so the two
// results check each other. No framing is passed, so the swapped one in the result has to come
// from the bytes themselves.
TEST(LookedLoad, TheDigestIsOfTheBytesLookedAtAndTheFramingIsAutosWhenAsked) {
  const ScratchDir dir;
  const std::filesystem::path file = dir / "co2.dat";
  testsupport::writeFile(file, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING));
  const std::optional<co2dta::recfile::FileDigest> expected = co2dta::recfile::fileSha256(file);
  ASSERT_TRUE(expected);
  std::int64_t records = 0;
  const LookedLoadResult looked =
      lookAndLoad(file, std::nullopt, "--framing", [&](const co2dta::recfile::RecordSummary&) { ++records; });
  // A refusal ends the test here, because the lines below read value().
  ASSERT_TRUE(looked) << looked.failure().message;
  EXPECT_EQ(looked.value().framing, co2dta::recfile::SWAPPED_FRAMING);
  EXPECT_EQ(looked.value().digest.sha256, expected->sha256);
  EXPECT_EQ(looked.value().digest.bytes, expected->bytes);
  EXPECT_EQ(records, testsupport::CO2_RECORDS);
  EXPECT_TRUE(looked.value().load);
}

// The sample followed by later records, each as its words and payload are stored.
std::vector<std::byte> sampleFollowedBy(const std::vector<std::vector<std::uint32_t>>& later, int times) {
  // Each inner list is appended as it stands, with no length word added or checked, so a caller
  // can also write one sub-record, a cut record or a stray word. The whole sequence is repeated,
  // not each list: two lists taken 3000 times follow each other as 1, 2, 1, 2.
  std::vector<std::byte> file = testsupport::sampleFile();
  for (int t = 0; t < times; ++t) {
    for (const std::vector<std::uint32_t>& words : later) {
      for (const std::uint32_t word : words) {
        // The words go out in the machine's own byte order, to match the NATIVE_FRAMING the file
        // is read back with. On a little-endian host the length 4 is stored as 04 00 00 00.
        const auto* bytes = reinterpret_cast<const std::byte*>(&word);
        file.insert(file.end(), bytes, bytes + sizeof word);
      }
    }
  }
  return file;
}

struct MapCase {
  const char* name;
  std::vector<std::byte> bytes;
};

// Without its digest the look counts later records a block at a time where it
// can, and falls back to the record-by-record map where it cannot: the caller
// sees the same map and the same records either way.
TEST(LookedLoad, TheLookWithoutItsDigestMapsAsTheDigestedOne) {
  // The top bit of a length word links sub-records: in a leading word it says that another one
  // follows, in a trailing word that one came before. So {4 | CONTINUED, one, 4} and {4, one, 4 |
  // CONTINUED} together make one record with 8 bytes of payload.
  constexpr std::uint32_t CONTINUED = 0x80000000U;
  const std::uint32_t one = 0x3f800000U;  // 1.0f
  // The two long cases append 60000 bytes (5000 times 12) and 72000 bytes (3000 times 24); the
  // others stay short. In the cut case the leading word promises 8 bytes and the file ends after 4
  // of them.
  const MapCase cases[] = {
      {"plain later records", sampleFollowedBy({{4, one, 4}}, 5000)},
      {"later records in two sub-records", sampleFollowedBy({{4 | CONTINUED, one, 4}, {4, one, 4 | CONTINUED}}, 3000)},
      {"a later trailing word that disagrees", sampleFollowedBy({{4, one, 4}, {4, one, 5}, {4, one, 4}}, 2)},
      {"a later record cut by the end", sampleFollowedBy({{4, one, 4}, {8, one}}, 1)},
      {"stray bytes after the records", sampleFollowedBy({{4, one, 4}, {7}}, 1)},
      {"the sample alone", testsupport::sampleFile()},
      {"records the utility reads cut short", testsupport::sampleCutAt(testsupport::sampleRecordOffset(9) + 6)},
  };
  const ScratchDir dir;
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "co2.dat";
    testsupport::writeFile(file, c.bytes);
    // Index 0 belongs to the digested look and index 1 to the undigested one, here and in looks.
    std::vector<co2dta::recfile::RecordSummary> seen[2];
    std::optional<LookedLoadResult> looks[2];
    for (const bool digested : {true, false}) {
      auto& records = seen[digested ? 0 : 1];
      looks[digested ? 0 : 1].emplace(lookAndLoad(
          file, co2dta::recfile::NATIVE_FRAMING, "--framing",
          [&](const co2dta::recfile::RecordSummary& record) {
            // Of the later records only those whose trailing words disagree are kept. Regular
            // later ones are dropped, so the test does not require both looks to report them one
            // by one; their number is still compared through map.records.
            if (record.ordinal <= testsupport::CO2_RECORDS || !record.trailingWordsAgree()) {
              records.push_back(record);
            }
          },
          {}, digested));
      ASSERT_TRUE(*looks[digested ? 0 : 1]) << looks[digested ? 0 : 1]->failure().message;
    }
    const co2dta::findings::LookedLoad& digestedLook = looks[0]->value();
    const co2dta::findings::LookedLoad& undigested = looks[1]->value();
    EXPECT_FALSE(digestedLook.digest.sha256.empty());
    // Without a digest the hash is left empty, but the byte count is still filled in and must
    // equal that of the digested look.
    EXPECT_TRUE(undigested.digest.sha256.empty());
    EXPECT_EQ(undigested.digest.bytes, digestedLook.digest.bytes);
    EXPECT_EQ(undigested.map.size, digestedLook.map.size);
    EXPECT_EQ(undigested.map.records, digestedLook.map.records);
    EXPECT_EQ(undigested.map.end.kind, digestedLook.map.end.kind);
    EXPECT_EQ(undigested.map.end.offset, digestedLook.map.end.offset);
    EXPECT_EQ(undigested.map.end.bytes, digestedLook.map.end.bytes);
    EXPECT_EQ(undigested.map.end.cutOrdinal, digestedLook.map.end.cutOrdinal);
    // The sizes must match before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(seen[1].size(), seen[0].size());
    for (std::size_t r = 0; r < seen[0].size(); ++r) {
      EXPECT_EQ(seen[1][r].ordinal, seen[0][r].ordinal);
      EXPECT_EQ(seen[1][r].offset, seen[0][r].offset);
      EXPECT_EQ(seen[1][r].payloadBytes, seen[0][r].payloadBytes);
      EXPECT_EQ(seen[1][r].subrecords, seen[0][r].subrecords);
      EXPECT_EQ(seen[1][r].disagreeingTrailingWords, seen[0][r].disagreeingTrailingWords);
    }
    // The load carries its own success, apart from that of the look asserted above. Only whether
    // it succeeded is compared, not what it reports.
    EXPECT_EQ(static_cast<bool>(undigested.load), static_cast<bool>(digestedLook.load));
  }
}

TEST(LookedLoad, AMapKnownWithoutTheWalkIsTakenAndVisitToldNothing) {
  const ScratchDir dir;
  const std::filesystem::path file = dir / "co2.dat";
  testsupport::writeFile(file, testsupport::sampleFile());
  co2dta::recfile::RecordMap given;
  // Neither number fits the sample, which is longer than 7 bytes and has CO2_RECORDS records. If
  // the file were walked after all, its own map would show up in the checks below.
  given.size = 7;
  given.records = 3;
  int visited = 0;
  // It starts as the other framing, so the check for NATIVE_FRAMING passes only if the callback
  // ran and was handed the framing the caller asked for.
  co2dta::recfile::Framing asked = co2dta::recfile::SWAPPED_FRAMING;
  const LookedLoadResult looked = lookAndLoad(
      file, co2dta::recfile::NATIVE_FRAMING, "--framing", [&](const co2dta::recfile::RecordSummary&) { ++visited; }, {},
      false,
      [&](co2dta::recfile::InputFile& input, const co2dta::recfile::Framing& framing) {
        EXPECT_EQ(input.status(), co2dta::recfile::InputFile::OPEN);
        asked = framing;
        return std::optional<co2dta::recfile::RecordMap>(given);
      });
  ASSERT_TRUE(looked) << looked.failure().message;
  EXPECT_EQ(asked, co2dta::recfile::NATIVE_FRAMING);
  EXPECT_EQ(looked.value().map.records, 3);
  EXPECT_EQ(looked.value().map.size, 7);
  EXPECT_EQ(visited, 0);
  // The given map replaces the walk alone: the load still reads the real file and succeeds,
  // although the map says 3 records.
  EXPECT_TRUE(looked.value().load);
}

struct ChangeCase {
  const char* name;
  // Runs as the callback that lookAndLoad calls after its look and before its load, with the path
  // of the input.
  std::function<void(const std::filesystem::path&)> change;
};

TEST(LookedLoad, AFileChangedBetweenTheLookAndTheLoadIsRefused) {
  const std::vector<std::byte> sample = testsupport::sampleFile();
  const ChangeCase cases[] = {
      {"another file renamed over it",
       [&](const std::filesystem::path& file) {
         std::vector<std::byte> other = sample;
         // One flipped bit keeps the size and changes the content, so a comparison of sizes would
         // not notice this file.
         other[8] ^= std::byte{1};
         testsupport::writeFile(file.string() + ".new", other);
         std::filesystem::rename(file.string() + ".new", file);
       }},
      {"the same bytes in a new file",
       [&](const std::filesystem::path& file) {
         // Here size and content are both unchanged and only the file behind the path is another
         // one. The refusal therefore cannot come from comparing bytes; it needs the identity or
         // the times of the file.
         testsupport::writeFile(file.string() + ".new", sample);
         std::filesystem::rename(file.string() + ".new", file);
       }},
      {"bytes appended in place",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "x"; }},
      {"modified in place, size kept",
       [](const std::filesystem::path& file) {
         // UTIME_OMIT leaves the access time alone, and the modification time is set to 12345
         // seconds after the epoch. The file, its size and its bytes stay as they were, so only
         // its times give the change away.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
  };
  const ScratchDir dir;
  for (const bool digested : {true, false}) {
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (digested ? ", digested" : ", not digested"));
      const std::filesystem::path file = dir / "co2.dat";
      // Each case leaves a changed file behind, so the sample is written anew before the next
      // look.
      testsupport::writeFile(file, sample);
      const LookedLoadResult looked = lookAndLoad(
          file, co2dta::recfile::NATIVE_FRAMING, "--framing", [](const co2dta::recfile::RecordSummary&) {},
          [&] { c.change(file); }, digested);
      ASSERT_FALSE(looked);
      // The whole message is compared, path included, so a change of its wording has to be made
      // here too.
      EXPECT_EQ(looked.failure().message, file.string() +
                                              " changed between the look at it and its load (another file, or other "
                                              "bytes); it is not taken");
    }
  }
}

// Each openat of the input as strace writes it: openat(AT_FDCWD, "co2.dat", ...) = FD.
std::vector<std::string> opensOf(const std::filesystem::path& log, const std::string& name) {
  std::ifstream in(log);
  std::vector<std::string> opens;
  for (std::string line; std::getline(in, line);) {
    // The quotes are part of the search, so only an argument that is exactly this name counts: a
    // log line with "/tmp/x/co2.dat" does not match "co2.dat". Failed opens are counted as well.
    if (line.find("\"" + name + "\"") != std::string::npos) {
      opens.push_back(line);
    }
  }
  return opens;
}

struct TracedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> inputs;
  // The exit status the command should end with: 0 by default, and 1 in the cases that compare two
  // files with different values.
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
    // The commands run inside the scratch directory so that they can name their inputs relatively,
    // which is the form opensOf looks for.
    testsupport::ProcessOptions options = co2dattest::inDirectory(dir.path());
    // LeakSanitizer cannot run under a tracer; a sanitized build traces without it.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    // With -f the opens of child processes and threads are logged too, and -o keeps the trace out
    // of the error output. The log is overwritten by each run, so opens do not add up over the
    // commands.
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
    // Skipping needs both an unexpected status and no log at all. The log of an earlier command
    // stays in the directory, so once one command has been traced, a later wrong status fails the
    // test instead of skipping it.
    if (traced.exitStatus != command.status && !std::filesystem::exists(log)) {
      GTEST_SKIP() << "strace cannot trace here: " << traced.err;
    }
    ASSERT_EQ(traced.exitStatus, command.status) << traced.err;
    for (const std::string& input : command.inputs) {
      SCOPED_TRACE(input);
      const std::vector<std::string> opens = opensOf(log, input);
      // The lower bound guards the search itself: if the names in the log stopped matching, zero
      // opens would pass the upper bound unnoticed. Together the two bounds require exactly two
      // opens, one for the look and one for the load.
      EXPECT_GE(opens.size(), 2U);
      EXPECT_LE(opens.size(), 2U) << testing::PrintToString(opens);
    }
  }
}

}  // namespace
