// co2dat check, diff and manifest over directory trees, run as a separate
// program on a small fixture tree (identical, within tolerance, differing,
// cut, only on one side, a subdirectory, a symbolic link, a directory that
// holds itself through a link, a file that is no table): the exact lines
// and summaries of every mode and format, the same bytes whatever the
// number of workers, JUnit read by an XML parser, the manifest's round trip,
// and diff's counts on a generated tree against a model of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::Records;
using testsupport::ScratchDir;

// Byte images made from one sample table set are written into scratch directories, and co2dat's
// output over them is compared with literal text. TreeTest's SetUp builds the trees A and B afresh
// for each test, and run starts co2dat inside that directory, so the paths in the expected text
// are relative and a test may alter its trees freely. linesOf, lastLine and junitRead reduce
// output to the part a test compares. The last test builds a tree of its own and derives the
// expected counts while writing it. Expected counts and list positions follow from the files SetUp
// writes, so a file added there shifts many of them.
constexpr std::size_t TABA1 = 0;
// Both constants are positions in the sample's records: the diff tests expect co2dat to call
// record 0 TabA1 and record 9 TabC[2], so the helpers below and those expected names must change
// together.
constexpr std::size_t TABC2 = 9;

// Each step goes to the next larger float, so the moved file is exactly ulps representable values
// away from the sample. One step passes --ulp 1 and two steps pass --ulp 2, each right at the
// limit. The record is changed before fileOf frames it, so the file stays whole and only a value
// differs.
std::vector<std::byte> withTabA1Moved(int ulps) {
  Records records = testsupport::sampleRecords();
  float& value = records[TABA1][2];
  for (int u = 0; u < ulps; ++u) value = std::nextafter(value, 1e30F);
  return testsupport::fileOf(records);
}

