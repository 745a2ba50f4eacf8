// auto, wherever a framing is found from the file: the one resolver decides,
// and every automatic path (each command, check's fix) gives the values
// written, with the evidence that decided, or refuses; never other values
// with status 0. Files that two framings read whole with different values
// (raw values in either byte order) are the hard cases: decided by how
// plausible their values are, and refused when the values cannot tell.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/framing_resolution.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using co2dta::findings::FramingDecision;
using co2dta::recfile::Framing;
using testsupport::Records;
using testsupport::ScratchDir;
using Bytes = std::vector<std::byte>;

// Looked up by name when the program starts. The dereference relies on framingNamed knowing this
// exact spelling, which the tests also expect in messages and JSON.
const Framing BIG_RAW = *co2dta::recfile::framingNamed("big-endian,raw");

// Each inner vector becomes one record, added in order, so the position in records decides which
// table the values belong to. A nonzero limit is given in these tests only for framings that split
// records.
Bytes fileIn(const Framing& framing, const Records& records, std::uint64_t limit = 0) {
  testsupport::RecordFileBuilder builder(framing, limit);
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

// Records of the sizes the utility takes, each value from the generator.
template <typename Generate>
Records recordsOf(Generate generate) {
  Records records;
  // The generator sees record and value numbers from 1 while the vectors count from 0: the result
  // of generate(9, 1) is kept at records[8][0]. Values are asked for strictly in file order, so a
  // generator that draws from a seeded engine gives each place the same value on every call.
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    std::vector<float> values;
    for (int p = 1; p <= testsupport::valuesTaken(r); ++p) values.push_back(generate(r, p));
    records.push_back(values);
  }
  return records;
}

// Reverses the four bytes, whatever the byte order of the machine. For 0x11223344 the four terms
// are 0x11, 0x2200, 0x330000 and 0x44000000, which join to 0x44332211. Applying it twice gives the
// first value back.
std::uint32_t swapped(std::uint32_t bits) {
  return (bits >> 24U) | ((bits >> 8U) & 0xff00U) | ((bits << 8U) & 0xff0000U) | (bits << 24U);
}

// Plausible values of full mantissas, over many magnitudes.
Records randomRecords(unsigned seed) {
  // A fixed seed makes a failure repeatable within one build. The standard fixes the engine's
  // numbers but not how the distributions use them, so another standard library may give other
  // tables, and no test may depend on particular values from here.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(1.0F, 2.0F);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::bernoulli_distribution negative(0.3);
  return recordsOf([&](int, int) {
    // The magnitude is the mantissa times a power of two: 1.5 with exponent 3 gives 12. With
    // exponents from -60 to 60 no value is zero, subnormal or infinite. Both draws are arguments
    // of one call, so the compiler chooses which of them comes first.
    const float value = std::ldexp(mantissa(random), exponent(random));
    return negative(random) ? -value : value;
  });
}

// Values whose bytes, read in the other order, are plausible as well, and other values.
Records plausibleBothWays() {
  std::mt19937 random(7);
  return recordsOf([&](int, int) {
    while (true) {
      // Draws whole bit patterns and throws away those that do not fit, so the loop may run many
      // times for one value. It must judge bits, not numbers, because the condition concerns the
      // same four bytes read in two orders.
      const std::uint32_t bits = random();
      const float value = std::bit_cast<float>(bits);
      const float other = std::bit_cast<float>(swapped(bits));
      // A pattern such as 0x12343412 is the same after reversal and would not set the two readings
      // apart, so it is dropped. The two plausibility checks make both readings score 0
      // implausible values, which is what forces the resolver to refuse.
      if (bits != swapped(bits) && co2dta::recfile::isPlausible(value) && co2dta::recfile::isPlausible(other)) {
        return value;
      }
    }
  });
}

struct AmbiguousCase {
  // Not only a label: the tests look for the prefix "all zeros" to choose what they expect, so
  // renaming that entry changes which checks run.
  const char* name;
  Records records;
  bool decidable;  // the values tell the byte order, or give the same values either way
};

