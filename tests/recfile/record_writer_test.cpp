// Writing framed records: the exact bytes of the framing, and that the reader
// gets back what the writer wrote.
#include "co2dta/recfile/record_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recfile/record_reader.h"
#include "tests/recfile/recfile_fixture.h"

namespace recfiletest {
namespace {

using Bytes = std::vector<std::byte>;

// Byte i holds i + 1, so 156 bytes run from 1 to 156, all distinct and none zero. A piece that is
// lost, doubled or out of order then shows when the payload is compared. From 255 bytes on the
// values wrap round through 0.
Bytes payloadOf(std::size_t size) {
  Bytes payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::byte>(i + 1);
  return payload;
}

// Writes the payload as one record and returns the sink's bytes by value, so they outlive the
// local sink. A refused write is noted without stopping the test, and the caller still gets
// whatever reached the sink.
Bytes written(const Bytes& payload, std::uint32_t maxSubrecordBytes) {
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::recfile::RecordWriter(sink, maxSubrecordBytes).writeRecord(payload));
  return sink.bytes();
}

// The length words and payload sizes of each sub-record, as found in the bytes.
struct Subrecord {
  std::uint32_t lead;
  std::uint32_t trail;
  bool operator==(const Subrecord&) const = default;
};

// Walks from leading word to leading word. For 156 bytes split at 80, the first word 0x80000050
// gives length 80, so its trailing word is at 84 and the next sub-record at 88; that one holds 76
// bytes, its trailing word is at 168, and the walk ends at 172. The bytes must be whole
// sub-records of 4-byte words, as the offsets come straight from the lengths found.
std::vector<Subrecord> subrecordsOf(const Bytes& bytes) {
  std::vector<Subrecord> found;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint32_t lead = testsupport::wordAt(bytes, at);
    // Bit 31 is a mark, not part of the length, and is masked off only for the walk. The words are
    // stored as found, so the comparison with the expected ones covers the marks too.
    const std::size_t length = lead & 0x7fff'ffffU;
    found.push_back({lead, testsupport::wordAt(bytes, at + 4 + length)});
    at += 8 + length;
  }
  return found;
}

// The payload is a size in bytes for payloadOf; the sub-records are the expected words in file
// order, marks included.
struct SplitCase {
  const char* name;
  std::size_t payload;
  std::uint32_t maxSubrecordBytes;
  std::vector<Subrecord> subrecords;
};

// Bit 31 of a leading word: another sub-record follows; of a trailing word:
// this sub-record is not the record's first.
const SplitCase SPLIT_CASES[] = {
    {"FitsInOne", 156, 156, {{156, 156}}},
    {"UnderTheDefaultLimit", 156, co2dta::recfile::MAX_SUBRECORD_BYTES, {{156, 156}}},
    {"EightyAndSeventySix", 156, 80, {{0x8000'0050U, 80}, {76, 0x8000'004cU}}},
    {"ThreeSubrecords", 10, 4, {{0x8000'0004U, 4}, {0x8000'0004U, 0x8000'0004U}, {2, 0x8000'0002U}}},
    {"ExactMultipleOpensNoEmptySubrecord", 8, 4, {{0x8000'0004U, 4}, {4, 0x8000'0004U}}},
    {"EmptyRecord", 0, 4, {{0, 0}}},
};

class SplitsRecord : public ::testing::TestWithParam<SplitCase> {};

// The words are compared first; the payload is then cut out at the offsets the expected words give
// and joined again. This shows that the bytes between the words are the record's own, in order.
TEST_P(SplitsRecord, WritesTheSubrecordsTheLimitCallsFor) {
  const SplitCase& c = GetParam();
  const Bytes payload = payloadOf(c.payload);
  const Bytes bytes = written(payload, c.maxSubrecordBytes);
  EXPECT_EQ(subrecordsOf(bytes), c.subrecords);

  Bytes data;
  std::size_t at = 0;
  for (const Subrecord& s : c.subrecords) {
    const std::size_t length = s.lead & 0x7fff'ffffU;
    data.insert(data.end(), bytes.begin() + static_cast<long>(at + 4),
                bytes.begin() + static_cast<long>(at + 4 + length));
    at += 8 + length;
  }
  // Nothing may follow the last trailing word. For 10 bytes at a limit of 4 that is 4 + 4 + 2
  // payload bytes and three pairs of words, 34 bytes in all.
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(data, payload);
}

