// convert --from auto copies in the same pass that finds the framing. Each
// file of the table is taken both ways: the one pass (every framing walking
// the blocks of the copy) against resolveFraming reading the file once for
// each framing and the copy then made in the framing it names. Their
// decisions, words and copies are to be the same, and a file that is refused
// leaves no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "co2dta/recfile/plausible.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/tables/layout.h"
#include "convert/block_convert.h"
#include "findings/framing_resolution.h"
#include "findings/framing_walks.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using co2dta::findings::FramingDecision;
using co2dta::findings::FramingResult;
using co2dta::recfile::Framing;
using testsupport::RecordFileBuilder;
using testsupport::ScratchDir;
using Bytes = std::vector<std::byte>;

// Length words of 8 bytes, little-endian, with the sub-records of a long record chained by a
// continuation bit.
const Framing LITTLE_8_CONTINUED{co2dta::recfile::ByteOrder::LITTLE, 8, co2dta::recfile::LongRecords::CONTINUATION_BIT};

// More one-value records than one block of the copy holds.
constexpr int MANY = 250'000;

// The files joined here are plain sequences of records, so one appended to another in the same
// framing reads on as further records. Taking the left side by value lets a chain of additions
// extend a temporary.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The sample in the framing, then `count` records of one value each.
Bytes sampleAndOneValueRecords(const Framing& framing, int count) {
  RecordFileBuilder builder(framing);
  for (const std::vector<float>& values : testsupport::sampleRecords()) {
    builder.values(values);
  }
  const std::vector<float> one{1.0F};
  for (int r = 0; r < count; ++r) {
    // With a 4-byte length word on either side, one float takes 12 bytes, so 250,000 records come
    // to 3,000,000 bytes. That is more than 1 << 21 (2,097,152), the largest block the walks are
    // shown below.
    builder.values(one);
  }
  return builder.build();
}

// A record of four values in sub-records of two.
Bytes recordInSubrecords(const Framing& framing) {
  // Four floats are 16 bytes. The limit of 8 payload bytes for a sub-record splits them into two
  // sub-records of two values each.
  const std::vector<float> values{1.0F, 2.0F, 3.0F, 4.0F};
  return RecordFileBuilder(framing, 8).values(values).build();
}

// Raw values: the tables' 9,900 values, each from the generator.
template <typename Generate>
Bytes rawValues(const Framing& framing, Generate generate) {
  // The generator is called once for each value, in file order, and the records are then put
  // through the builder. In a raw framing there are no length words, so the file is 9,900 values
  // of 4 bytes, 39,600 bytes in all.
  testsupport::Records records;
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    std::vector<float> values;
    for (int p = 1; p <= testsupport::valuesTaken(r); ++p) {
      values.push_back(generate());
    }
    records.push_back(values);
  }
  RecordFileBuilder builder(framing);
  for (const std::vector<float>& values : records) {
    builder.values(values);
  }
  return builder.build();
}

// The values are positive and lie between about 2 to the power -40 and 2 to the power 41. Read in
// the other byte order, the low mantissa byte becomes the sign and upper exponent bits, which
// scatters the values over the whole float range; that difference tells the order. The fixed seed
// gives each test that builds the case the same file.
Bytes plausibleRaw(const Framing& framing) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> mantissa(1.0F, 2.0F);
  std::uniform_int_distribution<int> exponent(-40, 40);
  return rawValues(framing, [&] { return std::ldexp(mantissa(random), exponent(random)); });
}

// Values whose bytes read in either order are plausible.
Bytes plausibleBothWays() {
  std::mt19937 random(7);
  return rawValues(co2dta::recfile::RAW_FRAMING, [&] {
    while (true) {
      const std::uint32_t bits = random();
      const std::uint32_t other = __builtin_bswap32(bits);
      // Draws are repeated until one passes both ways. A pattern that swaps to itself, such as
      // 0x40494940, is turned down because both orders would read the same number from it.
      if (bits != other && co2dta::recfile::isPlausible(std::bit_cast<float>(bits)) &&
          co2dta::recfile::isPlausible(std::bit_cast<float>(other))) {
        return std::bit_cast<float>(bits);
      }
    }
  });
}

// The file is a function rather than its bytes, so that a case of several megabytes is built when
// a test reaches it and is not held for the whole table.
struct AutoCase {
  const char* name;
  std::function<Bytes()> file;
};

