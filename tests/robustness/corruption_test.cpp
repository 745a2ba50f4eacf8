// The loader against damaged files, as one table: every cut point of the
// sample, edited length words on every record, sub-record files cut and
// edited, and crafted files. The outcome of each case (loaded, or the code,
// record and position line of the report) comes from the framing model, never
// from the code under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/tables/co2dta.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/captured_report.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace {

using robustness::ModelOutcome;
using testsupport::RecordFileBuilder;
using testsupport::ScratchDir;

constexpr std::uint32_t CONTINUED = 0x8000'0000U;

struct Edit {
  std::size_t offset;
  std::uint32_t word;
};

// One damaged file: the base's first `length` bytes, with at most one word replaced.
struct CorruptionCase {
  std::string name;
  const std::vector<std::byte>* base;
  std::size_t length;
  std::optional<Edit> edit;

  [[nodiscard]] std::vector<std::byte> bytes() const {
    std::vector<std::byte> file(base->begin(), base->begin() + static_cast<std::ptrdiff_t>(length));
    if (edit) testsupport::putWord(file, edit->offset, edit->word);
    return file;
  }
};

struct LengthWordSite {
  std::size_t offset;
  int record;
  bool leading;
  bool firstOfRecord;
  bool lastOfRecord;
};

// Where the length words of a well-formed file stand, found by walking its framing.
std::vector<LengthWordSite> lengthWords(const std::vector<std::byte>& file) {
  std::vector<LengthWordSite> sites;
  std::size_t pos = 0;
  int record = 1;
  bool first = true;
  while (pos < file.size()) {
    const std::uint32_t lead = testsupport::wordAt(file, pos);
    const std::size_t length = lead & ~CONTINUED;
    const bool last = (lead & CONTINUED) == 0;
    sites.push_back({pos, record, true, first, last});
    sites.push_back({pos + 4 + length, record, false, first, last});
    pos += 8 + length;
    first = last;
    if (last) ++record;
  }
  return sites;
}

std::string hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", word);
  return text;
}

