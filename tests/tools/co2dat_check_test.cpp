// co2dat check and records, run as a separate program on damaged copies of
// the sample: the record and cause named, the status, the utility's report;
// FIFOs, devices and files whose size the system hides; the JSON document,
// also of diff, and its report under LANG=japan.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"
#include "tools/commands/check.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::runProcess;
using testsupport::sampleFile;
using testsupport::sampleRecord;
using testsupport::sampleRecordOffset;
using testsupport::ScratchDir;
using testsupport::valuesTaken;

// Emits the low `size` bytes of `word`, one byte per turn, with the cast dropping the bits above
// the low eight. With size 4 and the word 156 (0x9C), big-endian shifts by 24, 16, 8, 0 and gives
// 00 00 00 9C; little-endian shifts by 0, 8, 16, 24 and gives 9C 00 00 00. A size of up to 8 fits
// the 64-bit word.
void appendWord(std::vector<std::byte>& bytes, std::uint64_t word, int size, bool bigEndian) {
  for (int b = 0; b < size; ++b) {
    const int shift = 8 * (bigEndian ? size - 1 - b : b);
    bytes.push_back(static_cast<std::byte>(word >> shift));
  }
}

// `from` and `count` are in values, not bytes, and together must stay within `values`, as subspan
// requires. The floats are copied in this machine's byte order, whatever order appendWord is told
// to use, so a file built with both can differ from the sample in its length words alone.
void appendPayload(std::vector<std::byte>& bytes, std::span<const float> values, std::size_t from, std::size_t count) {
  const auto payload = std::as_bytes(values.subspan(from, count));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
}

// The 26 sample records framed by another convention.
std::vector<std::byte> otherFraming(int wordBytes, bool bigEndian) {
  std::vector<std::byte> bytes;
  for (int r = 1; r <= 26; ++r) {
    const std::vector<float> values = sampleRecord(r, valuesTaken(r));
    // The length word counts the payload bytes and leaves itself out. Record 1 with 39 values says
    // 156 and fills 164 bytes with 4-byte words, or 172 with 8-byte words, so the convention also
    // shifts every later record.
    appendWord(bytes, 4 * values.size(), wordBytes, bigEndian);
    appendPayload(bytes, values, 0, values.size());
    appendWord(bytes, 4 * values.size(), wordBytes, bigEndian);
  }
  return bytes;
}

// The matrices split into two sub-records whose leading word is negative
// where the record goes on, and whose trailing word is negative where the
// sub-record goes on from another.
std::vector<std::byte> negativeSubrecords() {
  std::vector<std::byte> bytes;
  for (int r = 1; r <= 26; ++r) {
    const std::vector<float> values = sampleRecord(r, valuesTaken(r));
    // Record 9 with its 1521 values is split below; a record such as the first, with 39 values, is
    // written whole between two equal positive words. A reader therefore meets nothing unusual
    // until the first split record, which is why the case built from this expects record 9 to be
    // named.
    if (values.size() < 1000) {
      appendWord(bytes, 4 * values.size(), 4, false);
      appendPayload(bytes, values, 0, values.size());
      appendWord(bytes, 4 * values.size(), 4, false);
      continue;
    }
    // For the 1521 values of record 9 the pieces are 3000 and 3084 bytes, 6084 together. The four
    // words around them then read -3000, 3000, 3084, -3084: the sign marks a continuation, the
    // magnitude is the length of the piece itself.
    const std::uint32_t first = 4 * 750;
    const std::uint32_t second = static_cast<std::uint32_t>(4 * values.size()) - first;
    // Negating as a signed number and casting back gives the two's complement pattern: -3000
    // becomes 0xFFFFF448, stored as 48 F4 FF FF.
    appendWord(bytes, static_cast<std::uint32_t>(-static_cast<std::int32_t>(first)), 4, false);
    appendPayload(bytes, values, 0, 750);
    appendWord(bytes, first, 4, false);
    appendWord(bytes, second, 4, false);
    appendPayload(bytes, values, 750, values.size() - 750);
    appendWord(bytes, static_cast<std::uint32_t>(-static_cast<std::int32_t>(second)), 4, false);
  }
  return bytes;
}

