// co2dat convert, run as a separate program: files of every framing, written
// by the project's writer, converted to the utility's framing byte for byte as
// the writer writes it there and back again; the converted file loaded by
// le_escreve_co2 with the same tables; check naming the command that fixes the
// foreign file; and the files convert refuses, with its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using co2dta::recfile::Framing;
using testsupport::directoryEntries;
using testsupport::RecordFileBuilder;
using testsupport::sampleRecord;
using testsupport::ScratchDir;
using testsupport::valuesTaken;
using Bytes = std::vector<std::byte>;
using Records = std::vector<std::vector<float>>;

// Record r sits at index r - 1, so records[8] below is record 9. Each record gets exactly
// valuesTaken(r) values, with none surplus; at the default count they total 9900 values, or 39600
// bytes of payload.
Records sampleRecords(int records = testsupport::CO2_RECORDS) {
  Records values;
  for (int r = 1; r <= records; ++r) values.push_back(sampleRecord(r, valuesTaken(r)));
  return values;
}

// A signalling NaN with a payload, -0, a subnormal, +inf and -inf among the sample's values.
Records specialRecords() {
  // The bit patterns are placed with bit_cast because a conversion has to carry each 32-bit word
  // through unread. The first has the quiet bit 0x0040'0000 clear, and float arithmetic on the way
  // could set it, so a byte comparison of the files would then fail.
  Records records = sampleRecords();
  const std::uint32_t special[] = {0x7fa0'0001U, 0x8000'0000U, 0x0000'0001U, 0x7f80'0000U, 0xff80'0000U};
  // Records 1, 9 and 26, the first, a long one and the last; their values 0, 3, 6, 9 and 12 are
  // replaced, so ordinary values stay in between and a swap of the wrong width or position shows
  // up.
  for (const std::size_t r : {0U, 8U, 25U}) {
    for (std::size_t p = 0; p < std::size(special); ++p) records[r][p * 3] = std::bit_cast<float>(special[p]);
  }
  return records;
}

// A 27th record, and surplus values in records 1 and 9.
Records surplusRecords() {
  // The extra values go at the end of their records, so the values the tables take keep their
  // places: record 1 grows from 39 to 40 values, record 9 from 1521 to 1522.
  Records records = sampleRecords(27);
  records[0].push_back(0.5F);
  records[8].push_back(-0.5F);
  return records;
}

// Expected bytes come from here and not from co2dat, so a conversion is compared with an
// independent writer. A limit of 0 leaves the records unsplit; 1000 turns the 6084 bytes of record
// 9 into seven sub-records, six of 1000 bytes and one of 84.
Bytes fileIn(const Framing& framing, const Records& records, std::uint64_t limit = 0) {
  RecordFileBuilder builder(framing, limit);
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

// The framing auto finds for the bytes written in a framing: the first that
// reads them alike, with or without the sub-record limit; raw values in the
// byte order they were written in, which their values tell.
Framing foundFraming(const Framing& written, const Bytes& bytes, const Records& records, std::uint64_t limit) {
  if (written.raw()) return written;
  for (const Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
    // What was written has length words at this point, so framings without them are no candidates.
    if (framing.raw()) continue;
    // A candidate matches when writing the same records in it gives the same bytes. Unsplit, a
    // big-endian file comes out the same as swapped, big-endian,4,negative and big-endian,4,none,
    // and the first in ALL_FRAMINGS wins. Once records are split, the sign and continuation
    // conventions mark the pieces differently, so the limit has to be tried as well.
    if (fileIn(framing, records) == bytes || (framing.splitsRecords() && fileIn(framing, records, limit) == bytes)) {
      return framing;
    }
  }
  return written;
}

// One set of records that is written in each foreign framing able to hold it.
struct ContentCase {
  const char* name;
  Records records;
  std::uint64_t limit;  // sub-records of at most this many bytes, where the framing has them
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every foreign framing is crossed with every content it can hold. Each pair goes through convert
// to native, back again, the utility itself, dump and check, all in one scratch directory, so the
// final listing also shows that no command left a temporary file behind.
TEST(Co2datConvert, EveryFramingToNativeAndBackByteForByte) {
  const ContentCase contents[] = {{"the sample", sampleRecords(), 0},
                                  {"its values in sub-records", sampleRecords(), 1000},
                                  {"a surplus record and values", surplusRecords(), 0},
                                  {"special values", specialRecords(), 0}};
  for (const Framing& framing : testsupport::foreignFramings()) {
    const std::string name = co2dta::recfile::framingName(framing);
    for (const ContentCase& content : contents) {
      // Raw values have neither records nor sub-records: a 27th record or a split could not be
      // restored on the way back, so only the 26-record, unsplit contents are used with them.
      if (framing.raw() && (content.records.size() != 26 || content.limit != 0)) continue;
      SCOPED_TRACE(name + ", " + content.name);
      // A framing without sub-records writes the records whole, and the native file expected from
      // it must then be whole too. Using one limit for both files states the rule that convert
      // keeps the division into sub-records as it finds it.
      const std::uint64_t limit = framing.splitsRecords() ? content.limit : 0;
      const Bytes foreignBytes = fileIn(framing, content.records, limit);
      const Bytes nativeBytes = fileIn(co2dta::recfile::NATIVE_FRAMING, content.records, limit);
      // Without sub-records a file of negative lengths reads alike under the
      // other conventions, and the first of them in co2dat's order is found.
      const Framing found = foundFraming(framing, foreignBytes, content.records, limit);
      ScratchDir dir;
      testsupport::writeFile(dir / "foreign.dat", foreignBytes);

      const auto toNative = co2dat({"convert", "foreign.dat", "-o", "native.dat"}, inDirectory(dir.path()));
      ASSERT_EQ(toNative.exitStatus, 0) << toNative.err;
      // Two byte orders read raw values whole, with other values: the values decide, and say so.
      if (framing.raw()) {
        EXPECT_TRUE(toNative.err.starts_with("co2dat convert: foreign.dat taken as " + name +
                                             " by its values: read as " + name + ", "))
            << toNative.err;
      } else {
        EXPECT_EQ(toNative.err, "");
      }
      // The name reported is that of the framing found, which can differ from the one written: an
      // unsplit big-endian,4,negative file is reported as swapped.
      const std::string from = co2dta::recfile::framingName(found);
      EXPECT_TRUE(has(toNative.out, "converted foreign.dat (" + from + ") to native.dat (native): " +
                                        std::to_string(content.records.size()) + " records"))
          << toNative.out;
      // Exactly one line goes to standard output, whatever the framing.
      EXPECT_EQ(std::count(toNative.out.begin(), toNative.out.end(), '\n'), 1);
      EXPECT_EQ(testsupport::readFile(dir / "native.dat"), nativeBytes);

      // Both framings are named here, since the target cannot be told from the native file: name
      // has to be the framing first written, not the one found, for the bytes to match.
      const auto back = co2dat({"convert", "native.dat", "-o", "back.dat", "--from", "native", "--to", name},
                               inDirectory(dir.path()));
      ASSERT_EQ(back.exitStatus, 0) << back.err;
      EXPECT_EQ(testsupport::readFile(dir / "back.dat"), foreignBytes);

      // The utility loads the converted file, with the values dump reads from the foreign one.
      std::filesystem::copy_file(dir / "native.dat", dir / "co2.dat");
      // The utility is given no arguments and finds its input as co2.dat in the working directory,
      // hence the copy under that name.
      const auto utility =
          testsupport::runProcess({testsupport::builtProgram("le_escreve_co2").string()}, inDirectory(dir.path()));
      EXPECT_EQ(utility.exitStatus, 0) << utility.err;
      const auto dumped = co2dat({"dump", "native.dat"}, inDirectory(dir.path()));
      const auto dumpedForeign = co2dat({"dump", "foreign.dat", "--framing", name}, inDirectory(dir.path()));
      ASSERT_EQ(dumpedForeign.exitStatus, 0) << dumpedForeign.err;
      // Dump output is compared as text, so the values read in the foreign framing must print just
      // as those of the converted file do, the special ones included.
      EXPECT_EQ(dumpedForeign.out, dumped.out);
      const auto dumpedFound = co2dat({"dump", "foreign.dat", "--framing", "auto"}, inDirectory(dir.path()));
      EXPECT_EQ(dumpedFound.out, dumped.out) << dumpedFound.err;
      EXPECT_EQ(directoryEntries(dir.path()),
                (std::vector<std::string>{"back.dat", "co2.dat", "foreign.dat", "native.dat"}));

      // A file that reads as native needs no conversion, as with an unsplit little-endian file of
      // negative lengths, so check is asked for a command only when another framing is found.
      if (found != co2dta::recfile::NATIVE_FRAMING) {
        const auto check = co2dat({"check", "foreign.dat"}, inDirectory(dir.path()));
        EXPECT_EQ(check.exitStatus, 1);
        EXPECT_TRUE(has(check.out,
                        "To fix it, make a copy in the utility's framing, which it loads:\n"
                        "  co2dat convert foreign.dat -o foreign-native.dat --from " +
                            co2dta::recfile::framingName(found) + "\n"))
            << check.out;
      }
    }
  }
}

// The command is taken from check's output and run as printed. Blanks in both the directory and
// the file name make it fail unless check quotes the paths for the shell.
TEST(Co2datConvert, TheCommandCheckNamesFixesTheFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "in here");
  const std::filesystem::path file = dir / "in here" / "big endian.dat";
  testsupport::writeFile(file, fileIn(co2dta::recfile::SWAPPED_FRAMING, sampleRecords()));
  const auto check = co2dat({"check", file.string()});
  const std::string command = "co2dat convert '" + file.string() + "' -o '" +
                              (dir / "in here" / "big endian-native.dat").string() + "' --from swapped";
  ASSERT_TRUE(has(check.out, command)) << check.out;
  // The printed command says plain co2dat, so the directory of the built program goes first in
  // PATH; otherwise the shell would find none, or an installed one.
  const auto fix = testsupport::runProcess(
      {"/bin/sh", "-c", "PATH=" + testsupport::builtProgram("co2dat").parent_path().string() + ":$PATH; " + command});
  ASSERT_EQ(fix.exitStatus, 0) << fix.err;
  EXPECT_EQ(testsupport::readFile(dir / "in here" / "big endian-native.dat"), testsupport::sampleFile());

  // Damage after record 26: only the tables can be taken, and check says so.
  Bytes damaged = fileIn(co2dta::recfile::SWAPPED_FRAMING, sampleRecords(28));
  // Three bytes off the end leave one byte of record 28's trailing length word. Records 1 to 27
  // stay whole, which is why the conversion below reports one later record and something following
  // record 27.
  damaged.resize(damaged.size() - 3);
  testsupport::writeFile(dir / "damaged.dat", damaged);
  const auto damagedCheck = co2dat({"check", "damaged.dat"}, inDirectory(dir.path()));
  EXPECT_TRUE(has(damagedCheck.out, "co2dat convert damaged.dat -o damaged-native.dat --from swapped --tables-only"))
      << damagedCheck.out;
  const auto tables = co2dat({"convert", "damaged.dat", "-o", "tables.dat", "--from", "swapped", "--tables-only"},
                             inDirectory(dir.path()));
  ASSERT_EQ(tables.exitStatus, 0) << tables.err;
  EXPECT_TRUE(has(tables.out,
                  "the 26 records of the tables, 9900 values, each byte-swapped; left out: 1 later "
                  "record and what follows record 27"))
      << tables.out;
  EXPECT_EQ(testsupport::readFile(dir / "tables.dat"), testsupport::sampleFile());

  // Converting a file that lacks a record cannot make one the utility loads.
  testsupport::writeFile(dir / "short.dat", fileIn(co2dta::recfile::SWAPPED_FRAMING, sampleRecords(25)));
  const auto shortCheck = co2dat({"check", "short.dat"}, inDirectory(dir.path()));
  EXPECT_TRUE(has(shortCheck.out,
                  "Converted, it would still not load: FIO-F-217/unformatted read/unit=100/attempt\n"
                  "  to read past end of file. (record 26); the conversion:\n"
                  "  co2dat convert short.dat -o short-native.dat --from swapped\n"))
      << shortCheck.out;
}

// Surplus and later records are dropped, so the result equals the plain sample although the input
// held 27 records and two extra values. The values are reported as unchanged because the 8-byte
// framing differs from native in its length words, not in its byte order.
TEST(Co2datConvert, TablesOnlyLeavesOutWhatTheUtilityPassesOver) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", fileIn(co2dta::recfile::EIGHT_BYTE_FRAMING, surplusRecords()));
  const auto result = co2dat({"convert", "in.dat", "-o", "out.dat", "--tables-only"}, inDirectory(dir.path()));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "converted in.dat (8-byte) to out.dat (native): the 26 records of the tables, 9900 values, unchanged; "
            "left out: 1 later record and 2 surplus values; read back alike\n");
  EXPECT_EQ(testsupport::readFile(dir / "out.dat"), testsupport::sampleFile());
}