std::vector<std::byte> hexBytes(const char* text) {
  std::vector<std::byte> bytes;
  for (const char* p = text; p[0] != '\0' && p[1] != '\0'; p += 2) {
    bytes.push_back(static_cast<std::byte>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// The bases the table damages, alive for the whole test program.
struct Bases {
  std::vector<std::byte> sample = testsupport::sampleFile();
  std::vector<std::byte> sampleAndOneMore = testsupport::sampleFile(27);
  std::vector<std::byte> split = testsupport::sampleInSubrecordsOf(80);
  std::vector<std::pair<std::string, std::vector<std::byte>>> crafted = craftedFiles();

  // Files that cuts and single edits do not make, each taken as it stands;
  // inputs that a fuzz run finds at fault join them.
  static std::vector<std::pair<std::string, std::vector<std::byte>>> craftedFiles() {
    std::vector<std::pair<std::string, std::vector<std::byte>>> files;
    const std::vector<float> first = testsupport::sampleRecord(1, 39);
    const std::span<const std::byte> firstBytes = std::as_bytes(std::span(first));
    files.emplace_back("record 1 after an empty continued sub-record",
                       testsupport::sampleWithRecord(1, [&](RecordFileBuilder& b) {
                         b.rawWord(CONTINUED).rawWord(0).rawWord(156).raw(firstBytes).rawWord(156 | CONTINUED);
                       }));
    files.emplace_back("record 1 with an empty continued sub-record between its values",
                       testsupport::sampleWithRecord(1, [&](RecordFileBuilder& b) {
                         b.rawWord(80 | CONTINUED).raw(firstBytes.first(80)).rawWord(80);
                         b.rawWord(CONTINUED).rawWord(CONTINUED);
                         b.rawWord(76).raw(firstBytes.subspan(80)).rawWord(76 | CONTINUED);
                       }));
    files.emplace_back("record 1 ending in an empty continued sub-record",
                       testsupport::sampleWithRecord(1, [&](RecordFileBuilder& b) {
                         b.rawWord(156 | CONTINUED).raw(firstBytes).rawWord(156).rawWord(CONTINUED).rawWord(CONTINUED);
                         b.rawWord(0).rawWord(CONTINUED);
                       }));
    files.emplace_back("record 1 of 70 values in three sub-records",
                       testsupport::sampleWithRecord(1, [&](RecordFileBuilder& b) {
                         b.raw(RecordFileBuilder(100).values(testsupport::sampleRecord(1, 70)).build());
                       }));
    files.emplace_back("values split at an odd byte", testsupport::sampleWithSplitRecord(1, 7));
    std::vector<std::byte> stray = testsupport::sampleFile();
    stray.insert(stray.end(), {std::byte{0xff}, std::byte{0xff}, std::byte{0xff}});
    files.emplace_back("three stray bytes after record 26", stray);
    files.emplace_back("a lone empty record", hexBytes("0000000000000000"));
    files.emplace_back("a lone continued empty sub-record", hexBytes("0000008000000000"));
    files.emplace_back("a sub-record claiming 2 GiB in a 12-byte file", hexBytes("ffffff7f0000000000000000"));
    return files;
  }
};

const Bases& bases() {
  static const Bases instance;
  return instance;
}

// What each length word is replaced by: length 0, length 0 with the
// continuation bit, its own continuation bit flipped, one byte less and
// more, the largest lengths with and without the bit; for a record of one
// sub-record also one value less and more.
std::vector<std::uint32_t> lengthWordEdits(std::uint32_t original, const LengthWordSite& site) {
  std::vector<std::uint32_t> words = {0,           CONTINUED,  original ^ CONTINUED, original - 1, original + 1,
                                      0x7fffffffU, 0xffffffffU};
  if (site.firstOfRecord && site.lastOfRecord) {
    words.insert(words.end(), {original - 4, original + 4});
  }
  return words;
}

std::vector<CorruptionCase> corruptionCases() {
  const Bases& b = bases();
  std::vector<CorruptionCase> cases;
  for (std::size_t length = 0; length <= b.sample.size(); ++length) {
    cases.push_back({"sample cut to " + std::to_string(length) + " bytes", &b.sample, length, std::nullopt});
  }
  for (std::size_t length = 0; length <= b.split.size(); ++length) {
    cases.push_back(
        {"80-byte sub-records cut to " + std::to_string(length) + " bytes", &b.split, length, std::nullopt});
  }
  const auto editWords = [&](const std::string& what, const std::vector<std::byte>& base) {
    for (const LengthWordSite& site : lengthWords(base)) {
      const std::uint32_t original = testsupport::wordAt(base, site.offset);
      for (const std::uint32_t word : lengthWordEdits(original, site)) {
        cases.push_back({what + ", record " + std::to_string(site.record) + (site.leading ? " leading" : " trailing") +
                             " word at " + std::to_string(site.offset) + " = " + hex(word),
                         &base, base.size(), Edit{site.offset, word}});
      }
    }
  };
  editWords("sample of 27 records", b.sampleAndOneMore);
  editWords("80-byte sub-records", b.split);
  for (const auto& [name, file] : b.crafted) cases.push_back({name, &file, file.size(), std::nullopt});
  return cases;
}

// Runs the loader in-process on the file and says how it differs from the model; empty when it agrees.
std::string checkInProcess(const std::string& path, std::span<const std::byte> bytes) {
  const ModelOutcome model = robustness::modelLoad(bytes);
  const std::string field = testsupport::nameField(path);
  const robustness::FileStamp before = robustness::fileStamp(path);
  co2dta::tableSet() = {};
  const std::optional<testsupport::FatalReport> report = testsupport::runCapturingReport(
      co2dta::loader::utilityContext().units, [&] { co2dta::loader::Co2Loader::run(field); });
  std::string problem;
  if (model.loaded) {
    problem = report ? "should load but reported: " + report->text : robustness::compareTables(model);
  } else if (!report) {
    problem =
        "should fail with " + std::to_string(model.code) + " at record " + std::to_string(model.record) + " but loaded";
  } else if (report->status != 127 || report->text != robustness::expectedReport(model, path)) {
    problem = "status " + std::to_string(report->status) + ", report:\n" + report->text + "wanted:\n" +
              robustness::expectedReport(model, path);
  }
  if (robustness::fileStamp(path) != before) problem += " (the file changed)";
  return problem;
}

class CorruptionTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("LANG", "C", 1); }
};

// The table runs in shards, so that its cases spread over the test runner's jobs.
constexpr int SHARDS = 4;

class CorruptionTableShard : public CorruptionTable, public ::testing::WithParamInterface<int> {};

TEST_P(CorruptionTableShard, LoaderAgreesWithTheFramingRules) {
  ScratchDir dir;
  const std::string path = (dir / "co2.dat").string();
  const std::vector<CorruptionCase> cases = corruptionCases();
  std::vector<std::string> failures;
  const std::vector<std::byte>* written = nullptr;
  std::size_t checked = 0;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < cases.size(); i += SHARDS) {
    const CorruptionCase& c = cases[i];
    // Cuts and edits are made in place on the base, so that no case pays for writing a whole file.
    if (written != c.base) {
      testsupport::writeFile(path, *c.base);
      written = c.base;
    }
    const std::vector<std::byte> bytes = c.bytes();
    robustness::applyInPlace(path, *c.base, bytes);
    std::string problem = checkInProcess(path, bytes);
    if (!problem.empty()) failures.push_back(c.name + ": " + problem);
    robustness::applyInPlace(path, bytes, *c.base);
    ++checked;
  }
  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) shown += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " cases differ:\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Shards, CorruptionTableShard, ::testing::Range(0, SHARDS));