std::vector<AmbiguousCase> ambiguousTable() {
  // Each entry is written in both raw byte orders by the tests. The integers are told apart
  // because small whole numbers turn into extreme ones: 1.0F is 0x3f800000, and reversed it is
  // 0x0000803f, a subnormal near 4.6e-41. Zeros count as decidable since either reading gives the
  // same table, though nothing in them tells the order.
  return {
      {"the sample", testsupport::sampleRecords(), true},
      {"plausible values of full mantissas", randomRecords(1), true},
      {"integers stored as floats", recordsOf([](int r, int p) { return static_cast<float>((r - 1) * 1521 + p); }),
       true},
      {"all zeros, the same bytes either way", recordsOf([](int, int) { return 0.0F; }), true},
      {"values plausible both ways", plausibleBothWays(), false},
  };
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

float floatAt(const Bytes& bytes, std::size_t offset, bool big) {
  std::uint32_t bits = 0;
  // Copying the bytes avoids an unaligned or wrongly typed read. The caller must keep offset plus
  // 4 within the file, as nothing here checks it.
  std::memcpy(&bits, bytes.data() + offset, sizeof bits);
  // Swaps exactly when the stored order differs from the machine's. On a little-endian machine the
  // comparison is big == true, so big-endian data is swapped; on a big-endian one it is big ==
  // false, so little-endian data is.
  return std::bit_cast<float>(big == (std::endian::native == std::endian::little) ? swapped(bits) : bits);
}

TEST(FramingResolution, CountsAreGroupedInThreesFromTheRight) {
  // The pairs lie on the edges of the grouping: 999 and 1000 on either side of the first comma,
  // 123456 whose full leading group must not get a comma before it, and the largest 64-bit count,
  // whose leading group has two digits.
  const std::pair<std::uint64_t, std::string> counts[] = {{0, "0"},
                                                          {999, "999"},
                                                          {1000, "1,000"},
                                                          {9900, "9,900"},
                                                          {123456, "123,456"},
                                                          {1234567, "1,234,567"},
                                                          {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
  for (const auto& [count, text] : counts) {
    EXPECT_EQ(co2dta::findings::groupedCount(count), text);
  }
}

TEST(FramingResolution, RawValuesInEitherByteOrderAreToldByTheirValuesOrRefused) {
  for (const AmbiguousCase& c : ambiguousTable()) {
    for (const Framing& written : {co2dta::recfile::RAW_FRAMING, BIG_RAW}) {
      SCOPED_TRACE(std::string(c.name) + ", written " + co2dta::recfile::framingName(written));
      ScratchDir dir;
      testsupport::writeFile(dir / "in.dat", fileIn(written, c.records));
      // Filled in by the resolver even when it refuses, so the candidates can still be examined
      // when there is no decision to read.
      co2dta::findings::FramingWeighing weighed;
      const co2dta::findings::FramingResult resolved =
          co2dta::findings::resolveFraming(dir / "in.dat", "--framing", &weighed);
      if (!c.decidable) {
        ASSERT_FALSE(resolved);
        // Code 0 marks a refusal that rests on the values alone. A cut file gives the utility's
        // 217, and a path that cannot be read as a file gives an errno value.
        EXPECT_EQ(resolved.failure().code, 0);
        EXPECT_TRUE(has(resolved.failure().message,
                        "reads whole in more than one framing with different values "
                        "(raw or big-endian,raw), and its values do not tell which is "
                        "right: read as raw, 0 of 9,900 values are implausible; read as "
                        "big-endian,raw, 0 are; name the one it is in with --framing:"))
            << resolved.failure().message;
        // The candidates come in the same order whichever way the file was written. The extra
        // parentheses keep the comma in the braces from splitting the macro's arguments.
        EXPECT_EQ(weighed.candidates, (std::vector<Framing>{co2dta::recfile::RAW_FRAMING, BIG_RAW}));
        continue;
      }
      ASSERT_TRUE(resolved) << resolved.failure().message;
      const FramingDecision& decision = resolved.value();
      // The file is loaded again in the framing decided on and compared with the records that went
      // in, so a wrong decision shows as wrong values and not merely as another name.
      const co2dta::LoadResult loaded = co2dta::load(dir / "in.dat", decision.framing);
      ASSERT_TRUE(loaded);
      EXPECT_EQ(testsupport::tableMismatches(loaded.tables(), c.records), "");
      if (std::string(c.name).starts_with("all zeros")) {
        // With zeros the resolver reports a single reading and lists big-endian,raw as alike,
        // whichever order was written. The loop must go on to the next case here, since the checks
        // below expect the written framing and a weighing of values.
        EXPECT_EQ(decision.ground, FramingDecision::ONE_READING);
        EXPECT_EQ(decision.alike, std::vector<Framing>{BIG_RAW});
        continue;
      }
      EXPECT_EQ(decision.ground, FramingDecision::PLAUSIBLE_VALUES);
      EXPECT_EQ(decision.framing, written);
      // The chosen framing comes first and the rejected one second; the checks on the two entries
      // depend on that order. The size is asserted so that they are not indexed when absent.
      ASSERT_EQ(decision.evidence.size(), 2U);
      EXPECT_EQ(decision.evidence[0].tally.values, 9900U);
      EXPECT_EQ(decision.evidence[0].tally.implausible, 0U);
      // A twentieth of 9,900 is 495, so the rejected reading must have at least 5% implausible
      // values. The bound is loose because the exact count differs from table to table.
      EXPECT_GE(decision.evidence[1].tally.implausible, 9900U / 20U);
    }
  }
  // The figures: the sample big-endian, read little-endian.
  ScratchDir dir;
  testsupport::writeFile(dir / "be.raw", fileIn(BIG_RAW, testsupport::sampleRecords()));
  EXPECT_EQ(co2dta::findings::resolveFraming(dir / "be.raw", "--framing").value().evidenceText(),
            "read as big-endian,raw, 0 of 9,900 values are implausible; read as raw, 8,674 are");
}

// How each framing's structure reads a file, as before the values were weighed.
TEST(FramingResolution, FindsTheOneFramingTheWholeFileIsIn) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Framing> framing;  // nothing: refused
  };
  const Framing bigNegative = *co2dta::recfile::framingNamed("big-endian,4,negative");
  Bytes cut = testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING);
  // Record 22 starts at byte 38988, so this length leaves 12 bytes of it: the records before it
  // are whole and this one is cut.
  cut.resize(39000);
  Bytes longLast = testsupport::sampleFile();
  // The last record holds 39 floats, 156 bytes, but its leading length word now claims 556, which
  // is 400 more. Dropping the final 4 bytes then removes the closing length word, so the file ends
  // right after the last value.
  testsupport::putWord(longLast, testsupport::sampleRecordOffset(26), 556);
  longLast.resize(longLast.size() - 4);
  // The limit of 100 matters for the negative framings: only a file with sub-records shows them.
  // Without it the big-endian negative file resolves to swapped, as its own entry expects.
  const Case cases[] = {
      {"native", testsupport::sampleFile(), co2dta::recfile::NATIVE_FRAMING},
      {"native in sub-records", testsupport::sampleFileIn(co2dta::recfile::NATIVE_FRAMING, 100),
       co2dta::recfile::NATIVE_FRAMING},
      {"big-endian", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 100),
       co2dta::recfile::SWAPPED_FRAMING},
      {"8-byte words", testsupport::sampleFileIn(co2dta::recfile::EIGHT_BYTE_FRAMING),
       co2dta::recfile::EIGHT_BYTE_FRAMING},
      {"big-endian 8-byte words", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING),
       co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING},
      {"negative lengths", testsupport::sampleFileIn(co2dta::recfile::NEGATIVE_FRAMING, 100),
       co2dta::recfile::NEGATIVE_FRAMING},
      {"raw values", testsupport::sampleFileIn(co2dta::recfile::RAW_FRAMING), co2dta::recfile::RAW_FRAMING},
      {"big-endian raw values", testsupport::sampleFileIn(BIG_RAW), BIG_RAW},
      {"big-endian negative lengths", testsupport::sampleFileIn(bigNegative, 100), bigNegative},
      {"big-endian negative lengths without sub-records, read as swapped", testsupport::sampleFileIn(bigNegative),
       co2dta::recfile::SWAPPED_FRAMING},
      {"empty", {}, co2dta::recfile::NATIVE_FRAMING},
      {"zero bytes, empty records in two framings", Bytes(160), std::nullopt},
      {"cut big-endian, which the utility does not load", cut, std::nullopt},
      {"a last record claiming more than follows, which the utility loads", longLast, co2dta::recfile::NATIVE_FRAMING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "file.dat", c.bytes);
    const co2dta::findings::FramingResult resolved = co2dta::findings::resolveFraming(dir / "file.dat", "--framing");
    // Asserted, not just expected, so that a case which should resolve but does not stops here
    // before its value is read.
    ASSERT_EQ(static_cast<bool>(resolved), c.framing.has_value());
    if (c.framing) {
      EXPECT_EQ(resolved.value().framing, *c.framing);
      // A trial is kept for each known framing even when the answer is plain, as with the empty
      // file.
      EXPECT_EQ(resolved.value().trials.size(), co2dta::recfile::ALL_FRAMINGS.size());
    }
  }
  ScratchDir dir;
  testsupport::writeFile(dir / "cut.dat", cut);
  // The option name passed in is the one the message must suggest, so a caller with --from does
  // not send its user to --framing.
  const co2dta::findings::FramingResult refused = co2dta::findings::resolveFraming(dir / "cut.dat", "--from");
  EXPECT_EQ(refused.failure().code, 217);  // the utility's own failure, and how far each framing reads
  EXPECT_TRUE(has(refused.failure().message, "(--from names one):\n  native: record 1 at byte 0 is cut"))
      << refused.failure().message;
  EXPECT_TRUE(has(refused.failure().message, "\n  swapped: record 22 at byte 38988 is cut"))
      << refused.failure().message;
  // A directory and a missing file fail with different system codes, which separates them from any
  // verdict about framing.
  EXPECT_EQ(co2dta::findings::resolveFraming(dir.path(), "--framing").failure().code, EINVAL);
  EXPECT_EQ(co2dta::findings::resolveFraming(dir / "absent.dat", "--framing").failure().code, ENOENT);
}