// The shift has to come out as exactly 1000 in float arithmetic, since the suggestion test expects
// --abs 1000 to pass and --abs 999 to fail on this value.
std::vector<std::byte> withTabC2Changed() {
  Records records = testsupport::sampleRecords();
  records[TABC2][0] += 1000;
  return testsupport::fileOf(records);
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test starts co2dat on it. Binary mode keeps the text byte for byte, as a saved manifest
// needs.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Two trees A and B side by side:
//   same.dat, sub/deep.dat  identical
//   tol.dat                 one value a float apart (passes --ulp 1)
//   differ.dat              a value of TabC[2] 1000 apart
//   cut.dat                 cut in A, whole in B
//   onlya.dat, onlyb.dat    on one side
//   link.dat                a symbolic link to same.dat (seen with -L)
//   loop                    a link to its own directory (with -L: cannot be read)
//   notes.txt               no table (left out by --name '*.dat')
class TreeTest : public ::testing::Test {
 protected:
  // Without -L, A holds seven files (cut, differ, notes, onlya, same, sub/deep and tol) and B
  // seven with onlyb in place of onlya. Together they make eight paths, of which six are pairs.
  // These are the numbers behind the summaries in the tests below.
  void SetUp() override {
    const std::vector<std::byte> sample = testsupport::sampleFile();
    for (const char* side : {"A", "B"}) {
      std::filesystem::create_directories(dir_ / side / "sub");
      testsupport::writeFile(dir_ / side / "same.dat", sample);
      testsupport::writeFile(dir_ / side / "sub/deep.dat", sample);
      // Link targets are relative to the directory that holds the link, so link.dat reaches the
      // same.dat of its own side and "." makes loop point back at A or B itself.
      std::filesystem::create_symlink("same.dat", dir_ / side / "link.dat");
      std::filesystem::create_directory_symlink(".", dir_ / side / "loop");
      writeText(dir_ / side / "notes.txt", "not a table\n");
    }
    testsupport::writeFile(dir_ / "A/tol.dat", sample);
    // The two differing files are split by size of change: this one is a single float step and can
    // pass a tolerance, while differ.dat is 1000 away and fails --ulp 1. One diff run therefore
    // shows both outcomes.
    testsupport::writeFile(dir_ / "B/tol.dat", withTabA1Moved(1));
    testsupport::writeFile(dir_ / "A/differ.dat", sample);
    testsupport::writeFile(dir_ / "B/differ.dat", withTabC2Changed());
    // The whole sample is 39808 bytes, so a cut at 39000 loses the last 808 and the file ends
    // before its records do.
    testsupport::writeFile(dir_ / "A/cut.dat", testsupport::sampleCutAt(39000));
    testsupport::writeFile(dir_ / "B/cut.dat", sample);
    testsupport::writeFile(dir_ / "A/onlya.dat", sample);
    testsupport::writeFile(dir_ / "B/onlyb.dat", sample);
  }

  // Arguments are paths relative to the scratch directory. That keeps its varying name out of the
  // output and lets tests compare whole texts.
  testsupport::ProcessResult run(std::vector<std::string> args) const { return co2dat(args, inDirectory(dir_.path())); }

  // googletest builds a new fixture object for each TEST_F, so files that one test removes or
  // rewrites do not reach another.
  ScratchDir dir_;
};

// The lines of the text.
std::vector<std::string> linesOf(const std::string& text) {
  // getline takes the newline as an end, not a separator: "a\nb\n" gives two lines, with no empty
  // third. The exact line counts asserted below rely on this.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty output gives an empty string, so a run that printed nothing fails its comparison instead
// of calling back() on an empty vector.
std::string lastLine(const std::string& text) {
  const std::vector<std::string> lines = linesOf(text);
  return lines.empty() ? "" : lines.back();
}

// The eight inputs are A's seven files and missing.dat. Five load, cut.dat and notes.txt do not,
// and missing.dat cannot be opened. Three workers are asked for, yet the expected order is that of
// the paths.
TEST_F(TreeTest, CheckOfATreeGivesAVerdictLineAFileAndTheSummary) {
  const auto result = run({"check", "-j", "3", "A", "missing.dat"});
  const std::string loads = ": le_escreve_co2 will load this file (39808 bytes, 26 whole records).";
  const std::vector<std::string> lines = linesOf(result.out);
  // Stops the test before lines[0] is read from a vector that might be empty.
  ASSERT_GE(lines.size(), 8U) << result.out;
  EXPECT_EQ(lines[0], "A/cut.dat: le_escreve_co2 will not load this file.");
  // The failing file's explanation is check's own, under its name.
  const auto alone = run({"check", "A/cut.dat"});
  EXPECT_EQ(alone.exitStatus, 1);
  // cut.dat comes first in the order, so the tree's output must begin with everything the single
  // check printed, explanation included, not just the verdict line.
  EXPECT_EQ(result.out.substr(0, alone.out.size()), alone.out);
  // The leading newline ties the match to the start of a line. The expected text stops after the
  // verdict on notes.txt and resumes at onlya.dat in the next search, so whatever explanation
  // follows that verdict is not fixed here.
  EXPECT_NE(result.out.find("\nA/differ.dat" + loads + "\nA/notes.txt: le_escreve_co2 will not load this file.\n"),
            std::string::npos);
  EXPECT_NE(
      result.out.find("\nA/onlya.dat" + loads + "\nA/same.dat" + loads + "\nA/sub/deep.dat" + loads + "\nA/tol.dat" +
                      loads + "\nmissing.dat: cannot be read: cannot open missing.dat: No such file or directory\n"),
      std::string::npos)
      << result.out;
  EXPECT_EQ(lastLine(result.out), "8 files: 5 load, 2 do not load, 1 cannot be read");
  // Files that do not load give 1 on their own; an input that cannot be read raises the status to
  // 2, even with both kinds present.
  EXPECT_EQ(result.exitStatus, 2);
}

TEST_F(TreeTest, CheckStatusesNameAndLinks) {
  // Each case is a full command line with its last output line and exit status: 0 when every file
  // loads, 1 when one does not, 2 when one cannot be read.
  struct Case {
    std::vector<std::string> args;
    std::string summary;
    int status;
  };
  // The pattern *.dat keeps six of A's seven files, sub/deep.dat among them, and drops notes.txt.
  // With -L two entries join: link.dat, which loads, and loop, which is reported although its name
  // does not match the pattern. That makes 6 + 2 = 8.
  const std::vector<Case> cases = {
      {{"check", "A/sub"}, "1 files: 1 load, 0 do not load, 0 cannot be read", 0},
      {{"check", "A", "--name", "*.dat"}, "6 files: 5 load, 1 do not load, 0 cannot be read", 1},
      {{"check", "A", "--name", "*.txt"}, "1 files: 0 load, 1 do not load, 0 cannot be read", 1},
      // With -L the link is a file, and the directory that holds itself cannot be read.
      {{"check", "-L", "A", "--name", "*.dat"}, "8 files: 6 load, 1 do not load, 1 cannot be read", 2},
      {{"check", "A/same.dat", "B/same.dat"}, "2 files: 2 load, 0 do not load, 0 cannot be read", 0},
  };
  for (const Case& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(lastLine(result.out), c.summary) << c.args[1] << '\n' << result.out;
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
  }
  // The table above compares only summaries, so the -L case runs once more to check which entry is
  // unreadable and that link.dat is reported under its own path, not its target's.
  const auto looped = run({"check", "-L", "A", "--name", "*.dat"});
  EXPECT_NE(looped.out.find("A/loop: cannot be read: a directory that holds itself through a link\n"),
            std::string::npos)
      << looped.out;
  EXPECT_NE(looped.out.find("A/link.dat: le_escreve_co2 will load"), std::string::npos);
}

// A directory's files come in the order of their paths byte by byte, "x-1"
// (0x2d) before "x.dat" (0x2e) before "x/" (0x2f), and pair so in diff.
TEST_F(TreeTest, FilesComeInTheOrderOfTheirPaths) {
  for (const char* side : {"D", "E"}) {
    std::filesystem::create_directories(dir_ / side / "x");
    // The names are created out of order on purpose. Sorting each directory's entries by bare name
    // would put the directory x, and all it holds, before x-1.dat; comparing whole paths puts
    // x-1.dat first. Capital X (0x58) precedes small x (0x78).
    for (const char* name : {"x.dat", "x/y.dat", "x-1.dat", "X.dat", "x/a/b.dat"}) {
      std::filesystem::create_directories((dir_ / side / name).parent_path());
      testsupport::writeFile(dir_ / side / name, testsupport::sampleFile());
    }
  }
  const auto check = run({"check", "D", "-j", "4"});
  std::vector<std::string> names;
  // Cutting at the first colon leaves the path of a verdict line and "5 files" of the summary,
  // which is why that text ends the expected list.
  for (const std::string& line : linesOf(check.out)) names.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(names,
            (std::vector<std::string>{"D/X.dat", "D/x-1.dat", "D/x.dat", "D/x/a/b.dat", "D/x/y.dat", "5 files"}));
  // --all is needed because identical pairs are otherwise only counted, and here their order is
  // what is compared.
  const auto diff = run({"diff", "D", "E", "--all"});
  EXPECT_EQ(diff.out,
            "X.dat: identical\nx-1.dat: identical\nx.dat: identical\nx/a/b.dat: identical\nx/y.dat: identical\n"
            "5 pairs: 5 identical, 0 within tolerances, 0 differ, 0 do not load; 0 only in A, 0 only in B\n");
}

// A single named file gets the two-line report and no summary. A directory holding just one file
// does get the summary, as the A/sub case above shows.
TEST_F(TreeTest, OneFileIsCheckedAsEver) {
  const auto text = run({"check", "A/same.dat"});
  EXPECT_EQ(text.out,
            "A/same.dat: le_escreve_co2 will load this file (39808 bytes, 26 whole records).\n"
            "Every record holds exactly the values the utility takes, and nothing follows record 26.\n");
  EXPECT_EQ(text.exitStatus, 0);
  const auto json = run({"check", "--json", "A/cut.dat"});
  const auto format = run({"check", "--format", "json", "A/cut.dat"});
  // --json and --format json must give the same bytes and the same status.
  EXPECT_EQ(json.out, format.out);
  EXPECT_EQ(json.exitStatus, 1);
  EXPECT_EQ(format.exitStatus, 1);
  EXPECT_EQ(nlohmann::json::parse(json.out)["file"], "A/cut.dat");
  const auto missing = run({"check", "missing.dat"});
  // For a lone file the failure to open goes to standard error and standard output stays empty.
  // Among several inputs the same failure is a line of the report instead.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "co2dat check: cannot open missing.dat: No such file or directory\n");
  EXPECT_EQ(missing.exitStatus, 2);
}

TEST_F(TreeTest, CheckJsonHoldsEachFilesDocumentAndTheCounts) {
  const auto result = run({"check", "A", "--format", "json", "--name", "*.dat"});
  EXPECT_EQ(result.exitStatus, 1);
  const nlohmann::json document = nlohmann::json::parse(result.out);
  // Indexing a const json array past its end is undefined, so the size is asserted before elements
  // 0 and 5 are read. Those are the first and last of the six matching paths, cut.dat and tol.dat.
  ASSERT_EQ(document["files"].size(), 6U);
  // Each file's document is the one check --json gives of it alone.
  const nlohmann::json alone = nlohmann::json::parse(run({"check", "--json", "A/cut.dat"}).out);
  EXPECT_EQ(document["files"][0], alone);
  EXPECT_EQ(document["files"][5]["file"], "A/tol.dat");
  // Whole objects are compared, so a key added to or dropped from the counts fails here, while the
  // order of keys does not matter.
  EXPECT_EQ(document["counts"], nlohmann::json::parse(R"({"files": 6, "load": 5, "do_not_load": 1, "cannot_read": 0,
              "interrupted": false, "summary": "6 files: 5 load, 1 do not load, 0 cannot be read"})"));

  const auto lines = linesOf(run({"check", "A", "--format", "jsonl", "--name", "*.dat"}).out);
  // Six file documents and one closing line that holds the counts make seven.
  ASSERT_EQ(lines.size(), 7U);
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(nlohmann::json::parse(lines[f]), document["files"][f]);
  }
  EXPECT_EQ(nlohmann::json::parse(lines[6])["counts"], document["counts"]);
}

// The JUnit report as Python's XML parser reads it: suite counts, then each
// case as name, outcome (pass, failure, error) and the start of its text.
std::string junitRead(const std::string& xml) {
  // The script reads standard input as bytes, so the parser decides the encoding and not the
  // locale. Malformed XML raises an exception, Python then exits with a nonzero status, and the
  // check below fails with its traceback. For a failed case only the first line of the element's
  // text is printed, which keeps the expected strings short.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(sys.stdin.buffer.read())\n"
      "suite = root.find('testsuite')\n"
      "print(root.tag, suite.get('name'), suite.get('tests'), suite.get('failures'), suite.get('errors'))\n"
      "for case in suite.iter('testcase'):\n"
      "    bad = [e for e in case if e.tag in ('failure', 'error')]\n"
      "    print(case.get('name'), bad[0].tag + ' ' + bad[0].get('message') + ' | ' + bad[0].text.split('\\n')[0]"
      " if bad else 'pass')\n";
  testsupport::ProcessOptions options;
  options.input = xml;
  const auto result = testsupport::runProcess({"/usr/bin/python3", "-c", script}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// The suite line gives tests, failures and errors in that order: six matching files plus
// missing.dat make 7, a file that does not load is a failure, and one that cannot be opened is an
// error.
TEST_F(TreeTest, JunitReportsParseAndNameEachFailure) {
  const auto check = run({"check", "A", "--format", "junit", "--name", "*.dat", "missing.dat"});
  EXPECT_EQ(check.exitStatus, 2);
  EXPECT_EQ(junitRead(check.out),
            "testsuites co2dat check 7 1 1\n"
            "A/cut.dat failure le_escreve_co2 will not load this file | A/cut.dat: le_escreve_co2 will not load this "
            "file.\n"
            "A/differ.dat pass\nA/onlya.dat pass\nA/same.dat pass\nA/sub/deep.dat pass\nA/tol.dat pass\n"
            "missing.dat error cannot open missing.dat: No such file or directory | missing.dat: cannot be read: "
            "cannot open missing.dat: No such file or directory\n");
  const auto diff = run({"diff", "A", "B", "--format", "junit", "--ulp", "1"});
  EXPECT_EQ(diff.exitStatus, 1);
  const std::string read = junitRead(diff.out);
  // Eight paths are reported, and five fail with --ulp 1: cut, differ, notes, onlya and onlyb.
  // Paths on one side only count as failures, not as errors.
  EXPECT_EQ(read.substr(0, read.find('\n')), "testsuites co2dat diff 8 5 0");
  EXPECT_NE(read.find("\ncut.dat failure does not load: A does not load: FIO-F-217/unformatted read/unit=100/attempt "
                      "to read past end of file. | A: A/cut.dat"),
            std::string::npos)
      << read;
  // same.dat follows directly, which shows that JUnit lists passing pairs without --all, unlike
  // the text format.
  EXPECT_NE(read.find("\nonlyb.dat failure only in B | only in B\nsame.dat pass\n"), std::string::npos) << read;
}

TEST_F(TreeTest, NamesFromTheTreeAreShownEscapedInEveryFormat) {
  std::filesystem::create_directory(dir_ / "C");
  // The name mixes characters special to XML, a backslash and an escape byte that a terminal would
  // act on. The hex escape ends at "[" because that is no hex digit.
  const std::string odd = "a<&\\\x1b[2J.dat";
  testsupport::writeFile(dir_ / "C" / odd, testsupport::sampleCutAt(100));
  // Backslash is 0x5c, octal 134, and the escape byte is 0x1b, octal 033. XML 1.0 has no way to
  // hold that byte, even as a character reference, so the octal spelling also keeps the JUnit
  // report parseable. The < and & come back unchanged once the XML is parsed.
  const std::string shown = "C/a<&\\134\\033[2J.dat";
  const auto text = run({"check", "C"});
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')), shown + ": le_escreve_co2 will not load this file.");
  const auto junit = run({"check", "C", "--format", "junit"});
  EXPECT_EQ(junitRead(junit.out).substr(0, junitRead(junit.out).find(" | ")),
            "testsuites co2dat check 1 1 0\n" + shown + " failure le_escreve_co2 will not load this file");
  const auto json = run({"check", "C", "--format", "json"});
  // JSON strings can carry control characters through their own escapes, so here the real name
  // comes back and a program can open the file by it.
  EXPECT_EQ(nlohmann::json::parse(json.out)["files"][0]["file"], "C/" + odd);
}

TEST_F(TreeTest, DiffOfTwoTreesListsWhatDiffersAndCountsTheRest) {
  // notes.txt loads on neither side, though the same bytes: a pair that does not load.
  const auto result = run({"diff", "A", "B", "--ulp", "1"});
  // Six paths exist on both sides. same.dat, sub/deep.dat and tol.dat pass and are only counted;
  // the other three pairs and the two unpaired files each get a line.
  EXPECT_EQ(result.out,
            "cut.dat: does not load: A does not load: FIO-F-217/unformatted read/unit=100/attempt to read past end of "
            "file.\n"
            "differ.dat: differs: 1 of 26 tables differs (TabC[2])\n"
            "notes.txt: does not load: A does not load: FIO-F-217/unformatted read/unit=100/attempt to read past end "
            "of file.\n"
            "onlya.dat: only in A\n"
            "onlyb.dat: only in B\n"
            "6 pairs: 2 identical, 1 within tolerances, 1 differ, 2 do not load; 1 only in A, 1 only in B\n");
  EXPECT_EQ(result.exitStatus, 1);
  // With no --ulp the one-step change in tol.dat counts as a difference, and the name pattern
  // drops notes.txt. So the pairs fall from 6 to 5 and those that differ rise from 1 to 2.
  const auto all = run({"diff", "A", "B", "--all", "--name", "*.dat"});
  EXPECT_EQ(all.out,
            "cut.dat: does not load: A does not load: FIO-F-217/unformatted read/unit=100/attempt to read past end of "
            "file.\n"
            "differ.dat: differs: 1 of 26 tables differs (TabC[2])\n"
            "onlya.dat: only in A\n"
            "onlyb.dat: only in B\n"
            "same.dat: identical\n"
            "sub/deep.dat: identical\n"
            "tol.dat: differs: 1 of 26 tables differs (TabA1)\n"
            "5 pairs: 2 identical, 0 within tolerances, 2 differ, 1 do not load; 1 only in A, 1 only in B\n");
  const auto alike = run({"diff", "A/sub", "B/sub"});
  EXPECT_EQ(alike.out,
            "1 pairs: 1 identical, 0 within tolerances, 0 differ, 0 do not load; 0 only in A, 0 only in B\n");
  EXPECT_EQ(alike.exitStatus, 0);
  const auto linked = run({"diff", "-L", "A", "B", "--name", "*.dat", "--ulp", "1"});
  // The seven pairs are the five *.dat pairs, link.dat and loop. Loop is counted as a pair but
  // falls under "cannot be read", so the four outcomes before it add up to 6. That last part of
  // the summary is absent when nothing is unreadable.
  EXPECT_EQ(lastLine(linked.out),
            "7 pairs: 3 identical, 1 within tolerances, 1 differ, 1 do not load; 1 only in A, 1 only in B; "
            "1 cannot be read");
  EXPECT_NE(linked.out.find("\nloop: cannot be read: a directory that holds itself through a link\n"),
            std::string::npos);
  EXPECT_EQ(linked.exitStatus, 2);
}

TEST_F(TreeTest, TwoFilesAreComparedAsEverAndTreeOptionsAreRefusedForThem) {
  const auto pair = run({"diff", "A/same.dat", "B/same.dat"});
  EXPECT_EQ(pair.out,
            "A: A/same.dat (39808 bytes, 26 whole records)\nB: B/same.dat (39808 bytes, 26 whole records)\n"
            "26 of 26 tables identical.\nNo differences: A and B are the same, byte for byte.\n");
  EXPECT_EQ(pair.exitStatus, 0);
  // Covers a directory against a file, a tree format for two files, a single-pair option for
  // trees, two formats at once and zero workers. Each list needs at least three words, because the
  // failure message prints args[1] and args[2].
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"diff", "A", "B/same.dat"},
                                             {"diff", "A/same.dat", "B/same.dat", "--format", "junit"},
                                             {"diff", "A", "B", "--distribution"},
                                             {"check", "A", "--json", "--format", "jsonl"},
                                             {"check", "A", "-j", "0"},
                                             {"check", "--manifest", "A.manifest", "--format", "json"}}) {
    const auto refused = run(args);
    EXPECT_EQ(refused.exitStatus, 2) << args[1] << ' ' << args[2];
    // A refusal writes nothing to standard output, so a caller that redirects it does not receive
    // half a report.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err, "");
  }
}