// check's text with each wrapped paragraph joined back into one line.
std::string unwrapped(std::string text) {
  // Three characters become one, and the search goes on from the same place; it ends because every
  // replacement removes a newline. A newline not followed by two spaces stays, so a report whose
  // lines are not indented can still be looked up with its line breaks after "working
  // directory:\n".
  for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) {
    text.replace(at, 3, " ");
  }
  return text;
}

// One damaged or odd file and what is expected of it. `status` serves twice: it is the exit status
// of check, and it decides whether the utility itself must succeed (0) or fail on the same bytes.
// The words in `named` are looked up in the unwrapped text in no particular order.
struct CheckCase {
  const char* name;
  std::vector<std::byte> bytes;
  int status;
  std::vector<std::string> named;  // what the explanation must say
};

std::vector<CheckCase> checkCases() {
  // Record 3 starts at byte 328 and holds 38 values, 152 or 0x98 bytes, so its trailing word lies
  // at 328 + 4 + 152 = 484. The value 0x99 is one more than belongs there.
  const std::vector<std::byte> disagreeing = testsupport::withTrailingWord(sampleFile(), 3, 0x99);
  std::vector<std::byte> stray = sampleFile();
  // Three bytes are too few for a 4-byte length word, so they count as stray bytes and not as the
  // start of a record 27. They begin at 39808, the size of the whole sample.
  stray.insert(stray.end(), 3, std::byte{0});
  testsupport::Records thirty = testsupport::sampleRecords();
  for (int r = 27; r <= 30; ++r) thirty.push_back(sampleRecord(r, 5));
  // The cuts are chosen by what they leave. Twelve bytes into record 22 are its leading word and 8
  // payload bytes. At 39806, two bytes of the last trailing word are gone and the load fails. The
  // other cut of record 26 follows a payload enlarged to 50 values: 39832 - 39648 = 184 bytes of
  // it remain, more than the 156 taken, so that file loads with a warning.
  return {
      {"cut inside a record",
       testsupport::sampleCutAt(sampleRecordOffset(22) + 12),
       1,
       {"will not load", "Record 22 (TabE[2]) at byte 38988 is cut", "inside the payload", "claims 156 bytes",
        "takes 39 values (156 bytes) from it; only 8 bytes of its payload are there"}},
      {"short record",
       testsupport::sampleWithValues(9, 1520),
       1,
       {"will not load", "Record 9 (TabC[1]) at byte 1288 holds 1520 values (6080 bytes)",
        "takes 1521 values (6084 bytes)"}},
      {"missing record",
       sampleFile(25),
       1,
       {"will not load", "Record 26 (TabE[6]) is missing", "the file ends at byte 39644", "the file holds 25"}},
      {"empty file", {}, 1, {"will not load", "The file is empty"}},
      {"byte-swapped length words",
       otherFraming(4, true),
       1,
       {"will not load", "other byte order (big-endian)", "all 26 records up to the end of the file"}},
      {"8-byte length words", otherFraming(8, false), 1, {"8 bytes long instead of 4"}},
      {"negative sub-record lengths",
       negativeSubrecords(),
       1,
       {"will not load", "Record 9 (TabC[1])", "stored as negative numbers"}},
      {"surplus values",
       testsupport::sampleWithValues(1, valuesTaken(1) + 1),
       0,
       {"will load", "warning: Record 1 (TabA1) at byte 0 holds 40 values (160 bytes)", "takes the first 39 values"}},
      {"extra records",
       testsupport::fileOf(thirty),
       0,
       {"will load", "warning: The file holds 30 records", "never looks at records 27 to 30"}},
      {"stray bytes",
       stray,
       0,
       {"will load", "warning: 3 stray bytes at byte 39808 after record 26", "never reads past record 26"}},
      {"disagreeing trailing word",
       disagreeing,
       0,
       {"will load",
        "warning: Record 3 (TabB[1]): its trailing length word at byte 484 is 0x00000099 where "
        "0x00000098 belongs"}},
      {"cut inside the last trailing word",
       testsupport::sampleCutAt(39806),
       1,
       {"will not load", "Record 26 (TabE[6]) at byte 39644 is cut", "inside the trailing word",
        "then reads the trailing length word and meets the end of the file"}},
      {"last record cut after the values taken",
       testsupport::cutAt(testsupport::sampleWithValues(26, valuesTaken(26) + 11), 39832),
       0,
       {"will load", "warning: Record 26 at byte 39644 is cut",
        "takes the first 39 values (156 bytes), which are there"}},
      {"exact sample", sampleFile(), 0, {"will load this file (39808 bytes, 26 whole records)", "Every record holds"}},
  };
}