INSTANTIATE_TEST_SUITE_P(Limits, SplitsRecord, ::testing::ValuesIn(SPLIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty record still takes a leading and a trailing word, both zero, or a reader could not
// count it as a record.
TEST(RecordWriter, EmptyRecordIsEightZeroBytes) {
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::recfile::RecordWriter(sink).writeValues({}));
  EXPECT_EQ(sink.bytes(), Bytes(8, std::byte{0}));
}

// 1.0F is 0x3f800000, stored as 00 00 80 3f on a little-endian host, between two length words of
// 4.
TEST(RecordWriter, ValuesAreWrittenInNativeOrderAfterALittleEndianLengthWord) {
  const float values[] = {1.0F};
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::recfile::RecordWriter(sink).writeValues(values));
  const Bytes expected = {std::byte{4},    std::byte{0},    std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                          std::byte{0x80}, std::byte{0x3f}, std::byte{4}, std::byte{0}, std::byte{0}, std::byte{0}};
  EXPECT_EQ(sink.bytes(), expected);
}

// A limit has to fit the 31 bits below the mark: 0x7fffffff is the largest that does, and
// 0x80000000 would need bit 31 itself. A bad limit is a caller's mistake, so the constructor
// throws instead of returning a failure.
TEST(RecordWriter, RefusesASubrecordLimitOutsideTheFraming) {
  co2dta::recfile::MemorySink sink;
  EXPECT_THROW(co2dta::recfile::RecordWriter(sink, 0), std::invalid_argument);
  EXPECT_THROW(co2dta::recfile::RecordWriter(sink, 0x8000'0000U), std::invalid_argument);
  EXPECT_NO_THROW(co2dta::recfile::RecordWriter(sink, 0x7fff'ffffU));
}

// A stream opened for reading cannot be written, which makes the write fail with EBADF without
// needing a full disk. The failure must carry the path given to the sink, and must not count as
// refused: that flag is for writes turned down by the writer itself.
TEST(RecordWriter, StreamSinkReportsAFailedWrite) {
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  co2dta::recfile::StreamSink sink(readOnly, "/dev/null");
  const std::byte byte{1};
  const co2dta::Result<co2dta::Done> appended = sink.append({&byte, 1});
  ASSERT_FALSE(appended);
  const co2dta::Failure& failure = appended.failure();
  EXPECT_EQ(failure.code, EBADF);
  EXPECT_EQ(failure.path, "/dev/null");
  EXPECT_EQ(failure.message, std::string("cannot write /dev/null: ") + std::strerror(EBADF));
  EXPECT_FALSE(failure.refused);
  std::fclose(readOnly);
}

// The bytes of hex pairs, blanks between them ignored.
Bytes hex(std::string_view text) {
  Bytes bytes;
  // The loop header has no step, because a blank moves on by one character and a pair by two.
  // Blanks may stand only between pairs, never inside one.
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    bytes.push_back(static_cast<std::byte>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16)));
    at += 2;
  }
  return bytes;
}

struct FramedCase {
  const char* name;
  co2dta::recfile::Framing framing;
  const char* bytes;  // of the record "ABCDEFG" in sub-records of at most 4 bytes, where the framing has them
};

// Payload bytes: 41 42 43 44 45 46 47.
const FramedCase FRAMED_CASES[] = {
    {"Native", co2dta::recfile::NATIVE_FRAMING, "04000080 41424344 04000000 03000000 454647 03000080"},
    {"Swapped", co2dta::recfile::SWAPPED_FRAMING, "80000004 41424344 00000004 00000003 454647 80000003"},
    {"EightByte", co2dta::recfile::EIGHT_BYTE_FRAMING, "0700000000000000 41424344454647 0700000000000000"},
    {"SwappedEightByte", co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING,
     "0000000000000007 41424344454647 0000000000000007"},
    {"Negative", co2dta::recfile::NEGATIVE_FRAMING, "fcffffff 41424344 04000000 03000000 454647 fdffffff"},
    {"Raw", co2dta::recfile::RAW_FRAMING, "41424344454647"},
};

class WritesFraming : public ::testing::TestWithParam<FramedCase> {};

// The limit of 4 is given to every framing, but only those with sub-records use it. Seven bytes
// become 4 + 3 in the native, swapped and negative framings. The negative one marks with the sign
// instead of bit 31: the first leading word is -4, fcffffff, and the last trailing word -3,
// fdffffff. The 8-byte framings state 7 once on each side, and the raw one writes the payload
// alone.
TEST_P(WritesFraming, TheWordsOfItsConvention) {
  const FramedCase& c = GetParam();
  const Bytes payload = hex("41424344454647");
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::recfile::RecordWriter(sink, c.framing, 4).writeRecord(payload));
  EXPECT_EQ(sink.bytes(), hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Framings, WritesFraming, ::testing::ValuesIn(FRAMED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// writeValues swaps the values as well as the length words, whereas writeRecord in the test above
// leaves payload bytes as they are. -0.0F has only its sign bit set, so a swap shows as 80 in the
// first byte.
TEST(RecordWriter, ValuesOfABigEndianFramingAreByteSwapped) {
  const float values[] = {1.0F, -0.0F};
  co2dta::recfile::MemorySink sink;
  EXPECT_TRUE(co2dta::recfile::RecordWriter(sink, co2dta::recfile::SWAPPED_FRAMING).writeValues(values));
  EXPECT_EQ(sink.bytes(), hex("00000008 3f800000 80000000 00000008"));
}

// The message of a write the writer refuses, having written nothing; empty when it takes it.
std::string refusalOf(const co2dta::Result<co2dta::Done>& written, const co2dta::recfile::MemorySink& sink) {
  // A write that is taken gives an empty string, which differs from every message expected below.
  if (written) return {};
  EXPECT_TRUE(written.failure().refused);
  EXPECT_TRUE(sink.bytes().empty());
  return std::to_string(written.failure().code) + " " + written.failure().message;
}

TEST(RecordWriter, RefusesSubrecordsItsFramingCannotMark) {
  co2dta::recfile::MemorySink sink;
  const std::string invalid = std::to_string(EINVAL) + " ";
  co2dta::recfile::RecordWriter negative(sink, co2dta::recfile::NEGATIVE_FRAMING);
  // -0 is 0: an empty sub-record cannot say that another follows.
  EXPECT_EQ(refusalOf(negative.beginSubrecord(0, true, false), sink),
            invalid + "an empty sub-record cannot say that another follows with negative lengths");
  co2dta::recfile::RecordWriter eightByte(sink, co2dta::recfile::EIGHT_BYTE_FRAMING);
  EXPECT_EQ(refusalOf(eightByte.beginSubrecord(4, true, false), sink), invalid + "8-byte records have no sub-records");
  co2dta::recfile::RecordWriter native(sink, co2dta::recfile::NATIVE_FRAMING);
  // 2147483648 is one more than the 31 bits of a native length word can state.
  EXPECT_EQ(refusalOf(native.beginSubrecord(0x8000'0000U, true, true), sink),
            invalid + "a sub-record of 2147483648 bytes is longer than native length words state");
  // A record too long for 4-byte words without sub-records is refused before a byte is read.
  const co2dta::recfile::Framing plain{co2dta::recfile::ByteOrder::LITTLE, 4, co2dta::recfile::LongRecords::NONE};
  co2dta::recfile::RecordWriter unsplit(sink, plain);
  // The span has a null pointer and a length of 2^32, one more than a 4-byte word can hold.
  // Touching a single payload byte would crash the test, so the length has to be checked before
  // anything is read.
  const std::span<const std::byte> tooLong(static_cast<const std::byte*>(nullptr), std::size_t{1} << 32U);
  EXPECT_EQ(refusalOf(unsplit.writeRecord(tooLong), sink),
            std::to_string(EOVERFLOW) + " a record of 4294967296 bytes is longer than " +
                co2dta::recfile::framingName(plain) + " length words state");
  // This sub-record is accepted, so it comes after the refusals, for which refusalOf needs the
  // sink empty. It announces 2 bytes: ending it with none written, or writing 3, breaks the order
  // of calls and throws instead of returning a failure.
  ASSERT_TRUE(native.beginSubrecord(2, true, true));
  EXPECT_THROW((void)native.endSubrecord(), std::logic_error);
  const std::byte three[3] = {};
  EXPECT_THROW((void)native.writePayload(three), std::logic_error);
  EXPECT_THROW(co2dta::recfile::RecordWriter(sink, co2dta::recfile::NATIVE_FRAMING, 0x8000'0000U),
               std::invalid_argument);
}

// Records of several sizes, each written under several limits (3 bytes splits
// values across sub-records), read back in order by the reader.
TEST_F(RecfileTest, ReaderGetsBackWhatTheWriterWrote) {
  // 1521 values are 6084 bytes, so that limit holds the largest record exactly, while 80 splits it
  // into 77 sub-records and 4 puts each value in its own.
  const std::vector<int> counts = {1, 38, 39, 40, 1521};
  const std::vector<std::uint32_t> limits = {3, 4, 80, 6084, co2dta::recfile::MAX_SUBRECORD_BYTES};
  co2dta::recfile::MemorySink sink;
  for (const std::uint32_t limit : limits) {
    co2dta::recfile::RecordWriter writer(sink, limit);
    for (const int count : counts) EXPECT_TRUE(writer.writeValues(testsupport::sampleRecord(count, count)));
  }
  connect(sink.bytes());
  // The reader goes forward only, so the loops must run in the order in which the records were
  // written.
  for (const std::uint32_t limit : limits) {
    for (const int count : counts) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(count) + " values");
      std::vector<float> destination(static_cast<std::size_t>(count));
      co2dta::recfile::readRecord(context_, UNIT, destination);
      EXPECT_EQ(destination, testsupport::sampleRecord(count, count));
    }
  }
  // Ending at the file's size shows that the 25 records account for every byte.
  EXPECT_EQ(position(), static_cast<long>(sink.bytes().size()));
}

}  // namespace
}  // namespace recfiletest