struct Refusal {
  const char* name;
  Bytes bytes;
  // Appended to the common convert in.dat -o out.dat, so a case gives only what sets it apart.
  std::vector<std::string> options;
  // 1 where the content of the file stands in the way, 2 where the command line itself is wrong,
  // as with an unknown framing name.
  int status;
  std::vector<std::string> said;  // on standard error
};

// Each case starts with an out.dat already in place. A refusal must leave those bytes alone, print
// nothing on standard output and leave no partly written file beside it.
TEST(Co2datConvert, RefusesWhatItCannotConvertAndLeavesTheOutputAsItWas) {
  Bytes cut = fileIn(co2dta::recfile::SWAPPED_FRAMING, sampleRecords());
  // The whole file has 39808 bytes: 39600 of values and 26 times 8 of length words. Record 22
  // starts at byte 38988, so after its 4-byte leading word only 8 bytes of payload remain.
  cut.resize(39000);
  Bytes disagreeing = testsupport::sampleFile();
  // Record 3 starts at byte 328, after two records of 156 + 8 bytes. Adding its leading word and
  // its 152 bytes of payload gives 484, the place of the trailing word, which now says 0x99 where
  // the leading one says 0x98.
  testsupport::putWord(disagreeing, testsupport::sampleRecordOffset(3) + 4 + 152, 0x99);
  // Seven bytes cannot be swapped as 32-bit words, which the first file built from them needs. The
  // second one needs them only as a payload after an empty sub-record.
  const std::byte seven[7] = {};
  const Bytes oddPayload = RecordFileBuilder().bytes(seven).build();
  // A record of an empty sub-record and one of 7 bytes.
  const Bytes emptyContinued =
      RecordFileBuilder().rawWord(0x8000'0000U).rawWord(0).rawWord(7).raw(seven).rawWord(0x8000'0007U).build();
  // The numbers in the messages follow from the layouts. In 160 zero bytes an empty native record
  // takes two 4-byte words, giving 20 records, and an 8-byte one takes 16 bytes, giving 10. The
  // empty sub-record that goes on has the top bit set over length 0; negative lengths mark
  // continuation by sign, and zero has no negative.
  const Refusal refusals[] = {
      {"an empty file fits every framing and holds no table",
       Bytes{},
       {},
       1,
       {"co2dat convert: in.dat is empty: it holds no record in any framing, so there is nothing to convert; out.dat "
        "not written"}},
      {"an empty file, in a framing named", Bytes{}, {"--from", "native", "--to", "swapped"}, 1, {"in.dat is empty"}},
      {"zero bytes fit two framings",
       Bytes(160),
       {},
       1,
       {"in.dat reads whole in more than one framing (native or 8-byte); name the one it is in with --from:",
        "  native: 20 records up to the end of the file", "  8-byte: 10 records up to the end of the file"}},
      {"a cut file fits none",
       cut,
       {},
       1,
       {"in.dat reads whole in none of the framings co2dat knows, and le_escreve_co2 does not load it; how far "
        "each framing reads it (--from names one):",
        "  swapped: record 22 at byte 38988 is cut: the file ends at byte 39000 inside the payload",
        "  raw: the file holds 39000 bytes, not the 39600 of 9900 values"}},
      {"a cut file in its framing",
       cut,
       {"--from", "swapped"},
       1,
       {"in.dat cannot be read as swapped: record 22 at byte 38988 is cut"}},
      {"a disagreeing trailing word",
       disagreeing,
       {"--from", "native", "--to", "swapped"},
       1,
       {"the trailing length word of record 3 at byte 484 is 0x00000099 where 0x00000098 belongs"}},
      {"bytes that are not whole values, to another byte order",
       oddPayload,
       {"--to", "swapped"},
       1,
       {"record 1 of in.dat holds 7 bytes, not a whole number of 32-bit values"}},
      {"an empty sub-record going on, to negative lengths",
       emptyContinued,
       {"--from", "native", "--to", "negative"},
       1,
       {"record 1 of in.dat cannot be written as negative: an empty sub-record cannot say that another follows"}},
      {"more than the tables, to raw values",
       testsupport::sampleFile(27),
       {"--to", "raw"},
       1,
       {"in.dat holds more than 26 records; raw values keep no records"}},
      {"an unknown framing",
       testsupport::sampleFile(),
       {"--to", "vax"},
       2,
       {"--to takes native, swapped, ", ", not 'vax'"}},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", refusal.bytes);
    // Content no conversion would produce, so that any write to out.dat is noticed.
    const Bytes kept(7, std::byte{'k'});
    testsupport::writeFile(dir / "out.dat", kept);
    std::vector<std::string> args = {"convert", "in.dat", "-o", "out.dat"};
    args.insert(args.end(), refusal.options.begin(), refusal.options.end());
    const auto result = co2dat(args, inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, refusal.status);
    EXPECT_EQ(result.out, "");
    // The expected texts are fragments, each looked for by itself, so their order and what stands
    // between them are not checked.
    for (const std::string& words : refusal.said) EXPECT_TRUE(has(result.err, words)) << result.err;
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), kept);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"in.dat", "out.dat"}));
  }
}