// Each case is judged twice: first check's prediction against the expected status and words, then
// that prediction against a real run of the utility. A change in the utility's behaviour or
// messages therefore fails here even where check has stayed the same.
TEST(Co2datCheck, NamesTheRecordAndCauseAndPrintsTheUtilitysReport) {
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "damaged.dat", c.bytes);
    const testsupport::ProcessResult result = co2dat({"check", "damaged.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, c.status);
    // A file that will not load is a finding, not an error of the command, so the whole
    // explanation goes to standard output even with status 1.
    EXPECT_EQ(result.err, "");
    const std::string text = unwrapped(result.out);
    for (const std::string& words : c.named) EXPECT_NE(text.find(words), std::string::npos) << result.out;

    // The utility itself, on the same bytes as its co2.dat, says what check said it would.
    testsupport::writeFile(dir / "co2.dat", c.bytes);
    const testsupport::ProcessResult utility =
        runProcess({testsupport::builtProgram("le_escreve_co2").string()}, inDirectory(dir.path()));
    // The utility ends with 127 on a failed read, while check uses 1 for the same file; the two
    // statuses correspond but are not equal.
    EXPECT_EQ(utility.exitStatus, c.status == 0 ? 0 : 127);
    if (c.status != 0) {
      EXPECT_NE(text.find("working directory:\n" + utility.err), std::string::npos) << result.out;
    }
  }
}

TEST(Co2datCheck, DirectoriesAndMissingFiles) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "adir");
  // A directory is the files below it, here none.
  const auto directory = co2dat({"check", (dir / "adir").string()});
  EXPECT_EQ(directory.exitStatus, 0);
  EXPECT_EQ(directory.out, "0 files: 0 load, 0 do not load, 0 cannot be read\n");

  const auto missing = co2dat({"check", (dir / "missing.dat").string()});
  // Status 2 means the file could not be examined, as distinct from 1 for a file that was examined
  // and will not load. Standard output stays empty, so a caller reading it never takes the error
  // for a verdict.
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

// The utility itself run in the directory, on its co2.dat.
testsupport::ProcessResult utilityIn(const std::filesystem::path& directory) {
  return runProcess({testsupport::builtProgram("le_escreve_co2").string()}, inDirectory(directory));
}

// Counts the openings of a file while it lives.
class OpenWatch {
 public:
  // The file must exist before the watch is made, and openings before that are not seen.
  // IN_NONBLOCK matters to openings(): once the queue is empty, read fails instead of waiting,
  // which ends the loop there.
  explicit OpenWatch(const std::filesystem::path& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // If inotify_init1 fails, the second call is skipped, so errno still belongs to the first.
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
      throw std::runtime_error("cannot watch " + path.string() + ": " + std::strerror(errno));
    }
  }
  ~OpenWatch() { ::close(fd_); }
  // The object owns its descriptor and closes it when destroyed; a copy would close the same
  // number a second time.
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // The openings since the last call.
  int openings() {
    int count = 0;
    // The bytes are read in place as inotify_event structures, so the buffer needs their
    // alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      // Events vary in length: a fixed header, then `len` bytes of name. A watch on the file
      // itself carries no name, so the step is then the 16-byte header, and a read of 48 bytes
      // counts 3. inotify may merge identical events that wait unread, so the result tells none
      // from some and is not an exact tally.
      for (char* at = buffer; at < buffer + got;
           at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
        ++count;
      }
    }
    return count;
  }

 private:
  int fd_;
};