// Files of random plausible tables in each framing: auto takes a framing that
// gives exactly the values written (the one written in or one that reads the
// file alike), or refuses.
TEST(FramingResolution, RandomTablesInEveryFramingGiveTheValuesWritten) {
  // Refusals are counted and the loop goes on, so one run covers every seed and framing before the
  // total is checked.
  int refused = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Records records = randomRecords(seed);
    for (const Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
      for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1000}}) {
        // A framing that does not split records gains nothing from a limit, so the second pass is
        // left out for it.
        if (limit != 0 && !framing.splitsRecords()) continue;
        SCOPED_TRACE(co2dta::recfile::framingName(framing) + ", seed " + std::to_string(seed) + ", limit " +
                     std::to_string(limit));
        ScratchDir dir;
        testsupport::writeFile(dir / "in.dat", fileIn(framing, records, limit));
        const co2dta::findings::FramingResult resolved = co2dta::findings::resolveFraming(dir / "in.dat", "--framing");
        if (!resolved) {
          ++refused;
          continue;
        }
        const co2dta::LoadResult loaded = co2dta::load(dir / "in.dat", resolved.value().framing);
        ASSERT_TRUE(loaded);
        // Compares values and not the framing's name, because two framings can read one file alike
        // and either answer is then right.
        EXPECT_EQ(testsupport::tableMismatches(loaded.tables(), records), "");
      }
    }
  }
  // Values of full mantissas are never plausible in the other byte order for long.
  EXPECT_EQ(refused, 0);
}