TEST_F(TreeTest, DiffJsonAndJsonlHoldEachPairsDocument) {
  const auto result = run({"diff", "A", "B", "--format", "json", "--ulp", "1"});
  const nlohmann::json document = nlohmann::json::parse(result.out);
  // The order is cut, differ, notes, onlya, onlyb, same, sub/deep, tol, so index 1 is differ.dat
  // and index 3 is onlya.dat. Passing pairs are present without --all.
  ASSERT_EQ(document["paths"].size(), 8U);
  const nlohmann::json& differ = document["paths"][1];
  EXPECT_EQ(differ["path"], "differ.dat");
  EXPECT_EQ(differ["outcome"], "differs");
  // The same --ulp has to be given to the single comparison, or the two documents would describe
  // different tolerances.
  const auto alone = run({"diff", "A/differ.dat", "B/differ.dat", "--format", "json", "--ulp", "1"});
  EXPECT_EQ(differ["diff"], nlohmann::json::parse(alone.out));
  EXPECT_EQ(document["paths"][3]["outcome"], "only in A");
  EXPECT_TRUE(document["paths"][3]["diff"].is_null());
  EXPECT_EQ(document["counts"]["pairs"], 6);
  EXPECT_EQ(document["counts"]["within_tolerances"], 1);
  EXPECT_EQ(document["counts"]["only_in_b"], 1);
  const auto lines = linesOf(run({"diff", "A", "B", "--format", "jsonl", "--ulp", "1"}).out);
  // Eight paths, then the counts at index 8.
  ASSERT_EQ(lines.size(), 9U);
  EXPECT_EQ(nlohmann::json::parse(lines[1]), differ);
  EXPECT_EQ(nlohmann::json::parse(lines[8])["counts"], document["counts"]);
}