TEST(Co2datCheck, SaysWhatTheUtilityDoesWithAFifoWithoutOpeningIt) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "co2.dat").c_str(), 0644), 0);
  OpenWatch watch(dir / "co2.dat");
  // A bound on the run, should check open the FIFO and wait for a writer.
  const auto timeout = [&](std::vector<std::string> args) {
    // Should the time run out, timeout ends with its own status 124, so the expectation of status
    // 1 below fails instead of the test hanging.
    args.insert(args.begin(), {"/usr/bin/timeout", "60", testsupport::builtProgram("co2dat").string()});
    return runProcess(args, inDirectory(dir.path()));
  };
  const testsupport::ProcessResult text = timeout({"check", "co2.dat"});
  const testsupport::ProcessResult json = timeout({"check", "--json", "co2.dat"});
  // This has to be asked before the utility runs further down, because the utility does open the
  // FIFO.
  EXPECT_EQ(watch.openings(), 0) << "check opened the FIFO";
  EXPECT_EQ(text.exitStatus, 1);
  EXPECT_EQ(text.err, "");
  const std::string said = unwrapped(text.out);
  EXPECT_NE(said.find("co2.dat is a FIFO (named pipe). The utility opens it for reading and writing"),
            std::string::npos)
      << text.out;
  EXPECT_NE(said.find("fails at its first REWIND: a FIFO cannot be repositioned (Illegal seek)"), std::string::npos);

  // The utility, run on the FIFO as the process running the tests (who may write it), does what check foretold.
  const testsupport::ProcessResult utility = utilityIn(dir.path());
  EXPECT_EQ(utility.exitStatus, 127);
  EXPECT_NE(said.find("working directory:\n" + utility.err), std::string::npos) << text.out << utility.err;
  ASSERT_EQ(json.exitStatus, 1);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["kind"], "FIFO (named pipe)");
  EXPECT_EQ(document["predicted"], true);
  EXPECT_EQ(document["failure"]["statement"], "REWIND");
  // ESPIPE is the error whose text is "Illegal seek", the same cause the text form gives.
  EXPECT_EQ(document["failure"]["code"], ESPIPE);
  // The failure comes at the REWIND, before any record is read, so there is no record number to
  // give.
  EXPECT_EQ(document["failure"]["record"], nullptr);
  EXPECT_EQ(document["report"], utility.err);
}