// The values every table of the file gives, as dump prints them.
std::string dumped(const std::filesystem::path& dir, const std::string& file, const std::string& framing) {
  const auto result = co2dat({"dump", file, "--framing", framing}, inDirectory(dir));
  // A fatal assertion cannot be used in a function that returns a value, so a failed dump is
  // recorded here and the caller goes on with whatever was printed.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

TEST(FramingAuto, EveryPathGivesTheValuesWrittenWithTheirEvidenceOrRefuses) {
  for (const AmbiguousCase& c : ambiguousTable()) {
    for (const Framing& written : {co2dta::recfile::RAW_FRAMING, BIG_RAW}) {
      const std::string name = co2dta::recfile::framingName(written);
      SCOPED_TRACE(std::string(c.name) + ", written " + name);
      ScratchDir dir;
      const Bytes bytes = fileIn(written, c.records);
      testsupport::writeFile(dir / "in.dat", bytes);
      // The same records in the native framing serve as the reference. Its dump is made with the
      // framing named outright, so the expected text does not depend on the resolver under test.
      testsupport::writeFile(dir / "native.dat", fileIn(co2dta::recfile::NATIVE_FRAMING, c.records));
      const std::string values = dumped(dir.path(), "native.dat", "native");
      const bool byValues = !std::string(c.name).starts_with("all zeros");

      // All commands run before anything is checked, each with its own output file, so that the
      // same set of results can be judged as refusals or as successes below. convert, refs and
      // check get no framing option and must still find the framing themselves.
      const auto dump = co2dat({"dump", "in.dat", "--framing", "auto"}, inDirectory(dir.path()));
      const auto records = co2dat({"records", "--framing", "auto", "in.dat"}, inDirectory(dir.path()));
      const auto convert = co2dat({"convert", "in.dat", "-o", "out.dat"}, inDirectory(dir.path()));
      const auto diff = co2dat({"diff", "native.dat", "in.dat", "--framing-b", "auto"}, inDirectory(dir.path()));
      const auto refs = co2dat({"refs", "in.dat", "-o", "refs.json"}, inDirectory(dir.path()));
      const auto report =
          co2dat({"report", "native.dat", "in.dat", "--framing-b", "auto", "-o", "page.html"}, inDirectory(dir.path()));
      const auto exported =
          co2dat({"export", "in.dat", "--framing", "auto", "-o", "tables.nc"}, inDirectory(dir.path()));
      const auto check = co2dat({"check", "in.dat"}, inDirectory(dir.path()));
      const auto checkJson = co2dat({"check", "--json", "in.dat"}, inDirectory(dir.path()));
      const nlohmann::json found = nlohmann::json::parse(checkJson.out);
      std::string checkText = check.out;
      // Joins the wrapped lines of check's text so that phrases can be searched across line ends:
      // "values\n  tell" becomes "values tell". Lines that begin with a co2dat command stay apart;
      // the prefix compared is 10 characters long. The final step moves past the line end just
      // handled, without which a command line would be found again for ever.
      for (std::size_t at = 0; (at = checkText.find("\n  ", at)) != std::string::npos;) {
        if (checkText.compare(at, 10, "\n  co2dat ") != 0) checkText.replace(at, 3, " ");
        ++at;
      }
      // Status 1 is expected for decidable files too, since a raw file is a finding even when its
      // values are clear.
      EXPECT_EQ(check.exitStatus, 1);
      if (!c.decidable) {
        // convert is not in this list because it ends with status 1 where these end with 2; it is
        // checked on its own below.
        for (const auto* refused : {&dump, &records, &diff, &refs, &report, &exported}) {
          EXPECT_EQ(refused->exitStatus, 2) << refused->err;
          EXPECT_EQ(refused->out, "");
          EXPECT_TRUE(has(refused->err,
                          "reads whole in more than one framing with different values (raw or "
                          "big-endian,raw)"))
              << refused->err;
        }
        EXPECT_TRUE(has(diff.err, "name the one it is in with --framing-b:")) << diff.err;
        EXPECT_EQ(convert.exitStatus, 1);
        EXPECT_TRUE(has(convert.err, "name the one it is in with --from:")) << convert.err;
        // A refused command must leave no output behind, not even an empty file that a later step
        // could take for a result.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
        EXPECT_FALSE(std::filesystem::exists(dir / "refs.json"));
        EXPECT_FALSE(std::filesystem::exists(dir / "page.html"));
        EXPECT_FALSE(std::filesystem::exists(dir / "tables.nc"));
        // No fix is proposed, for none is known to give the right values.
        EXPECT_FALSE(has(check.out, "\n  co2dat convert")) << check.out;
        EXPECT_TRUE(has(checkText, "with different values, and the values do not tell which is right")) << check.out;
        EXPECT_TRUE(found["framing_found"].is_null());
        // Two plain strings in braces make a JSON array, not an object with one key, so this
        // compares with the list of both names in order.
        EXPECT_EQ(found["framing_candidates"], (nlohmann::json{"raw", "big-endian,raw"}));
        EXPECT_EQ(found["framing_evidence"][1]["implausible"], 0);
        continue;
      }
      // Stops before the name and count of the rejected reading, because those vary with the table
      // and the byte order.
      const std::string evidence = "in.dat taken as " + name + " by its values: read as " + name +
                                   ", 0 of 9,900 values are implausible; read as ";
      EXPECT_EQ(dump.exitStatus, 0) << dump.err;
      EXPECT_EQ(dump.out, values);
      EXPECT_EQ(records.exitStatus, 0) << records.err;
      // For zeros the framing reported is raw even when the file was written big-endian, since
      // both read alike.
      EXPECT_TRUE(has(records.out, "framing found: " + (byValues ? name : std::string("raw")))) << records.out;
      ASSERT_EQ(convert.exitStatus, 0) << convert.err;
      EXPECT_EQ(dumped(dir.path(), "out.dat", "native"), values);
      EXPECT_EQ(diff.exitStatus, 0) << diff.out << diff.err;
      EXPECT_EQ(refs.exitStatus, 0) << refs.err;
      EXPECT_EQ(report.exitStatus, 0) << report.err;
      ASSERT_EQ(exported.exitStatus, 0) << exported.err;
      // Takes the exported tables back to a data file, so a wrong value in the export shows up in
      // the same dump comparison as the others.
      ASSERT_EQ(co2dat({"write", "tables.nc", "-o", "written.dat"}, inDirectory(dir.path())).exitStatus, 0);
      EXPECT_EQ(dumped(dir.path(), "written.dat", "native"), values);
      for (const auto* taken : {&dump, &records, &convert, &diff, &refs, &report, &exported}) {
        // Works in both directions: the evidence must be printed when values decided, and must be
        // absent for zeros, where there was nothing to weigh.
        EXPECT_EQ(has(taken->err, evidence), byValues) << taken->err;
      }
      // The references name the values the file holds, in its byte order.
      std::ifstream refsFile(dir / "refs.json");
      const nlohmann::json refsDocument = nlohmann::json::parse(refsFile);
      const nlohmann::json tabC = refsDocument["refs"]["TabC/0.0.0"];
      // The array's metadata is JSON text held inside a string, so the type is searched for with
      // its quotes. In that notation ">f4" is a big-endian 4-byte float.
      const bool big = has(refsDocument["refs"]["TabC/.zarray"].get<std::string>(), "\">f4\"");
      for (std::size_t p = 0; p < c.records[8].size(); ++p) {
        // Element 1 of the reference is a byte offset into in.dat. Reading the original bytes
        // there, in the order the metadata states, shows that offset and type are right together.
        // TabC is record 9, hence index 8.
        const float value = floatAt(bytes, tabC[1].get<std::size_t>() + 4 * p, big);
        // Bit patterns are compared, so that a zero with the wrong sign counts as a difference.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.records[8][p])) << p;
      }
      // check's fix, run, makes a copy with the values written.
      const std::size_t fix = check.out.find("\n  co2dat convert ");
      ASSERT_NE(fix, std::string::npos) << check.out;
      if (byValues) {
        EXPECT_TRUE(has(checkText, "its values tell which is right")) << check.out;
        EXPECT_EQ(found["framing_found"], name);
        EXPECT_EQ(found["framing_evidence"][0]["framing"], name);
        EXPECT_EQ(found["framing_evidence"][0]["values"], 9900);
        EXPECT_EQ(found["framing_evidence"][0]["implausible"], 0);
        EXPECT_GE(found["framing_evidence"][1]["implausible"], 495);
      }
      {
        // Skips the 10 characters up to and including "co2dat ", as the runner takes only the
        // arguments. The search for the line's end starts one past fix, for fix is itself a
        // newline. With fix at 100 and the next newline at 150, the 40 characters from 110 to 149
        // are taken.
        const std::string line = check.out.substr(fix + 10, check.out.find('\n', fix + 1) - fix - 10);
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
          // After the last space find returns npos, and the minimum turns that into the line's
          // end, so the last word is kept and the loop then stops. Quotes are not understood, so
          // the proposed command must have no spaces within an argument.
          const std::size_t end = std::min(line.find(' ', at), line.size());
          words.push_back(line.substr(at, end - at));
          at = end + 1;
        }
        const auto fixed = co2dat(words, inDirectory(dir.path()));
        ASSERT_EQ(fixed.exitStatus, 0) << line << '\n' << fixed.err;
        // The name in-native.dat is not given by the test: it comes from the proposed command, so
        // this also pins the output name that check suggests.
        EXPECT_EQ(dumped(dir.path(), "in-native.dat", "native"), values) << line;
      }
    }
  }
}

}  // namespace