// The cases differ in where the framings part from one another: at the first record, early on,
// only at the very end, or nowhere. A single pass that copies while it decides has to get each of
// these right.
std::vector<AutoCase> autoTable() {
  using co2dta::recfile::NATIVE_FRAMING;
  using co2dta::recfile::NEGATIVE_FRAMING;
  using co2dta::recfile::SWAPPED_FRAMING;
  return {
      {"the sample", [] { return testsupport::sampleFile(); }},
      {"the sample in sub-records", [] { return testsupport::sampleInSubrecordsOf(100); }},
      {"many one-value records", [] { return sampleAndOneValueRecords(NATIVE_FRAMING, MANY); }},
      {"many one-value records, byte-swapped", [] { return sampleAndOneValueRecords(SWAPPED_FRAMING, MANY); }},
      // Negative lengths and no long records read the file alike up to its last record.
      {"sub-records only at the end",
       [] { return sampleAndOneValueRecords(NATIVE_FRAMING, MANY) + recordInSubrecords(NATIVE_FRAMING); }},
      // The copy is begun in the native framing, which cannot read the last record.
      {"negative lengths, sub-records only at the end",
       [] { return sampleAndOneValueRecords(NEGATIVE_FRAMING, MANY) + recordInSubrecords(NEGATIVE_FRAMING); }},
      // The copy begun in the native framing stops in the first block, far from the end.
      {"negative lengths, one record in sub-records early",
       [] {
         // The 10,000 records put the first sub-records some 120,000 bytes after the sample, and
         // MANY more records follow, so most of the file is still unread when the framings part.
         return sampleAndOneValueRecords(NEGATIVE_FRAMING, 10'000) + recordInSubrecords(NEGATIVE_FRAMING) +
                sampleAndOneValueRecords(NEGATIVE_FRAMING, MANY);
       }},
      {"every record in sub-records",
       [] {
         // A limit of 4 bytes allows one float to a sub-record, so each record of two values
         // becomes two sub-records.
         RecordFileBuilder builder(NATIVE_FRAMING, 4);
         for (const std::vector<float>& values : testsupport::sampleRecords()) {
           builder.values(values);
         }
         const std::vector<float> two{1.0F, 2.0F};
         // Half of MANY records with two sub-records each gives as many sub-records as the other
         // cases have one-value records, so the file is again larger than a block.
         for (int r = 0; r < MANY / 2; ++r) {
           builder.values(two);
         }
         return builder.build();
       }},
      {"the last record cut",
       [] {
         Bytes file = sampleAndOneValueRecords(NATIVE_FRAMING, MANY);
         // Two bytes are half of a 4-byte closing length word. The records before it and the last
         // record's value are whole, so the damage shows only at the end of the pass.
         file.erase(file.end() - 2, file.end());
         return file;
       }},
      // Empty records in every framing; the two widths read them with different values.
      {"zero bytes only", [] { return Bytes(std::size_t{3} << 20U, std::byte{0}); }},
      // Empty records in every framing first; only the 8-byte framings read what follows.
      {"zero bytes, then records of 8-byte words",
       [] {
         // An empty record is two zero length words, 8 bytes with 4-byte words and 16 with 8-byte
         // ones. As 1 << 21 is a multiple of both, the records that follow start on a record
         // boundary in either width.
         return Bytes(std::size_t{1} << 21U, std::byte{0}) +
                sampleAndOneValueRecords(co2dta::recfile::EIGHT_BYTE_FRAMING, 1000);
       }},
      {"8-byte words, continuation bit, in sub-records",
       [] { return RecordFileBuilder(LITTLE_8_CONTINUED, 8).values(std::vector<float>(40, 2.0F)).build(); }},
      {"raw values, big-endian, told by their values",
       [] { return plausibleRaw(*co2dta::recfile::framingNamed("big-endian,raw")); }},
      {"raw values plausible both ways", plausibleBothWays},
  };
}

const char* const TARGETS[] = {"native", "swapped", "8-byte", "negative", "raw"};

// Two refusals must agree in code and message, and nothing more is compared. Two decisions must
// agree trial by trial, in the same order, then in the framing chosen, its ground and its words.
// An ASSERT that fails here leaves only this function; the calling test goes on.
void expectSameDecision(const FramingResult& fused, const FramingResult& separate) {
  ASSERT_EQ(static_cast<bool>(fused), static_cast<bool>(separate));
  if (!separate) {
    EXPECT_EQ(fused.failure().code, separate.failure().code);
    EXPECT_EQ(fused.failure().message, separate.failure().message);
    return;
  }
  const FramingDecision& a = fused.value();
  const FramingDecision& b = separate.value();
  ASSERT_EQ(a.trials.size(), b.trials.size());
  for (std::size_t t = 0; t < a.trials.size(); ++t) {
    SCOPED_TRACE(co2dta::recfile::framingName(b.trials[t].framing));
    EXPECT_EQ(a.trials[t].fits, b.trials[t].fits);
    // The counts are compared for a framing that fits. Of one that does not, only the refusal has
    // to agree.
    if (b.trials[t].fits) {
      EXPECT_EQ(a.trials[t].records, b.trials[t].records);
      EXPECT_EQ(a.trials[t].subrecords, b.trials[t].subrecords);
      EXPECT_EQ(a.trials[t].payloadBytes, b.trials[t].payloadBytes);
    }
  }
  EXPECT_EQ(co2dta::recfile::framingName(a.framing), co2dta::recfile::framingName(b.framing));
  EXPECT_EQ(a.ground, b.ground);
  EXPECT_EQ(a.alike, b.alike);
  EXPECT_EQ(a.evidenceText(), b.evidenceText());
}

// The walks shown a file in blocks of any size, however the words and records
// fall across them, find what each framing's own reading finds.
TEST(ConvertAuto, WalksShownBlocksReadEachFramingAsItsOwnReadingDoes) {
  for (const AutoCase& c : autoTable()) {
    ScratchDir dir;
    const Bytes file = c.file();
    testsupport::writeFile(dir / "in.dat", file);
    std::FILE* stream = std::fopen((dir / "in.dat").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // Seven is a multiple of neither 4 nor 8, so length words and values are split between blocks;
    // the other two sizes are powers of two.
    for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 21U}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      const auto size = static_cast<std::int64_t>(file.size());
      co2dta::findings::FramingWalks walks(size);
      // The loop may end before the file does, once no framing is still reading. The blocks are
      // shown in order and without gaps, each with its offset in the file, and the last one is cut
      // to what remains.
      for (std::size_t at = 0; at < file.size() && walks.reading(); at += block) {
        walks.see(std::span(file).subspan(at, std::min(block, file.size() - at)), static_cast<std::int64_t>(at));
      }
      // The trials are looked at only once the walks have settled, whether they got there by the
      // end of the file or by running out of framings.
      ASSERT_TRUE(walks.settled());
      for (const co2dta::recfile::FramingTrial& found : walks.trials()) {
        SCOPED_TRACE(co2dta::recfile::framingName(found.framing));
        (void)std::fseek(stream, 0, SEEK_SET);
        // One stream serves the framings in turn, so it is set back to byte 0 before each reading.
        const co2dta::recfile::FramingTrial own =
            co2dta::recfile::tryFraming(stream, size, found.framing, co2dta::CO2_RECORD_BYTES);
        EXPECT_EQ(found.fits, own.fits);
        if (own.fits) {
          EXPECT_EQ(found.records, own.records);
          EXPECT_EQ(found.subrecords, own.subrecords);
          EXPECT_EQ(found.payloadBytes, own.payloadBytes);
        }
      }
    }
    (void)std::fclose(stream);
  }
}