TEST_F(TreeTest, TheSameBytesWhateverTheNumberOfWorkers) {
  // Declaring format as a std::string turns each literal into a string, which the insert calls
  // below need beside their other arguments.
  for (const std::string format : {"text", "json", "jsonl", "junit"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", "A", "B"}, {"diff", "A", "B", "--all"}, {"diff", "-L", "A", "B", "--suggest"}}) {
      std::vector<std::string> one = args;
      one.insert(one.end(), {"--format", format, "-j", "1"});
      std::vector<std::string> eight = args;
      eight.insert(eight.end(), {"--format", format, "-j", "8"});
      const auto a = run(one);
      const auto b = run(eight);
      EXPECT_EQ(a.out, b.out) << args[0] << ' ' << format;
      EXPECT_EQ(a.exitStatus, b.exitStatus);
      // Two runs that both printed nothing would compare equal, so the output must also hold
      // something.
      EXPECT_FALSE(a.out.empty());
    }
  }
  const auto a = run({"manifest", "A", "-j", "1"});
  const auto b = run({"manifest", "A", "-j", "8"});
  EXPECT_EQ(a.out, b.out);
}

TEST_F(TreeTest, SuggestGivesTolerancesThatMakeEveryPairPass) {
  // No tolerance can make a file that does not load pass, so cut.dat is removed from both sides.
  // The name pattern keeps notes.txt out for the same reason.
  std::filesystem::remove(dir_ / "A/cut.dat");
  std::filesystem::remove(dir_ / "B/cut.dat");
  const auto result = run({"diff", "A", "B", "--suggest", "--name", "*.dat"});
  const std::vector<std::string> lines = linesOf(result.out);
  const std::string tabC2 = "TabC[2]: every pair passes with --abs 1000, --rel ";
  ASSERT_NE(result.out.find(tabC2), std::string::npos) << result.out;
  // 0.0009765625 is 2^-10, the gap between neighbouring floats of magnitude 8192 to 16384. It is
  // the size of the single step made in tol.dat, so a different sample value there would change
  // this number.
  EXPECT_NE(result.out.find("TabA1: every pair passes with --abs 0.0009765625, --rel "), std::string::npos);
  // A table with no difference gets no suggestion.
  EXPECT_EQ(result.out.find("TabA2:"), std::string::npos);
  // The tolerance suggested for all, given back, makes the trees pass but for the unpaired files.
  const std::string every = "Every table of every pair passes with --abs ";
  const std::size_t at = result.out.find(every);
  ASSERT_NE(at, std::string::npos);
  // Takes the text between the end of the phrase and the next comma, which is the number alone. It
  // is the larger of the two tables' needs, 1000 against 2^-10.
  const std::string abs = result.out.substr(at + every.size(), result.out.find(',', at) - at - every.size());
  EXPECT_EQ(abs, "1000");
  const auto passing = run({"diff", "A", "B", "--name", "*.dat", "--abs", abs});
  EXPECT_EQ(lastLine(passing.out),
            "4 pairs: 2 identical, 2 within tolerances, 0 differ, 0 do not load; 1 only in A, 1 only in B");
  // One less than the suggestion lets differ.dat fail while tol.dat still passes, so the suggested
  // value is not merely large enough but tight.
  const auto smaller = run({"diff", "A", "B", "--name", "*.dat", "--abs", "999"});
  EXPECT_EQ(lastLine(smaller.out),
            "4 pairs: 2 identical, 1 within tolerances, 1 differ, 0 do not load; 1 only in A, 1 only in B");
}