namespace {

// A last record whose length word claims more bytes than follow the values
// taken: the utility loads it, and so does every command, auto taking the
// utility's own framing; refs names the values the utility takes.
TEST(FramingAuto, ALastRecordClaimingMoreThanFollowsIsTakenAsTheUtilityTakesIt) {
  Bytes bytes = testsupport::sampleFile();
  // The claim of 556 bytes must not reach the results: refs is expected to give a length of 156,
  // the 39 floats actually taken.
  testsupport::putWord(bytes, testsupport::sampleRecordOffset(26), 556);
  bytes.resize(bytes.size() - 4);
  ScratchDir dir;
  testsupport::writeFile(dir / "long.dat", bytes);
  for (const std::string framing : {"auto", "native"}) {
    SCOPED_TRACE(framing);
    const auto refs = co2dat({"refs", "long.dat", "--framing", framing, "-o", "refs.json"}, inDirectory(dir.path()));
    ASSERT_EQ(refs.exitStatus, 0) << refs.err;
    std::ifstream refsFile(dir / "refs.json");
    const nlohmann::json tabE = nlohmann::json::parse(refsFile)["refs"]["TabE/5.0"];
    // The values start 4 bytes into the record, after its leading length word. The key TabE/5.0
    // counts from 0 and is the table that dump calls TabE[6].
    EXPECT_EQ(tabE[1], testsupport::sampleRecordOffset(26) + 4);
    EXPECT_EQ(tabE[2], 156);
    const auto dump = co2dat({"dump", "long.dat", "--framing", framing, "--table", "TabE[6]"}, inDirectory(dir.path()));
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    // Value 39 lies in the last four bytes of the shortened file, so printing it correctly proves
    // that no value was lost with the closing word.
    EXPECT_TRUE(has(dump.out, "TabE[6](39) 0x487df1c0 260039\n")) << dump.out;
  }
}

}  // namespace

