// The findings of a check as a library gives them: the fix of a file in
// another framing is the convert command alone, and only when the converted
// copy loads (with --tables-only when the rest of the file is damaged).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "findings/check.h"
#include "tests/support/co2_files.h"

namespace {

using co2dta::findings::CheckFindings;
using co2dta::findings::Verdict;

struct FixCase {
  const char* name;
  std::vector<std::byte> bytes;
  const char* flags;      // after the command's --from; nullptr: no fix
  const char* textHolds;  // what the finding's text says of the conversion
};

TEST(FindingsCheck, TheFixOfAForeignFramingIsTheCommandWhenTheCopyLoads) {
  std::vector<std::byte> damaged = testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING);
  damaged.insert(damaged.end(), 5, std::byte{0xff});
  const FixCase cases[] = {
      {"whole.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING), "",
       "To fix it, make a copy in the utility's framing, which it loads:\n  "},
      {"damaged.dat", damaged, " --tables-only", "To fix it, make a copy of its tables"},
      {"short.dat", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 0, testsupport::CO2_RECORDS - 1),
       nullptr, "Converted, it would still not load: FIO-F-217/"},
  };
  const testsupport::ScratchDir dir;
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    testsupport::writeFile(path, c.bytes);
    const CheckFindings found = co2dta::findings::checkFile(path);
    EXPECT_EQ(found.verdict, Verdict::DOES_NOT_LOAD);
    ASSERT_TRUE(found.framing.has_value());
    EXPECT_EQ(found.framing->framing, co2dta::recfile::SWAPPED_FRAMING);
    EXPECT_NE(found.framing->text.find(c.textHolds), std::string::npos) << found.framing->text;
    const std::string stem = path.substr(0, path.size() - 4);
    const std::string command = "co2dat convert " + path + " -o " + stem + "-native.dat --from swapped";
    EXPECT_EQ(found.framing->fixCommand, c.flags != nullptr ? command + c.flags : std::string());
    // A command always stands whole at the end of the text, fix or not.
    EXPECT_TRUE(found.framing->text.ends_with("\n  " + command + (c.flags != nullptr ? c.flags : "")));
  }
}

TEST(FindingsCheck, TheFailingRecordsOffsetAndTheMapAreGiven) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "short.dat", testsupport::sampleFile(testsupport::CO2_RECORDS - 1));
  const CheckFindings found = co2dta::findings::checkFile(dir / "short.dat");
  ASSERT_TRUE(found.failure.has_value());
  EXPECT_EQ(found.failure->record, testsupport::CO2_RECORDS);
  EXPECT_EQ(found.failureOffset, static_cast<std::int64_t>(testsupport::sampleRecordOffset(testsupport::CO2_RECORDS)));
  EXPECT_TRUE(found.mapped);
  EXPECT_EQ(found.records, testsupport::CO2_RECORDS - 1);
  EXPECT_FALSE(found.framing.has_value());
}

}  // namespace
