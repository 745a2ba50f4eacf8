// The read rule through each of its byte sources: the utility's stream and
// the buffered reader of the library's loads take the same steps, so every
// case gives the same outcome, values and place through both.
#include "recfile/read_rule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/recfile/record_bytes.h"
#include "tests/support/co2_files.h"

namespace recfiletest {
namespace {

using testsupport::RecordFileBuilder;

constexpr float UNTOUCHED = -1.0F;

enum class Source { STREAM, BUFFERED };

Bytes cut(const Bytes& bytes, std::size_t keep) { return {bytes.begin(), bytes.begin() + static_cast<long>(keep)}; }

std::vector<float> firstOf(int count, std::vector<float> all) {
  all.resize(static_cast<std::size_t>(count));
  return all;
}

// The first `count` of the values, the rest of the destination of `size` untouched.
std::vector<float> firstThenUntouched(int count, const std::vector<float>& all, int size) {
  std::vector<float> destination = firstOf(count, all);
  destination.resize(static_cast<std::size_t>(size), UNTOUCHED);
  return destination;
}

// A file whose first record a read takes `wanted` values from, and what the read gives.
struct RuleCase {
  const char* name;
  Bytes file;
  int wanted;
  std::int32_t code;
  // The destination afterwards and where the source then stands; for the end
  // of the file, after which the load goes no further, neither is told.
  std::optional<std::vector<float>> delivered;
  std::optional<long> position;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

std::vector<RuleCase> ruleCases() {
  const std::vector<float> v39 = values(39);
  const Bytes payload39 = asBytes(v39);
  const Bytes payload38 = asBytes(values(38));
  const Bytes first80(payload39.begin(), payload39.begin() + 80);
  const Bytes last76(payload39.begin() + 80, payload39.end());
  const std::vector<float> untouched(39, UNTOUCHED);
  const Bytes twoSubrecords = record(v39, 80);
  return {
      {"ExactRecord", record(v39), 39, 0, v39, 164},
      {"SurplusValuePassedOver", record(values(40)), 39, 0, v39, 168},
      {"OddLengthWord", subrecord(157, concat({payload39, Bytes{std::byte{0x5a}}}), 157), 39, 0, v39, 165},
      {"TrailingWordNotChecked", subrecord(156, payload39, 0xdead'beefU), 39, 0, v39, 164},
      {"TwoSubrecords", twoSubrecords, 39, 0, v39, 172},
      {"SubrecordsPassedOverAfterTheValuesTaken", record(values(30), 40), 5, 0, firstOf(5, values(30)), 144},
      {"EmptyContinuedSubrecordInside",
       concat({subrecord(0x8000'0050U, first80, 80), subrecord(0x8000'0000U, {}, 0x8000'0000U),
               subrecord(76, last76, 0x8000'004cU)}),
       39, 0, v39, 180},
      {"EmptyLastSubrecordAfterAllValues",
       concat({subrecord(0x8000'009cU, payload39, 156), subrecord(0, {}, 0x8000'0000U)}), 39, 0, v39, 172},
      // A record too short is passed over before the failure.
      {"RecordTooShort", subrecord(152, payload38, 152), 39, 219, untouched, 160},
      {"EmptyRecord", Bytes(8, std::byte{0}), 1, 219, std::vector<float>{UNTOUCHED}, 8},
      {"LastSubrecordTooShort", record(values(38), 80), 39, 219, firstThenUntouched(20, v39, 39), 168},
      {"EmptyFile", {}, 39, 217, {}, {}},
      {"CutInsideTheLeadingWord", cut(record(v39), 2), 39, 217, {}, {}},
      {"CutInsideTheValues", cut(record(v39), 100), 39, 217, {}, {}},
      {"CutInsideTheTrailingWord", cut(record(v39), 162), 39, 217, {}, {}},
      {"CutInsideALaterLeadingWord", cut(twoSubrecords, 90), 39, 217, {}, {}},
      {"CutInsideAPassedOverSubrecord", cut(record(values(30), 40), 90), 5, 217, {}, {}},
  };
}

// Reads the first record of the file through the source, then, if it
// succeeded, a marker record that follows it, which shows that the read left
// the source at the next record.
class ReadRule : public ::testing::TestWithParam<std::tuple<RuleCase, Source>> {
 protected:
  void SetUp() override {
    const auto& [c, source] = GetParam();
    const float marker[] = {MARKER};
    bytes_ = concat({c.file, c.code == 0 ? record(marker) : Bytes{}});
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
    // fwrite must not be given the null pointer that an empty vector holds.
    if (!bytes_.empty()) {
      ASSERT_EQ(std::fwrite(bytes_.data(), 1, bytes_.size(), stream_), bytes_.size());
    }
    std::rewind(stream_);
  }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }

  std::int32_t read(std::span<float> destination) {
    const std::span<std::byte> bytes = std::as_writable_bytes(destination);
    if (std::get<Source>(GetParam()) == Source::STREAM) {
      co2dta::recfile::StreamSource source(stream_);
      return co2dta::recfile::readByRule(source, co2dta::recfile::NATIVE_FRAMING, bytes).code;
    }
    if (!reader_) reader_.emplace(stream_, static_cast<std::int64_t>(bytes_.size()), co2dta::recfile::NATIVE_FRAMING);
    co2dta::recfile::BufferedSource source(*reader_);
    return co2dta::recfile::readByRule(source, co2dta::recfile::NATIVE_FRAMING, bytes).code;
  }

  long position() const {
    return std::get<Source>(GetParam()) == Source::STREAM ? std::ftell(stream_)
                                                          : static_cast<long>(reader_->position());
  }

  Bytes bytes_;
  std::FILE* stream_ = nullptr;
  std::optional<co2dta::recfile::FramedReader> reader_;
};

TEST_P(ReadRule, GivesTheSameOutcomeValuesAndPlaceThroughEverySource) {
  const RuleCase& c = std::get<RuleCase>(GetParam());
  std::vector<float> destination(static_cast<std::size_t>(c.wanted), UNTOUCHED);
  EXPECT_EQ(read(destination), c.code);
  if (c.delivered) {
    EXPECT_EQ(destination, *c.delivered);
  }
  if (c.position) {
    EXPECT_EQ(position(), *c.position);
  }
  if (c.code != 0) return;
  std::vector<float> marker(1);
  EXPECT_EQ(read(marker), 0);
  EXPECT_EQ(marker, std::vector<float>{MARKER});
  EXPECT_EQ(position(), static_cast<long>(bytes_.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRule,
                         ::testing::Combine(::testing::ValuesIn(ruleCases()),
                                            ::testing::Values(Source::STREAM, Source::BUFFERED)),
                         [](const auto& info) {
                           return std::string(std::get<RuleCase>(info.param).name) +
                                  (std::get<Source>(info.param) == Source::STREAM ? "_Stream" : "_Buffered");
                         });

}  // namespace
}  // namespace recfiletest