TEST(ConvertAuto, OnePassDecidesAsResolveFramingDoesAndCopiesTheSame) {
  const co2dta::findings::ProgressCall quiet = [](std::int64_t) {};
  for (const AutoCase& c : autoTable()) {
    ScratchDir dir;
    const std::filesystem::path in = dir / "in.dat";
    testsupport::writeFile(in, c.file());
    // The target has no part in finding the input's framing, so this is resolved once for each
    // case. Both ways are given the same option name, since their messages are compared word for
    // word.
    const FramingResult separate = co2dta::findings::resolveFraming(in, "--from");
    for (const char* target : TARGETS) {
      SCOPED_TRACE(std::string(c.name) + ", to " + target);
      const Framing to = *co2dta::recfile::framingNamed(target);
      co2dta::recfile::MemorySink sink;
      // There are two levels of outcome: the outer result must succeed even for a file whose
      // framing is refused, and the refusal itself is held in resolved.
      const co2dta::Result<co2dta::findings::DetectingCopy> detecting =
          co2dta::findings::copyDetectingFraming(in, to, sink, quiet, "--from");
      ASSERT_TRUE(detecting);
      const co2dta::findings::DetectingCopy& pass = detecting.value();
      ASSERT_TRUE(pass.resolved);
      expectSameDecision(*pass.resolved, separate);
      // The copy is begun before the decision is known. It is compared only if it is whole and was
      // made in the framing finally chosen; where another framing won, the test of the program
      // below compares the output.
      if (separate && pass.copy.whole && pass.framing == separate.value().framing) {
        co2dta::recfile::MemorySink alone;
        const co2dta::Result<co2dta::findings::BlockCopy> copied =
            co2dta::findings::copyInBlocks(in, pass.framing, to, alone, quiet);
        ASSERT_TRUE(copied);
        const co2dta::findings::BlockCopy& copy = copied.value();
        EXPECT_TRUE(copy.whole);
        EXPECT_EQ(pass.copy.records, copy.records);
        EXPECT_EQ(pass.copy.payloadBytes, copy.payloadBytes);
        EXPECT_TRUE(sink.bytes() == alone.bytes());
      }
    }
  }
}