namespace {

// A side of a comparison that does not load in its framing but reads whole in
// another is said to, with the option that reads it so; report takes the
// options diff takes.
TEST(FramingAuto, TheOtherSideOfAComparisonNamesTheOptionThatReadsIt) {
  ScratchDir dir;
  testsupport::writeFile(dir / "native.dat", testsupport::sampleFile());
  testsupport::writeFile(dir / "be.raw", testsupport::sampleFileIn(BIG_RAW));
  // No framing is named for B, so it fails to load; the comparison still ends with status 1 and a
  // hint, not with a refusal.
  const auto diff = co2dat({"diff", "native.dat", "be.raw"}, inDirectory(dir.path()));
  EXPECT_EQ(diff.exitStatus, 1);
  EXPECT_TRUE(has(diff.out, "\n  B reads whole as big-endian,raw: --framing-b big-endian,raw\n")) << diff.out;
  const auto reversed = co2dat({"diff", "be.raw", "native.dat", "--format", "json"}, inDirectory(dir.path()));
  EXPECT_EQ(reversed.exitStatus, 1);
  bool named = false;
  const nlohmann::json document = nlohmann::json::parse(reversed.out);
  for (const nlohmann::json& difference : document["file_differences"]) {
    // The kind is tested first because reading a missing key from a constant JSON object is
    // undefined, and other kinds of difference need not carry the later fields. The entries may
    // come in any order.
    named = named || (difference["kind"] == "load" && difference["reads_whole_as"] == "big-endian,raw" &&
                      has(difference["description"].get<std::string>(),
                          "A reads whole as big-endian,raw: --framing-a big-endian,raw"));
  }
  EXPECT_TRUE(named) << reversed.out;
  const auto same = co2dat({"diff", "native.dat", "be.raw", "--framing-b", "big-endian,raw"}, inDirectory(dir.path()));
  EXPECT_EQ(same.exitStatus, 0) << same.out;

  const auto report = co2dat({"report", "be.raw", "native.dat", "--framing-a", "big-endian,raw", "-o", "page.html"},
                             inDirectory(dir.path()));
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  // The page is expected even though one side does not load: the status is 1, and the hint has to
  // be in the written file.
  const auto unread = co2dat({"report", "native.dat", "be.raw", "-o", "unread.html"}, inDirectory(dir.path()));
  EXPECT_EQ(unread.exitStatus, 1) << unread.err;
  std::ifstream page(dir / "unread.html");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(html, "B reads whole as big-endian,raw: --framing-b big-endian,raw"));
  const auto refused =
      co2dat({"report", "native.dat", "--framing-b", "raw", "-o", "one.html"}, inDirectory(dir.path()));
  EXPECT_EQ(refused.exitStatus, 0) << refused.err;  // one file: --framing-b has no B to read
}

}  // namespace