TEST(Co2datConvert, UsageErrors) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", testsupport::sampleFile());
  // The same file under another spelling: comparing the two arguments as text would miss it, and
  // opening the output for writing would then destroy the input.
  const auto itself = co2dat({"convert", "in.dat", "-o", "./in.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(itself.exitStatus, 2);
  EXPECT_TRUE(has(itself.err, "is the file being converted; refusing to overwrite it")) << itself.err;
  const auto missing = co2dat({"convert", "absent.dat", "-o", "out.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_TRUE(has(missing.err, "cannot open absent.dat: No such file or directory")) << missing.err;
  const auto directory = co2dat({"convert", ".", "-o", "out.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(directory.exitStatus, 2);
  EXPECT_EQ(co2dat({"convert", "in.dat"}, inDirectory(dir.path())).exitStatus, 2);
  // None of the failed commands may have created out.dat.
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"in.dat"}));
}

// Length words of 8 bytes put record 2 at 8 + 156 + 8 = 172 and make the file 39600 + 26 * 16 =
// 40016 bytes long. In the JSON map the records count from 0, so index 1 is record 2.
TEST(Co2datRecords, MapsAForeignFileInItsFraming) {
  ScratchDir dir;
  testsupport::writeFile(dir / "in.dat", fileIn(co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING, sampleRecords()));
  const auto text = co2dat({"records", "--framing", "swapped-8-byte", "in.dat"}, inDirectory(dir.path()));
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_TRUE(has(text.out, "       2          172          156           1  agree\n")) << text.out;
  EXPECT_TRUE(has(text.out, "in.dat: 40016 bytes, 26 whole records; nothing follows record 26")) << text.out;
  const auto json = co2dat({"records", "--json", "--framing", "swapped-8-byte", "in.dat"}, inDirectory(dir.path()));
  const nlohmann::json map = nlohmann::json::parse(json.out);
  EXPECT_EQ(map["records"].size(), 26U);
  EXPECT_EQ(map["records"][1]["offset"], 172);
  EXPECT_EQ(map["records"][1]["leading_word"], 156);
  EXPECT_EQ(map["end"]["kind"], "nothing");

  // Raw values end after 9900 * 4 = 39600 bytes; the 156 bytes of the 27th record are therefore
  // reported as lying beyond them, not as a record.
  testsupport::writeFile(dir / "raw.dat", fileIn(co2dta::recfile::RAW_FRAMING, sampleRecords(27)));
  const auto raw = co2dat({"records", "--framing", "raw", "raw.dat"}, inDirectory(dir.path()));
  EXPECT_TRUE(has(raw.out, "156 bytes at byte 39600 after record 26, beyond the records of raw values")) << raw.out;
}

TEST(Co2datRecords, AutoFindsAndNamesTheFraming) {
  ScratchDir dir;
  const Framing bigNegative = *co2dta::recfile::framingNamed("big-endian,4,negative");
  testsupport::writeFile(dir / "in.dat", fileIn(bigNegative, sampleRecords(), 1000));
  const auto text = co2dat({"records", "--framing", "auto", "in.dat"}, inDirectory(dir.path()));
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  // Records 1 to 8 hold 1224 bytes of values and 64 of length words, so record 9 starts at 1288.
  // Its length is given as the whole 6084 bytes, in 7 sub-records, and not as the leading word of
  // the first piece.
  EXPECT_TRUE(has(text.out, "       9         1288         6084           7  agree\n")) << text.out;
  EXPECT_TRUE(has(text.out, "\nframing found: big-endian,4,negative\n")) << text.out;
  const auto json = co2dat({"records", "--json", "--framing", "auto", "in.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(nlohmann::json::parse(json.out)["framing"], "big-endian,4,negative");
  const auto named =
      co2dat({"records", "--json", "--framing", "big-endian,4,negative", "in.dat"}, inDirectory(dir.path()));
  // The framing key tells what auto found; when the caller names the framing, the key is left out.
  EXPECT_FALSE(nlohmann::json::parse(named.out).contains("framing"));

  testsupport::writeFile(dir / "zeros.dat", Bytes(160));
  // Here ambiguity ends with status 2, where convert gives 1, and the advice names --framing, the
  // option this command takes, instead of --from.
  const auto ambiguous = co2dat({"records", "--framing", "auto", "zeros.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(ambiguous.exitStatus, 2);
  EXPECT_EQ(ambiguous.out, "");
  EXPECT_EQ(ambiguous.err,
            "co2dat records: zeros.dat reads whole in more than one framing (native or 8-byte); name the one it is in "
            "with --framing:\n  native: 20 records up to the end of the file\n  8-byte: 10 records up to the end of "
            "the file\n");
}

// The length-word cases are decided by order, since the same bytes give the same values in each
// convention. The raw cases are decided by plausibility: both byte orders accept any 39600 bytes,
// but the wrong one makes 8,674 of the 9,900 values implausible.
TEST(Co2datCheck, NamesTheFirstOfTheFramingsThatReadAFileAlike) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string said;  // on one line, the wrapping undone
  };
  const Case cases[] = {
      {"big-endian without sub-records", fileIn(co2dta::recfile::SWAPPED_FRAMING, sampleRecords()),
       "It reads alike as big-endian,4,negative and big-endian,4,none too; swapped is named as it comes first in "
       "co2dat's order of framings."},
      {"8-byte words", fileIn(co2dta::recfile::EIGHT_BYTE_FRAMING, sampleRecords()),
       "It reads alike as little-endian,8,continuation and little-endian,8,negative too; 8-byte is named as it comes "
       "first in co2dat's order of framings."},
      {"raw values", fileIn(co2dta::recfile::RAW_FRAMING, sampleRecords()),
       "It reads whole in another framing too, with other values; its values tell which is right: read as raw, 0 of "
       "9,900 values are implausible; read as big-endian,raw, 8,674 are.\nTo fix it, make a copy in the utility's "
       "framing, which it loads: co2dat convert in.dat -o in-native.dat --from raw\n"},
      {"big-endian raw values", fileIn(*co2dta::recfile::framingNamed("big-endian,raw"), sampleRecords()),
       "its values tell which is right: read as big-endian,raw, 0 of 9,900 values are implausible; read as raw, "
       "8,674 are.\nTo fix it, make a copy in the utility's framing, which it loads: co2dat convert in.dat -o "
       "in-native.dat --from big-endian,raw\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    testsupport::writeFile(dir / "in.dat", c.bytes);
    const auto check = co2dat({"check", "in.dat"}, inDirectory(dir.path()));
    EXPECT_EQ(check.exitStatus, 1);
    std::string unwrapped = check.out;
    // Each line break followed by a two-blank indent becomes one blank, so the expected sentences
    // do not depend on where check wraps them. Breaks without the indent stay, which is why some
    // expected texts still contain one before "To fix it". Every replacement removes a line break,
    // so the loop ends.
    for (std::size_t at = 0; (at = unwrapped.find("\n  ", at)) != std::string::npos;) unwrapped.replace(at, 3, " ");
    EXPECT_TRUE(has(unwrapped, c.said)) << check.out;
  }
  // Split into sub-records, a file of negative lengths reads in that framing alone.
  ScratchDir dir;
  // The limit of 1000 splits the longer records, and their pieces then carry negative length words
  // that the other big-endian conventions do not read as this one does.
  testsupport::writeFile(dir / "in.dat",
                         fileIn(*co2dta::recfile::framingNamed("big-endian,4,negative"), sampleRecords(), 1000));
  const auto check = co2dat({"check", "in.dat"}, inDirectory(dir.path()));
  EXPECT_FALSE(has(check.out, "reads alike")) << check.out;
  EXPECT_TRUE(has(check.out, "\n  co2dat convert in.dat -o in-native.dat --from big-endian,4,negative\n")) << check.out;
}

}  // namespace