TEST_F(TreeTest, ManifestRoundTrip) {
  const auto made = run({"manifest", "A"});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  const std::vector<std::string> lines = linesOf(made.out);
  ASSERT_EQ(lines.size(), 8U) << made.out;
  EXPECT_EQ(lines[0], "# co2dat manifest 1");
  // A line starts with the SHA-256 as 64 hex digits, and substr(64) skips them, so the digest
  // itself is not fixed here. Size, framing, load result and path follow.
  EXPECT_EQ(lines[1].substr(64), " 39000 cannot-tell does-not-load cut.dat");
  EXPECT_EQ(lines[5].substr(64), " 39808 native loads same.dat");
  // "not a table" and its newline are 12 bytes.
  EXPECT_EQ(lines[3].substr(64), " 12 cannot-tell does-not-load notes.txt");
  // The manifest is saved beside A, not in it; inside, the check would find it as a new file.
  writeText(dir_ / "A.manifest", made.out);

  const auto verified = run({"check", "--manifest", "A.manifest", "A"});
  EXPECT_EQ(verified.out,
            "cut.dat: OK\ndiffer.dat: OK\nnotes.txt: OK\nonlya.dat: OK\nsame.dat: OK\nsub/deep.dat: OK\ntol.dat: OK\n"
            "7 files: 7 unchanged, 0 changed, 0 missing, 0 new, 0 cannot be read\n");
  EXPECT_EQ(verified.exitStatus, 0);

  // One byte changed, one file gone, one new.
  std::vector<std::byte> bytes = testsupport::readFile(dir_ / "A/tol.dat");
  // Flipping one bit leaves the size alone, so only the digest can reveal the change.
  bytes[1000] ^= std::byte{1};
  testsupport::writeFile(dir_ / "A/tol.dat", bytes);
  std::filesystem::remove(dir_ / "A/onlya.dat");
  writeText(dir_ / "A/sub/new.dat", "x");
  // The eight entries are the seven listed files and the new one, merged in path order:
  // sub/new.dat stands after sub/deep.dat although the manifest does not name it.
  const auto changed = run({"check", "--manifest", "A.manifest", "A"});
  EXPECT_EQ(changed.out,
            "cut.dat: OK\ndiffer.dat: OK\nnotes.txt: OK\nonlya.dat: MISSING\nsame.dat: OK\nsub/deep.dat: OK\n"
            "sub/new.dat: NEW\ntol.dat: CHANGED (same size, other bytes)\n"
            "8 files: 5 unchanged, 1 changed, 1 missing, 1 new, 0 cannot be read\n");
  EXPECT_EQ(changed.exitStatus, 1);

  // From inside the directory, as sha256sum -c is run.
  const auto inside = co2dat({"check", "--manifest", "../A.manifest"}, inDirectory(dir_ / "A"));
  EXPECT_EQ(inside.out, changed.out);

  writeText(dir_ / "bad.manifest", "# co2dat manifest 1\nnot a line\n");
  const auto bad = run({"check", "--manifest", "bad.manifest", "A"});
  EXPECT_EQ(bad.err, "co2dat check: bad.manifest line 2: fewer than five fields (not a listing of co2dat manifest)\n");
  EXPECT_EQ(bad.exitStatus, 2);
}