TEST(ConvertAuto, SaysAndWritesWhatTheFramingFoundFirstWouldOrLeavesNoOutput) {
  // Both outputs start as this three-record file, so a refused run can be seen to leave the old
  // bytes alone and a successful one to replace them.
  const Bytes before = testsupport::sampleFile(3);
  for (const AutoCase& c : autoTable()) {
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", c.file());
    const FramingResult separate = co2dta::findings::resolveFraming(dir / "in.dat", "--from");
    for (const char* target : {"native", "swapped", "8-byte"}) {
      SCOPED_TRACE(std::string(c.name) + ", to " + target);
      testsupport::writeFile(dir / "auto.dat", before);
      // No --from is given here, which leaves the program to find the framing by itself.
      const testsupport::ProcessResult automatic =
          co2dat({"convert", "in.dat", "-o", "auto.dat", "--to", target}, inDirectory(dir.path()));
      if (!separate) {
        EXPECT_EQ(automatic.exitStatus, 1);
        EXPECT_EQ(automatic.out, "");
        std::string message = separate.failure().message;
        const std::string path = (dir / "in.dat").string();
        // resolveFraming was given the full path and the program the bare name, so the path is
        // rewritten wherever the message has it. Each replacement shortens the message, so the
        // loop ends.
        for (std::size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
          message.replace(at, path.size(), "in.dat");
        }
        EXPECT_EQ(automatic.err, "co2dat convert: " + message + "\n");
        EXPECT_TRUE(testsupport::readFile(dir / "auto.dat") == before);
        // Nothing else may be left in the directory, such as a partial copy. given.dat is missing
        // from the list because a refused case never gets to the second run.
        EXPECT_EQ(testsupport::directoryEntries(dir.path()), (std::vector<std::string>{"auto.dat", "in.dat"}));
        continue;
      }
      const std::string from = co2dta::recfile::framingName(separate.value().framing);
      testsupport::writeFile(dir / "given.dat", before);
      const testsupport::ProcessResult given =
          co2dat({"convert", "in.dat", "-o", "given.dat", "--to", target, "--from", from}, inDirectory(dir.path()));
      // Only the run that finds the framing itself has this line to write, and only if the values
      // decided it; it must come before what both runs say.
      const std::string taken =
          separate.value().ground == FramingDecision::PLAUSIBLE_VALUES
              ? "co2dat convert: in.dat taken as " + from + " by its values: " + separate.value().evidenceText() + "\n"
              : "";
      EXPECT_EQ(automatic.exitStatus, given.exitStatus);
      std::string out = given.out;
      // Only the first mention in the output is rewritten, unlike in the error text below, where
      // each one is.
      if (const std::size_t at = out.find("given.dat"); at != std::string::npos) {
        out.replace(at, 9, "auto.dat");
      }
      EXPECT_EQ(automatic.out, out);
      std::string err = given.err;
      for (std::size_t at = err.find("given.dat"); at != std::string::npos; at = err.find("given.dat", at)) {
        err.replace(at, 9, "auto.dat");
      }
      EXPECT_EQ(automatic.err, taken + err);
      // This also covers a pair of runs that both fail: the two files started with the same bytes
      // and must still be equal.
      EXPECT_TRUE(testsupport::readFile(dir / "auto.dat") == testsupport::readFile(dir / "given.dat"));
    }
  }
}

}  // namespace
