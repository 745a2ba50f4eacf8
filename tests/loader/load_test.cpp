// co2dta::load and co2dta::write, the library's in-process API: a failure as
// data that says what le_escreve_co2 says, byte for byte; loads that leave
// each other and the process-wide tables alone, from one thread or several;
// and files written whole through the safe-replace path.
#include "co2dta/load.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "tests/support/captured_report.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/process.h"
#include "tests/support/scoped_process_state.h"

namespace {

using testsupport::directoryEntries;
using testsupport::Records;
using testsupport::ScratchDir;
using testsupport::Standing;
using testsupport::UtilityFailure;
using Bytes = std::vector<std::byte>;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float fromBits(std::uint32_t word) { return std::bit_cast<float>(word); }

// The sample with values that only a bit-for-bit copy keeps: signalling NaNs
// with their payloads, -0, subnormals, infinities, in vectors and matrices.
Records specialRecords() {
  struct Placed {
    int record;
    int p;
    std::uint32_t bits;
  };
  const Placed special[] = {
      {1, 1, 0x7f80'0001U},      // signalling NaN, smallest payload
      {2, 39, 0xffbf'ffffU},     // negative signalling NaN, largest payload
      {3, 6, 0x8000'0000U},      // -0
      {8, 38, 0x7fc0'deadU},     // quiet NaN with a payload
      {9, 2, 0x0000'0001U},      // smallest subnormal
      {9, 40, 0x7fa0'0005U},     // signalling NaN inside a matrix
      {14, 1521, 0x807f'ffffU},  // largest negative subnormal
      {17, 20, 0x7f80'0000U},    // +infinity
      {26, 39, 0xff80'0000U},    // -infinity
  };
  Records records = testsupport::sampleRecords();
  for (const Placed& s : special) {
    records[static_cast<std::size_t>(s.record - 1)][static_cast<std::size_t>(s.p - 1)] = fromBits(s.bits);
  }
  return records;
}

// The sample's values moved by k million, so that each of several files tells its values apart.
Records shiftedRecords(int k) {
  Records records = testsupport::sampleRecords();
  for (std::vector<float>& values : records) {
    for (float& value : values) value += static_cast<float>(1'000'000 * k);
  }
  return records;
}

// A failing load, and the failure as the utility reports it.
struct LoadFailureCase {
  std::string name;
  Standing standing = Standing::FILE;
  Bytes bytes;                       // for a FILE
  std::optional<std::string> fault;  // as CO2DTA_FAULT takes it
  UtilityFailure failure;
};

void PrintTo(const LoadFailureCase& c, std::ostream* out) { *out << c.name; }

std::vector<LoadFailureCase> loadFailureCases() {
  using enum Standing;
  using testsupport::readFailure;
  using testsupport::statementFailure;
  const Bytes good = testsupport::sampleFile();
  return {
      {"MissingFile", NOTHING, {}, {}, testsupport::openFailure(209)},
      {"EmptyFile", FILE, {}, {}, readFailure(217, 1)},
      {"TwentyFiveRecords", FILE, testsupport::sampleFile(25), {}, readFailure(217, 26)},
      {"NinthRecordOf1520Values", FILE, testsupport::sampleWithValues(9, 1520), {}, readFailure(219, 9)},
      {"CutInsideRecord12",
       FILE,
       testsupport::sampleCutAt(testsupport::sampleRecordOffset(12) + 100),
       {},
       readFailure(217, 12)},
      {"Directory", DIRECTORY, {}, {}, readFailure(EISDIR, 1)},
      {"Fifo", FIFO, {}, {}, statementFailure(ESPIPE, "REWIND", 0, testsupport::FIRST_REWIND_LINE)},
      {"BothOpeningsFail", FILE, good, "open:1+:EACCES", testsupport::openFailure(EACCES)},
      {"FirstRewindFails", FILE, good, "seek:1:EIO",
       statementFailure(EIO, "REWIND", 0, testsupport::FIRST_REWIND_LINE)},
      {"ReadFailsInsideRecord10", FILE, good, "read:2:EIO", readFailure(EIO, 10)},
      {"LastRewindFails", FILE, good, "seek:2:EIO", statementFailure(EIO, "REWIND", 26, testsupport::LAST_REWIND_LINE)},
      {"CloseFails", FILE, good, "close:1:EIO", statementFailure(EIO, "CLOSE", 0, testsupport::CLOSE_LINE)},
  };
}

// The language of the reports is English unless a test says otherwise.
class LoadTest : public ::testing::Test {
 protected:
  const testsupport::ScopedEnvironmentVariable lang_{"LANG", std::nullopt};
};

class LoadFails : public LoadTest, public ::testing::WithParamInterface<LoadFailureCase> {
 protected:
  // What le_escreve_co2 (with the case's fault, if any) writes on standard
  // error with the case's co2.dat in its working directory.
  static std::string utilityReport(const LoadFailureCase& c, const std::optional<std::string>& lang = std::nullopt) {
    const ScratchDir dir;
    testsupport::makeStanding(dir / "co2.dat", c.standing, c.bytes);
    testsupport::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.environment["LANG"] = lang;
    options.environment["CO2DTA_FAULT"] = c.fault;
    const char* program = c.fault ? "le_escreve_co2_faults" : "le_escreve_co2";
    const testsupport::ProcessResult result =
        testsupport::runProcess({testsupport::builtProgram(program).string()}, options);
    EXPECT_EQ(result.exitStatus, 127);
    EXPECT_EQ(result.out, "");
    return result.err;
  }

  // Loads the path in-process, through the case's fault; a FIFO is given a
  // writer first, so that no opening of it can wait for one.
  static co2dta::LoadResult loadCase(const LoadFailureCase& c, const std::filesystem::path& path) {
    int writer = -1;
    if (c.standing == Standing::FIFO) writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    std::optional<testsupport::FaultyOpener> faults;
    if (c.fault) faults.emplace(testsupport::parseFault(*c.fault));
    co2dta::LoadResult result = co2dta::load(path);
    if (writer >= 0) ::close(writer);
    return result;
  }

  // Every field of the failure against the case; the path is checked by the caller.
  static void expectFailure(const co2dta::LoadResult& result, const LoadFailureCase& c) {
    ASSERT_FALSE(result);
    const co2dta::LoadFailure& failure = result.failure();
    EXPECT_EQ(failure.code, c.failure.code);
    EXPECT_EQ(failure.statement, c.failure.statement);
    EXPECT_EQ(failure.unit, 100);
    EXPECT_EQ(failure.record, c.failure.record.value_or(0));
    EXPECT_EQ(failure.line, c.failure.line);
    EXPECT_EQ(failure.openFailed(), !c.failure.record.has_value());
    EXPECT_EQ(failure.headline(), testsupport::headlineOf(c.failure));
  }
};

TEST_P(LoadFails, AsCo2DatSaysWhatTheUtilityWrites) {
  const LoadFailureCase& c = GetParam();
  const std::string utility = utilityReport(c);
  ASSERT_EQ(utility, testsupport::reportOf(c.failure));

  const ScratchDir dir;
  testsupport::makeStanding(dir / "co2.dat", c.standing, c.bytes);
  const testsupport::ScopedWorkingDirectory workingDirectory(dir.path());
  const co2dta::LoadResult result = loadCase(c, "co2.dat");
  expectFailure(result, c);
  if (result) return;
  EXPECT_EQ(result.failure().path, "co2.dat");
  EXPECT_EQ(result.failure().report(), utility);
  EXPECT_EQ(result.failure().report("co2.dat"), utility);
}

TEST_P(LoadFails, UnderAnotherNameNamesItAndSaysWhatTheUtilityWritesForItsBytes) {
  const LoadFailureCase& c = GetParam();
  const std::string utility = utilityReport(c);
  const ScratchDir dir;
  const std::filesystem::path path = dir / "tables.dat";
  testsupport::makeStanding(path, c.standing, c.bytes);
  const co2dta::LoadResult result = loadCase(c, path);
  expectFailure(result, c);
  if (result) return;
  EXPECT_EQ(result.failure().path, path);
  EXPECT_EQ(result.failure().report(), testsupport::reportOf(c.failure.of(path.string())));
  EXPECT_EQ(result.failure().report("co2.dat"), utility);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFails, ::testing::ValuesIn(loadFailureCases()),
                         [](const auto& info) { return info.param.name; });

// The text of a layer code is taken in the language of the moment the
// failure is raised; a report asked for later keeps it.
TEST_F(LoadTest, ReportKeepsTheLanguageOfTheMomentOfTheFailure) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile(25));
  testsupport::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment["LANG"] = "japan";
  const testsupport::ProcessResult utility =
      testsupport::runProcess({testsupport::builtProgram("le_escreve_co2").string()}, options);
  const UtilityFailure failure = testsupport::readFailure(217, 26);
  ASSERT_EQ(utility.err, testsupport::reportOf(failure.in(testsupport::Language::JAPANESE)));

  std::optional<co2dta::LoadResult> japanese;
  {
    const testsupport::ScopedEnvironmentVariable lang("LANG", "japan");
    japanese = co2dta::load(dir / "co2.dat");
  }
  const co2dta::LoadResult english = co2dta::load(dir / "co2.dat");
  ASSERT_FALSE(*japanese);
  ASSERT_FALSE(english);
  const testsupport::ScopedEnvironmentVariable lang("LANG", "japan");
  EXPECT_EQ(japanese->failure().report("co2.dat"), utility.err);
  EXPECT_EQ(japanese->failure().headline(), testsupport::headlineOf(failure.in(testsupport::Language::JAPANESE)));
  EXPECT_EQ(english.failure().report("co2.dat"), testsupport::reportOf(failure));
  ::unsetenv("LANG");
  EXPECT_EQ(japanese->failure().report("co2.dat"), utility.err);
}

// Two results live side by side, each with its own file's values bit for
// bit, whatever is loaded after them.
TEST_F(LoadTest, TwoLoadsGiveTwoIndependentResults) {
  const ScratchDir dir;
  const Records special = specialRecords();
  Records other = shiftedRecords(3);
  other[0][0] = fromBits(0xff80'0001U);  // a negative signalling NaN where the other file has a positive one
  other[8][1] = fromBits(0x8000'0001U);  // the smallest negative subnormal where the other has the positive
  testsupport::writeFile(dir / "special.dat", testsupport::fileOf(special));
  testsupport::writeFile(dir / "other.dat", testsupport::fileOf(other, 80));

  const co2dta::LoadResult first = co2dta::load(dir / "special.dat");
  const co2dta::LoadResult second = co2dta::load(dir / "other.dat");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  const co2dta::LoadResult failed = co2dta::load(dir / "missing.dat");
  const co2dta::LoadResult third = co2dta::load(dir / "special.dat");
  EXPECT_FALSE(failed);
  EXPECT_EQ(testsupport::tableMismatches(first.tables(), special), "");
  EXPECT_EQ(testsupport::tableMismatches(second.tables(), other), "");
  EXPECT_EQ(testsupport::tableMismatches(third.tables(), special), "");
  EXPECT_NE(&first.tables(), &third.tables());
  EXPECT_EQ(bits(first.tables().TabA1(1)), 0x7f80'0001U);
  EXPECT_EQ(bits(second.tables().TabA1(1)), 0xff80'0001U);
  EXPECT_EQ(bits(first.tables().TabB[1](6)), 0x8000'0000U);
  EXPECT_EQ(bits(first.tables().TabC[1](1, 2)), 0x0000'0001U);
  EXPECT_EQ(bits(second.tables().TabC[1](1, 2)), 0x8000'0001U);
  EXPECT_EQ(bits(first.tables().TabC[1](2, 1)), 0x7fa0'0005U);

  // A copy of a result is a value of its own.
  co2dta::LoadResult copy = first;
  EXPECT_EQ(std::memcmp(&copy.tables(), &first.tables(), sizeof(co2dta::Co2TableSet)), 0);
}

// The marker set every value of which is -(1 + its place), unlike anything a file here holds.
co2dta::Co2TableSet markerTables() {
  Records records = testsupport::sampleRecords();
  float next = -1.0F;
  for (std::vector<float>& values : records) {
    for (float& value : values) value = next--;
  }
  return testsupport::tablesOf(records);
}

TEST_F(LoadTest, NeverTouchesTheProcessWideTablesWhichTheUtilityStillFills) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  testsupport::writeFile(dir / "special.dat", testsupport::fileOf(specialRecords()));
  testsupport::writeFile(dir / "cut.dat", testsupport::sampleCutAt(20000));
  const co2dta::Co2TableSet marker = markerTables();
  co2dta::tableSet() = marker;

  const co2dta::LoadResult special = co2dta::load(dir / "special.dat");
  EXPECT_TRUE(special);
  EXPECT_FALSE(co2dta::load(dir / "cut.dat"));
  EXPECT_FALSE(co2dta::load(dir / "missing.dat"));
  EXPECT_TRUE(co2dta::load(dir / "co2.dat"));
  EXPECT_EQ(std::memcmp(&co2dta::tableSet(), &marker, sizeof marker), 0) << "a load wrote the process-wide tables";

  {
    const testsupport::ScopedWorkingDirectory workingDirectory(dir.path());
    EXPECT_FALSE(testsupport::runCapturingReport(co2dta::loader::utilityContext().units,
                                                 [] { co2dta::loader::Co2Loader::run(); }));
  }
  EXPECT_EQ(testsupport::tableMismatches(co2dta::tableSet(), testsupport::sampleRecords()), "");
  EXPECT_EQ(testsupport::tableMismatches(special.tables(), specialRecords()), "");
  co2dta::tableSet() = {};
}

// Loads from several threads at once; each caller gets its own file's outcome.
TEST_F(LoadTest, LoadsFromSeveralThreadsAtOnceGiveEachItsOwnOutcome) {
  const ScratchDir dir;
  constexpr int GOOD_FILES = 4;
  std::vector<Records> contents;
  for (int k = 0; k < GOOD_FILES; ++k) {
    contents.push_back(shiftedRecords(k));
    testsupport::writeFile(dir / ("good" + std::to_string(k) + ".dat"), testsupport::fileOf(contents.back()));
  }
  testsupport::writeFile(dir / "cut.dat", testsupport::sampleCutAt(testsupport::sampleRecordOffset(22) + 12));
  const std::string cutReport = testsupport::reportOf(testsupport::readFailure(217, 22));
  const std::string missingReport = testsupport::reportOf(testsupport::openFailure(209));

  constexpr int THREADS = 8;
  constexpr int LOADS = 6;
  std::vector<std::string> problems(THREADS);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        std::string& problem = problems[static_cast<std::size_t>(t)];
        for (int n = 0; n < LOADS; ++n) {
          const int which = (t + n) % (GOOD_FILES + 2);
          if (which < GOOD_FILES) {
            const co2dta::LoadResult result = co2dta::load(dir / ("good" + std::to_string(which) + ".dat"));
            problem += result ? testsupport::tableMismatches(result.tables(), contents[static_cast<std::size_t>(which)])
                              : "good" + std::to_string(which) + ".dat failed: " + result.failure().report();
          } else if (which == GOOD_FILES) {
            const co2dta::LoadResult result = co2dta::load(dir / "cut.dat");
            if (result || result.failure().report("co2.dat") != cutReport)
              problem += "cut.dat did not fail as it should\n";
          } else {
            const co2dta::LoadResult result = co2dta::load(dir / "missing.dat");
            if (result || result.failure().report("co2.dat") != missingReport) {
              problem += "missing.dat did not fail as it should\n";
            }
          }
        }
      });
    }
  }
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(problems[static_cast<std::size_t>(t)], "") << "thread " << t;
}

// The loader trims a blank that ends the name, and would open another file.
TEST_F(LoadTest, NameEndingInABlankIsRefused) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  const co2dta::LoadResult refused = co2dta::load(dir / "co2.dat ");
  ASSERT_FALSE(refused);
  const co2dta::LoadFailure& failure = refused.failure();
  const std::string message = "cannot load '" + (dir / "co2.dat ").string() +
                              "': the loader trims the blank that ends the name and would open another file";
  EXPECT_EQ(failure.code, EINVAL);
  EXPECT_EQ(failure.statement, "");
  EXPECT_EQ(failure.record, 0);
  EXPECT_EQ(failure.path, dir / "co2.dat ");
  EXPECT_EQ(failure.message, message);
  EXPECT_EQ(failure.headline(), message);
  EXPECT_EQ(failure.report(), message + "\n");
  EXPECT_FALSE(failure.openFailed());
  EXPECT_FALSE(co2dta::loaderField("co2.dat "));
}

// A blank that begins the name is part of it: that file loads, not the one without the blank.
TEST_F(LoadTest, NameBeginningWithABlankLoadsThatFile) {
  const ScratchDir dir;
  testsupport::writeFile(dir / " lead.dat", testsupport::sampleFile());
  testsupport::writeFile(dir / "lead.dat", testsupport::sampleFile(25));
  const testsupport::ScopedWorkingDirectory workingDirectory(dir.path());
  const co2dta::LoadResult result = co2dta::load(" lead.dat");
  ASSERT_TRUE(result) << result.failure().report();
  EXPECT_EQ(testsupport::tableMismatches(result.tables(), testsupport::sampleRecords()), "");
}

TEST_F(LoadTest, AskingAResultForWhatItDoesNotHoldThrows) {
  const ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  const co2dta::LoadResult failed = co2dta::load(dir / "missing.dat");
  const co2dta::LoadResult loaded = co2dta::load(dir / "co2.dat");
  EXPECT_THROW((void)failed.tables(), std::bad_variant_access);
  EXPECT_THROW((void)loaded.failure(), std::bad_variant_access);
}

TEST_F(LoadTest, WriteMakesTheBytesOfTheProjectsWriterAndTheyLoadBack) {
  const ScratchDir dir;
  const std::filesystem::path out = dir / "out.dat";
  for (const Records& records : {testsupport::sampleRecords(), specialRecords(), shiftedRecords(2)}) {
    const co2dta::WriteResult written = co2dta::write(testsupport::tablesOf(records), out);
    ASSERT_TRUE(written) << written.failure().report();
    EXPECT_EQ(testsupport::readFile(out), testsupport::fileOf(records));
    const co2dta::LoadResult back = co2dta::load(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(testsupport::tableMismatches(back.tables(), records), "");
  }
  EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"out.dat"});

  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::writeRecords(testsupport::tablesOf(testsupport::sampleRecords()), sink));
  EXPECT_EQ(sink.bytes(), testsupport::sampleFile());
}

// Runs the work in a child process as a user whom file permissions bind (as
// root, the unprivileged user 65534); what it returns, or why it could not run.
std::string inUnprivilegedChild(const std::function<std::string()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe[0]);
    std::string said;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      said = "could not drop to user 65534";
    } else {
      said = work();
    }
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// What a failed write says: its error number and message; "no error" if it
// succeeds, and what is wrong with the failure if it is not one of no statement.
std::string writeFailure(const std::filesystem::path& file) {
  const co2dta::WriteResult written = co2dta::write(testsupport::tablesOf(testsupport::sampleRecords()), file);
  if (written) return "no error";
  const co2dta::LoadFailure& failure = written.failure();
  if (!failure.statement.empty() || failure.path != file || failure.report() != failure.message + "\n") {
    return "not a failure of no statement on " + file.string() + ": " + failure.report();
  }
  return std::to_string(failure.code) + " " + failure.message;
}

TEST_F(LoadTest, FailedWriteSaysWhyNamingThePathAndLeavesNoTemporaryFile) {
  const ScratchDir dir;
  std::filesystem::create_directory(dir / "adir");
  const std::string onDirectory = writeFailure(dir / "adir");
  EXPECT_EQ(onDirectory.rfind(std::to_string(EISDIR) + " ", 0), 0U) << onDirectory;
  EXPECT_NE(onDirectory.find((dir / "adir").string()), std::string::npos) << onDirectory;
  EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"adir"});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "adir"));

  const std::string inMissingDirectory = writeFailure(dir / "none" / "co2.dat");
  EXPECT_EQ(inMissingDirectory.rfind(std::to_string(ENOENT) + " ", 0), 0U) << inMissingDirectory;
  EXPECT_NE(inMissingDirectory.find((dir / "none").string()), std::string::npos) << inMissingDirectory;

  // A directory its user may not write to, with a file the write would replace.
  using std::filesystem::perms;
  const std::filesystem::path locked = dir / "locked";
  std::filesystem::create_directory(locked);
  testsupport::writeFile(locked / "co2.dat", testsupport::sampleFile(25));
  std::filesystem::permissions(dir.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  std::filesystem::permissions(locked, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
  const std::string unwritable = inUnprivilegedChild([&] { return writeFailure(locked / "co2.dat"); });
  EXPECT_EQ(unwritable.rfind(std::to_string(EACCES) + " ", 0), 0U) << unwritable;
  EXPECT_NE(unwritable.find(locked.string()), std::string::npos) << unwritable;
  EXPECT_EQ(directoryEntries(locked), std::vector<std::string>{"co2.dat"});
  EXPECT_EQ(testsupport::readFile(locked / "co2.dat"), testsupport::sampleFile(25));
}

}  // namespace