TEST_F(TreeTest, ManifestEscapesNamesAndReadsThemBack) {
  // A raw newline would split the manifest line and a raw backslash would look like the start of
  // an escape, so both are written in octal. The space stays as it is: the name is the last field
  // and runs to the end of the line.
  const std::string odd = "odd name\\with\nnewline.dat";
  testsupport::writeFile(dir_ / "A" / odd, testsupport::sampleFile());
  const auto made = run({"manifest", "A", "--name", "odd*"});
  EXPECT_EQ(made.out.substr(made.out.find('\n') + 1 + 64), " 39808 native loads odd name\\134with\\012newline.dat\n");
  writeText(dir_ / "odd.manifest", made.out);
  // The pattern is repeated for the check, since A's other files are not in this manifest and
  // would otherwise show up as new.
  const auto verified = run({"check", "--manifest", "odd.manifest", "A", "--name", "odd*"});
  EXPECT_EQ(verified.out,
            "odd name\\134with\\012newline.dat: OK\n"
            "1 files: 1 unchanged, 0 changed, 0 missing, 0 new, 0 cannot be read\n");
  EXPECT_EQ(verified.exitStatus, 0);
}

// diff's counts on a generated tree against the model of what each path was made to be.
TEST(GeneratedTreeTest, DiffCountsAgreeWithAModelOfTheTree) {
  // KINDS comes last, so its value is the number of kinds, 7. It sizes the tally and bounds the
  // random draw.
  enum Made { IDENTICAL, WITHIN, DIFFERS, CUT_A, CUT_B, ONLY_A, ONLY_B, KINDS };
  ScratchDir dir;
  // The seed is fixed and the standard defines mt19937's sequence, so the same tree is built on
  // every run. Taking the remainder avoids a distribution class, whose results may differ between
  // libraries.
  std::mt19937 random(20270102);
  std::vector<int> made(KINDS, 0);
  const std::vector<std::byte> sample = testsupport::sampleFile();
  const std::vector<std::byte> within = withTabA1Moved(2);
  const std::vector<std::byte> differs = withTabC2Changed();
  const std::vector<std::byte> cut = testsupport::sampleCutAt(20000);
  for (int f = 0; f < 120; ++f) {
    const int kind = static_cast<int>(random() % KINDS);
    ++made[kind];
    // The files spread over seven directories, d0 to d6: file 10, for example, becomes d3/f10.dat.
    // Both sides get the directory even if a file is written on only one.
    const std::string name = "d" + std::to_string(f % 7) + "/f" + std::to_string(f) + ".dat";
    std::filesystem::create_directories(dir / ("A/d" + std::to_string(f % 7)));
    std::filesystem::create_directories(dir / ("B/d" + std::to_string(f % 7)));
    if (kind != ONLY_B) testsupport::writeFile(dir / ("A/" + name), kind == CUT_A ? cut : sample);
    if (kind == ONLY_A) continue;
    // The remaining kinds, IDENTICAL, CUT_A and ONLY_B, all take the sample on this side. ONLY_A
    // has already left the loop, after its file in A was written.
    const std::vector<std::byte>& b = kind == WITHIN    ? within
                                      : kind == DIFFERS ? differs
                                      : kind == CUT_B   ? cut
                                                        : sample;
    testsupport::writeFile(dir / ("B/" + name), b);
  }
  const int pairs = made[IDENTICAL] + made[WITHIN] + made[DIFFERS] + made[CUT_A] + made[CUT_B];
  const std::string expected = std::to_string(pairs) + " pairs: " + std::to_string(made[IDENTICAL]) + " identical, " +
                               std::to_string(made[WITHIN]) + " within tolerances, " + std::to_string(made[DIFFERS]) +
                               " differ, " + std::to_string(made[CUT_A] + made[CUT_B]) + " do not load; " +
                               std::to_string(made[ONLY_A]) + " only in A, " + std::to_string(made[ONLY_B]) +
                               " only in B";
  const auto result = co2dat({"diff", "A", "B", "--ulp", "2", "-j", "8"}, inDirectory(dir.path()));
  EXPECT_EQ(lastLine(result.out), expected);
  // Identical pairs and those within tolerance are only counted, so the output is one line for
  // each other path plus the summary.
  const int listed = made[DIFFERS] + made[CUT_A] + made[CUT_B] + made[ONLY_A] + made[ONLY_B];
  EXPECT_EQ(linesOf(result.out).size(), static_cast<std::size_t>(listed + 1));
  EXPECT_EQ(result.exitStatus, listed > 0 ? 1 : 0);
}

}  // namespace