// A sample of the table through the real program: the same outcome, the
// report byte for byte on standard error, nothing on standard output, no
// signal, and the file as it was.
TEST_F(CorruptionTable, RealProgramAgreesOnASampleOfTheCases) {
  const std::vector<CorruptionCase> cases = corruptionCases();
  const std::filesystem::path program = testsupport::builtProgram("le_escreve_co2");
  ScratchDir dir;
  const std::filesystem::path file = dir / "co2.dat";
  int run = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CorruptionCase& c = cases[i];
    const bool crafted = c.length == c.base->size() && !c.edit;
    if (i % 211 != 0 && !crafted) continue;
    const std::vector<std::byte> bytes = c.bytes();
    testsupport::writeFile(file, bytes);
    const robustness::FileStamp before = robustness::fileStamp(file);
    const testsupport::ProcessResult result = testsupport::runProcess(
        {program.string()}, {.workingDirectory = dir.path(), .environment = {{"LANG", "C"}}, .input = {}});
    const ModelOutcome model = robustness::modelLoad(bytes);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, model.loaded ? 0 : 127);
    EXPECT_EQ(result.err, model.loaded ? "" : robustness::expectedReport(model, "co2.dat"));
    EXPECT_EQ(robustness::fileStamp(file), before);
    EXPECT_EQ(testsupport::readFile(file), bytes);
    ++run;
  }
  EXPECT_GT(run, 100);
}

// The model is the oracle of the table; these anchor it to the rules as
// stated, case by case, so that a model that drifted would show here.
TEST(FramingModel, GivesTheOutcomesTheRulesState) {
  const std::vector<std::byte> sample = testsupport::sampleFile();
  const auto cut = [&](std::size_t length) { return robustness::modelLoad(std::span(sample).first(length)); };
  const auto edited = [&](int record, std::uint32_t word, bool trailing = false) {
    return robustness::modelLoad(trailing ? testsupport::withTrailingWord(sample, record, word)
                                          : testsupport::withLeadingWord(sample, record, word));
  };
  struct Expected {
    const char* name;
    ModelOutcome outcome;
    bool loaded;
    int code;
    int record;
  };
  const Expected table[] = {
      {"whole sample", cut(sample.size()), true, 0, 0},
      {"empty file", cut(0), false, 217, 1},
      {"25 records", cut(testsupport::sampleRecordOffset(26)), false, 217, 26},
      {"cut 100 bytes into record 1's values", cut(104), false, 217, 1},
      {"cut inside record 26's trailing word", cut(sample.size() - 2), false, 217, 26},
      {"record 9 of 1520 values", edited(9, 6080), false, 219, 9},
      {"record 26 leading word 157", edited(26, 157), true, 0, 0},
      {"record 3 leading word 0", edited(3, 0), false, 219, 3},
      {"record 26 leading word 0x7fffffff", edited(26, 0x7fffffffU), true, 0, 0},
      {"record 1 leading word 0xffffffff", edited(1, 0xffffffffU), false, 217, 1},
      {"record 5 continued on its last sub-record", edited(5, 152 | CONTINUED), false, 219, 14},
      {"record 14 trailing word 0", edited(14, 0, true), true, 0, 0},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.outcome.loaded, e.loaded);
    EXPECT_EQ(e.outcome.code, e.code);
    EXPECT_EQ(e.outcome.record, e.record);
  }
  EXPECT_EQ(cut(sample.size()).records[8][39], testsupport::sampleValue(9, 40));
}

}  // namespace