TEST(Co2datCheck, WarnsOfADeviceAndOfAFileWhoseSizeTheSystemReportsAsZero) {
  ScratchDir dir;
  // A copy of /dev/null's numbers, made in the scratch directory.
  if (::mknod((dir / "co2.dat").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    // Making a device node takes a privilege that an ordinary user lacks. The skip leaves the
    // whole test, so the part on /proc/version below is not run either.
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  const testsupport::ProcessResult device = co2dat({"check", "co2.dat"}, inDirectory(dir.path()));
  // The null device gives end of file at once, so the first record is already missing. It does so
  // on every reading, which is what lets the utility's separate run below be compared with what
  // check said.
  EXPECT_EQ(device.exitStatus, 1);
  const std::string said = unwrapped(device.out);
  EXPECT_NE(said.find("warning: co2.dat is a character device (1:3), not a file: the utility reads whatever the "
                      "device gives when it runs"),
            std::string::npos)
      << device.out;
  EXPECT_NE(said.find("working directory:\n" + utilityIn(dir.path()).err), std::string::npos) << device.out;

  // The status is not checked here, just the warning: a reported size of 0 must not be taken for
  // an empty file when reading yields content.
  const testsupport::ProcessResult proc = co2dat({"check", "/proc/version"});
  EXPECT_NE(unwrapped(proc.out).find("warning: The system reports the size of /proc/version as 0, yet it has "
                                     "content (as files under /proc do)"),
            std::string::npos)
      << proc.out;
}

TEST(Co2datCheck, JsonIsOneDocumentOfTheVerdictTheFailingRecordAndTheWarnings) {
  ScratchDir dir;
  // Record 22 starts at 38988, so 12 bytes of it are left: its leading word and 8 bytes of
  // payload. That leaves 21 whole records and makes 22 the failing one.
  testsupport::writeFile(dir / "cut.dat", testsupport::cutAt(sampleFile(), 39000));
  // One value too many, 39 where 38 are taken, is a surplus the utility skips: the file loads,
  // with exactly one warning.
  testsupport::writeFile(dir / "long.dat", testsupport::sampleWithValues(3, valuesTaken(3) + 1));
  const testsupport::ProcessResult cut = co2dat({"check", "--json", "cut.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(cut.exitStatus, 1);
  EXPECT_EQ(cut.err, "");
  const nlohmann::json failing = nlohmann::json::parse(cut.out);
  EXPECT_EQ(failing["file"], "cut.dat");
  EXPECT_EQ(failing["status"], 1);
  EXPECT_EQ(failing["loads"], false);
  EXPECT_EQ(failing["size"], 39000);
  EXPECT_EQ(failing["records"], 21);
  EXPECT_EQ(failing["failure"]["record"], 22);
  EXPECT_EQ(failing["failure"]["table"], "TabE[2]");
  EXPECT_EQ(failing["failure"]["offset"], 38988);
  EXPECT_EQ(failing["failure"]["code"], 217);
  EXPECT_EQ(failing["failure"]["headline"], "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.");
  // rfind from position 0 can match at the very start and nowhere else, so this tests that the
  // cause begins with these words and leaves the rest of the sentence free.
  EXPECT_EQ(failing["failure"]["cause"].get<std::string>().rfind("Record 22 (TabE[2]) at byte 38988 is cut", 0), 0U);
  // The utility reads co2.dat from its working directory and takes no name, so the same bytes are
  // written again under that name to obtain the report to compare.
  testsupport::writeFile(dir / "co2.dat", testsupport::cutAt(sampleFile(), 39000));
  EXPECT_EQ(failing["report"], utilityIn(dir.path()).err);

  const testsupport::ProcessResult loads = co2dat({"check", "--json", "long.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(loads.exitStatus, 0);
  const nlohmann::json loading = nlohmann::json::parse(loads.out);
  EXPECT_EQ(loading["loads"], true);
  EXPECT_EQ(loading["failure"], nullptr);
  EXPECT_EQ(loading["report"], nullptr);
  ASSERT_EQ(loading["warnings"].size(), 1U);
  EXPECT_EQ(loading["warnings"][0].get<std::string>().rfind("Record 3 (TabB[1]) at byte 328 holds 39 values", 0), 0U);

  // What the library gives a caller is what the command prints.
  EXPECT_EQ(nlohmann::json::parse(co2tool::checkDocument(dir / "long.dat").dump()),
            nlohmann::json::parse(co2dat({"check", "--json", (dir / "long.dat").string()}).out));

  // With no verdict to give, the command prints no document even under --json. checkDocument,
  // called directly, does return one: its status is 2, and `loads` is null, neither true nor
  // false.
  const testsupport::ProcessResult missing = co2dat({"check", "--json", "absent.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "co2dat check: cannot open absent.dat: No such file or directory\n");
  const nlohmann::ordered_json absent = co2tool::checkDocument(dir / "absent.dat");
  EXPECT_EQ(absent["status"], 2);
  EXPECT_EQ(absent["loads"], nullptr);
}

TEST(Co2datRecords, JsonParsesBackToTheRecordMap) {
  ScratchDir dir;
  testsupport::writeFile(dir / "cut.dat", testsupport::sampleCutAt(sampleRecordOffset(22) + 12));
  testsupport::writeFile(dir / "good.dat", sampleFile());

  const auto good = co2dat({"records", "--json", (dir / "good.dat").string()});
  ASSERT_EQ(good.exitStatus, 0) << good.err;
  const nlohmann::json map = nlohmann::json::parse(good.out);
  EXPECT_EQ(map["file"], (dir / "good.dat").string());
  EXPECT_EQ(map["size"], 39808);
  ASSERT_EQ(map["records"].size(), 26U);
  EXPECT_EQ(map["records"][8]["record"], 9);
  EXPECT_EQ(map["records"][8]["offset"], 1288);
  // Payload bytes alone, 4 * 1521. The two length words add 8, so the next record starts at 1288 +
  // 6084 + 8 = 7380.
  EXPECT_EQ(map["records"][8]["bytes"], 6084);
  EXPECT_EQ(map["records"][8]["subrecords"], 1);
  EXPECT_EQ(map["records"][8]["trailing_words_agree"], true);
  EXPECT_EQ(map["end"]["kind"], "nothing");

  const auto cut = co2dat({"records", "--json", (dir / "cut.dat").string()});
  // Status 0 although the file is cut: records describes what is there and, unlike check, gives no
  // verdict on loading.
  ASSERT_EQ(cut.exitStatus, 0) << cut.err;
  const nlohmann::json cutMap = nlohmann::json::parse(cut.out);
  // The cut record is not among the listed ones; it is described under "end" instead, so the list
  // holds whole records.
  EXPECT_EQ(cutMap["records"].size(), 21U);
  EXPECT_EQ(cutMap["end"]["kind"], "cut record");
  EXPECT_EQ(cutMap["end"]["record"], 22);
  EXPECT_EQ(cutMap["end"]["offset"], 38988);
  EXPECT_EQ(cutMap["end"]["cut_in"], "payload");

  const auto empty = co2dat({"records", "--json", "/dev/null"});
  EXPECT_EQ(empty.exitStatus, 2);
}

TEST(Co2datRecords, TextNamesEachRecordAndTheEnd) {
  ScratchDir dir;
  std::vector<std::byte> bytes = sampleFile(2);
  // Two records of 164 bytes end at 328, and two further bytes cannot hold a length word.
  bytes.insert(bytes.end(), 2, std::byte{7});
  testsupport::writeFile(dir / "two.dat", bytes);
  const auto result = co2dat({"records", (dir / "two.dat").string()});
  EXPECT_EQ(result.exitStatus, 0);
  // The columns are record number, offset, payload bytes, sub-records and whether the trailing
  // words agree. The match includes the padding, so a change of column widths fails here.
  EXPECT_NE(result.out.find("       2          164          156           1  agree\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("2 stray bytes at byte 328 after record 2"), std::string::npos) << result.out;
}

// A file of zeros is a run of empty records, eight bytes each: a sparse file
// of gigabytes would be hundreds of millions of identical lines.
TEST(Co2datRecords, ARunOfMoreThanThreeEmptyRecordsIsCollapsedUnlessAll) {
  ScratchDir dir;
  const std::vector<std::byte> sample = sampleFile(1);
  // Eight zero bytes are a leading word of 0, no payload and a trailing word of 0: one empty
  // record. The vector's constructor sets the bytes to zero.
  const auto zeros = [](std::size_t records) { return std::vector<std::byte>(8 * records); };
  const std::string first = "       1            0            0           1  agree\n";
  // The first and last record of a run stay listed, and those between become one line starting
  // with "*". Ten empty records after a 164-byte one are numbers 2 to 11: record 2 at 164, then 8
  // collapsed from 172 on, then record 11 at 164 + 9 * 8 = 236. A run of three would hide a single
  // record behind a single line, so it is shown in full.
  const struct {
    const char* name;
    std::vector<std::vector<std::byte>> parts;
    std::vector<std::string> shown;  // in this order
    std::size_t lines;               // of the table, its head and end line included
  } cases[] = {
      {"three", {zeros(3)}, {first, "       3           16            0           1  agree\n"}, 5},
      {"four",
       {zeros(4)},
       {first, "       *  2 more empty records from byte 8 on (--all lists every record)\n",
        "       4           24            0           1  agree\n"},
       5},
      {"a megabyte of zeros",
       {zeros(131072)},
       {first, "       *  131070 more empty records from byte 8 on (--all lists every record)\n",
        "  131072      1048568            0           1  agree\n", "1048576 bytes, 131072 whole records"},
       5},
      {"between records that hold values",
       {sample, zeros(10), sample},
       {"       1            0          156           1  agree\n",
        "       2          164            0           1  agree\n", "       *  8 more empty records from byte 172 on",
        "      11          236            0           1  agree\n",
        "      12          244          156           1  agree\n"},
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> bytes;
    for (const std::vector<std::byte>& part : c.parts) bytes.insert(bytes.end(), part.begin(), part.end());
    testsupport::writeFile(dir / "in.dat", bytes);
    const auto table = co2dat({"records", "in.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(table.exitStatus, 0) << table.err;
    std::size_t at = 0;
    for (const std::string& line : c.shown) {
      const std::size_t found = table.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "no " << line << " after byte " << at << " of\n" << table.out;
      // Searching on from behind the last match proves the order of the lines. After a miss the
      // position stays, so the remaining lines are still looked for and reported.
      at = found == std::string::npos ? at : found + line.size();
    }
    // The count catches surplus lines, which the search above would pass over.
    EXPECT_EQ(static_cast<std::size_t>(std::count(table.out.begin(), table.out.end(), '\n')), c.lines) << table.out;

    // The JSON form is not collapsed, so its array gives the true number of records. The --all
    // table must then have that many lines plus its head and its end line: 131074 for the megabyte
    // of zeros.
    const std::size_t records =
        nlohmann::json::parse(co2dat({"records", "--json", "in.dat"}, inDirectory(dir.path())).out)
            .at("records")
            .size();
    const auto all = co2dat({"records", "--all", "in.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(all.out.find('*'), std::string::npos);
    EXPECT_EQ(static_cast<std::size_t>(std::count(all.out.begin(), all.out.end(), '\n')), records + 2);
  }
}

// The bytes two hex digits a byte stand for.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  // Two digits are taken at a time, so "9c" becomes the byte 156; a single digit left at the end
  // is ignored.
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// EUC-JP text in UTF-8, by glibc's iconv, as a reader of the exact bytes would convert them.
std::string eucJpToUtf8(const std::string& eucJp) {
  // iconv_open takes the target encoding first and the source second.
  const iconv_t converter = ::iconv_open("UTF-8", "EUC-JP");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert EUC-JP");
  std::string in = eucJp;
  // A character takes at least one byte in EUC-JP and at most four in UTF-8, so four times the
  // input is always room enough and one call converts everything.
  std::string out(4 * in.size() + 4, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t converted = ::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  ::iconv_close(converter);
  // The result was kept before the converter was closed, so the converter is released on this path
  // too. A return of -1 means that the input is not valid EUC-JP.
  if (converted == static_cast<std::size_t>(-1)) throw std::runtime_error("not EUC-JP: " + eucJp);
  // iconv lowers outLeft by what it writes, so the difference is the length of the converted text.
  out.resize(out.size() - outLeft);
  return out;
}

testsupport::ProcessOptions underLang(const std::filesystem::path& directory, const std::string& lang) {
  testsupport::ProcessOptions options = inDirectory(directory);
  options.environment["LANG"] = lang;
  return options;
}

// JSON text is UTF-8: the report comes converted, and its exact bytes, which
// the text form prints, in a field of their own, with their encoding named.
TEST(Co2datJson, TheReportIsUtf8AndItsExactBytesAreGivenApartUnderEveryLang) {
  using testsupport::Language;
  ScratchDir dir;
  testsupport::writeFile(dir / "good.dat", sampleFile());
  testsupport::writeFile(dir / "cut.dat", testsupport::cutAt(sampleFile(), 39000));
  // A name that is no text in any encoding: its byte is kept, as the utility writes it.
  const std::string oddName = "cut\xff.dat";
  testsupport::writeFile(dir / oddName, testsupport::cutAt(sampleFile(), 39000));
  struct Case {
    const char* name;
    std::vector<std::string> json;  // the command that prints the document
    std::vector<std::string> text;  // the same in text
    std::string where;              // the object that holds the report: "" for the document, else a file difference
    std::string file;               // the file the report names
  };
  // The report check gives names co2.dat, the file the utility would open, whatever name check was
  // given. In diff it names the file that fails to load.
  const Case cases[] = {
      {"check", {"check", "--json", "cut.dat"}, {"check", "cut.dat"}, "", "co2.dat"},
      {"diff", {"diff", "good.dat", "cut.dat", "--format", "json"}, {"diff", "good.dat", "cut.dat"}, "load", "cut.dat"},
      {"diff of a name not UTF-8",
       {"diff", "good.dat", oddName, "--format", "json"},
       {"diff", "good.dat", oddName},
       "load",
       oddName},
  };
  for (const auto& [lang, language, encoding] :
       {std::tuple{"japan", Language::JAPANESE, "EUC-JP"}, std::tuple{"C", Language::ENGLISH, "UTF-8"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", LANG=" + lang);
      const std::string bytes = testsupport::reportOf(testsupport::readFailure(217, 22).in(language).of(c.file));
      const testsupport::ProcessResult json = co2dat(c.json, underLang(dir.path(), lang));
      ASSERT_EQ(json.exitStatus, 1) << json.err;
      // parse refuses a document that is not UTF-8.
      const nlohmann::json document = nlohmann::json::parse(json.out);
      // check keeps the report at the top of its document; diff keeps it in the entry of
      // "file_differences" whose kind is "load". From here on `holder` is whichever object has it.
      nlohmann::json holder = document;
      if (!c.where.empty()) {
        for (const nlohmann::json& difference : document["file_differences"]) {
          if (difference["kind"] == c.where) holder = difference;
        }
      }
      // Hex carries the raw bytes, EUC-JP text and the 0xFF of the odd name included, which a JSON
      // string could not hold as they are.
      EXPECT_EQ(fromHex(holder["report_bytes_hex"].get<std::string>()), bytes);
      EXPECT_EQ(holder["report_encoding"], encoding);
      // The text is built with the plain name co2.dat first, since the byte 0xFF is not valid
      // EUC-JP and would make eucJpToUtf8 throw. The name to be shown is put in afterwards.
      const std::string utf8 =
          language == Language::JAPANESE
              ? eucJpToUtf8(testsupport::reportOf(testsupport::readFailure(217, 22).in(language).of("co2.dat")))
              : testsupport::reportOf(testsupport::readFailure(217, 22).of("co2.dat"));
      const std::string headline = utf8.substr(0, utf8.find('\n'));
      // In check the headline sits in the "failure" object beside the report; in diff it is a
      // member of the difference itself.
      const nlohmann::json& failure = c.where.empty() ? holder["failure"] : holder;
      EXPECT_EQ(failure["headline"], headline);
      // The name is what cannot be shown in UTF-8; the rest of the report is exactly the converted text.
      const std::string report = holder["report"].get<std::string>();
      // The three bytes EF BF BD are U+FFFD, the replacement character, which stands in the report
      // for the one byte 0xFF.
      const std::string shownFile = c.file == oddName ? "cut\xef\xbf\xbd.dat" : c.file;
      std::string expected = utf8;
      // Just the first occurrence is replaced, 7 being the length of "co2.dat", so the comparison
      // also requires that the report names the file once.
      expected.replace(expected.find("co2.dat"), 7, shownFile);
      EXPECT_EQ(report, expected);
      // What the text form prints is the exact bytes, the name escaped as every message escapes it.
      const std::string shownBytes = testsupport::reportOf(
          testsupport::readFailure(217, 22).in(language).of(c.file == oddName ? "cut\\377.dat" : c.file));
      // In the text form the odd byte appears as \377, octal for 255, while the rest stays in the
      // encoding of the report, unconverted under LANG=japan.
      const testsupport::ProcessResult text = co2dat(c.text, underLang(dir.path(), lang));
      EXPECT_NE(text.out.find(shownBytes), std::string::npos) << text.out;
    }
  }
  // A file that loads has none of it.
  const nlohmann::json loads =
      nlohmann::json::parse(co2dat({"check", "--json", "good.dat"}, underLang(dir.path(), "japan")).out);
  // The fields are looked up even where there is no report: they come as null, under LANG=japan
  // too.
  EXPECT_EQ(loads["report"], nullptr);
  EXPECT_EQ(loads["report_bytes_hex"], nullptr);
  EXPECT_EQ(loads["report_encoding"], nullptr);
}

}  // namespace
