// The one sub-record walk: over bytes in memory and through the framed
// reader's buffer, for every framing with length words and compiled for it
// (withFraming) or not, records of several sub-records as the project's writer
// writes them are walked sub-record by sub-record, every cut of them stops
// where the layout of the sub-records places it, and a trailing word that
// disagrees is told without ending the walk.
#include "recfile/subrecord_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "co2dta/recfile/record_writer.h"
#include "recfile/framed_reader.h"
#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::ALL_FRAMINGS;
using co2dta::recfile::CutPlace;
using co2dta::recfile::Framing;
using co2dta::recfile::HeldBytes;
using co2dta::recfile::Subrecord;
using co2dta::recfile::SubrecordWalk;
using co2dta::recfile::WalkStop;
using Bytes = std::vector<std::byte>;

// What a walk met: each sub-record whole, then where it stopped.
struct Walked {
  struct Piece {
    std::int64_t offset;
    std::uint64_t length;
    bool continued;
    bool first;
    bool agrees;
    friend bool operator==(const Piece&, const Piece&) = default;
  };
  std::vector<Piece> pieces;
  WalkStop::Kind stop = WalkStop::NONE;
  CutPlace place = CutPlace::LEADING_WORD;
  std::int64_t missing = 0;
  std::int64_t subrecords = 0;
  std::int64_t payloadBytes = 0;
  bool whole = false;
};

template <class Source, class Known>
Walked walk(Source& source, Known framing) {
  SubrecordWalk<Source, Known> steps(source, framing);
  Walked walked;
  while (steps.next()) {
    const Subrecord& s = steps.subrecord();
    walked.pieces.push_back({s.offset, s.length, s.continued, s.first, s.trailingWordAgrees()});
  }
  walked.stop = steps.stop().kind;
  walked.place = steps.stop().place;
  walked.missing = steps.stop().missing;
  walked.subrecords = steps.subrecords();
  walked.payloadBytes = steps.payloadBytes();
  walked.whole = steps.whole();
  return walked;
}

// The walk of the bytes held in memory, compiled for the framing and not; both must agree.
Walked walkHeld(std::span<const std::byte> bytes, const Framing& framing) {
  HeldBytes runtime(bytes, 0);
  const Walked plain = walk(runtime, framing);
  const Walked known = co2dta::recfile::withFraming(framing, [&](auto fixed) {
    HeldBytes held(bytes, 0);
    return walk(held, fixed);
  });
  EXPECT_EQ(plain.pieces, known.pieces);
  EXPECT_EQ(plain.stop, known.stop);
  EXPECT_EQ(plain.missing, known.missing);
  return plain;
}

// One record of sub-records of the lengths, written by the project's writer.
Bytes recordOf(const Framing& framing, const std::vector<std::uint64_t>& lengths) {
  co2dta::recfile::MemorySink sink;
  co2dta::recfile::RecordWriter writer(sink, framing);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    EXPECT_TRUE(writer.beginSubrecord(lengths[s], s == 0, s + 1 == lengths.size()));
    EXPECT_TRUE(writer.writePayload(Bytes(lengths[s], std::byte{0x5a})));
    EXPECT_TRUE(writer.endSubrecord());
  }
  return sink.bytes();
}

std::vector<Framing> wordedFramings() {
  std::vector<Framing> framings;
  for (const Framing& framing : ALL_FRAMINGS) {
    if (!framing.raw()) framings.push_back(framing);
  }
  return framings;
}

// Sub-record layouts a record takes in a framing: one whole, several (an empty
// one among them where the convention can say that another follows it).
std::vector<std::vector<std::uint64_t>> layoutsFor(const Framing& framing) {
  if (!framing.splitsRecords()) return {{12}, {0}};
  std::vector<std::vector<std::uint64_t>> layouts = {{12}, {8, 4, 20}, {3, 5}};
  if (co2dta::recfile::statesEmptyContinued(framing)) layouts.push_back({4, 0, 8});
  return layouts;
}

TEST(SubrecordWalk, WalksEveryWrittenRecordSubrecordBySubrecord) {
  for (const Framing& framing : wordedFramings()) {
    for (const std::vector<std::uint64_t>& lengths : layoutsFor(framing)) {
      SCOPED_TRACE(co2dta::recfile::framingName(framing) + ", " + std::to_string(lengths.size()) + " sub-records");
      const Bytes bytes = recordOf(framing, lengths);
      std::vector<Walked::Piece> expected;
      std::int64_t offset = 0;
      std::int64_t payload = 0;
      for (std::size_t s = 0; s < lengths.size(); ++s) {
        expected.push_back({offset, lengths[s], s + 1 < lengths.size(), s == 0, true});
        offset += 2 * framing.wordBytes + static_cast<std::int64_t>(lengths[s]);
        payload += static_cast<std::int64_t>(lengths[s]);
      }
      const Walked held = walkHeld(bytes, framing);
      EXPECT_EQ(held.pieces, expected);
      EXPECT_TRUE(held.whole);
      EXPECT_EQ(held.payloadBytes, payload);
      EXPECT_EQ(held.subrecords, static_cast<std::int64_t>(lengths.size()));

      // The same bytes through the framed reader's buffer, walked again after its map.
      testsupport::ScratchDir dir;
      testsupport::writeFile(dir / "one.dat", bytes);
      const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen((dir / "one.dat").c_str(), "rb"),
                                                                 &std::fclose);
      ASSERT_NE(file, nullptr);
      co2dta::recfile::FramedReader reader(file.get(), static_cast<std::int64_t>(bytes.size()), framing);
      co2dta::recfile::RecordSummary record;
      ASSERT_TRUE(reader.next(record));
      auto again = reader.walkRecord();
      std::vector<Walked::Piece> read;
      while (again.next()) {
        const Subrecord& s = again.subrecord();
        read.push_back({s.offset, s.length, s.continued, s.first, s.trailingWordAgrees()});
      }
      EXPECT_EQ(read, expected);
      EXPECT_FALSE(reader.next(record));
    }
  }
}

// Every cut of a record of three sub-records stops in the sub-record the cut
// falls in, at the part it falls in, short by the bytes that sub-record lacks.
TEST(SubrecordWalk, EveryCutStopsWhereTheLayoutPlacesIt) {
  for (const Framing& framing : wordedFramings()) {
    const std::vector<std::uint64_t> lengths =
        framing.splitsRecords() ? std::vector<std::uint64_t>{8, 4, 12} : std::vector<std::uint64_t>{24};
    SCOPED_TRACE(co2dta::recfile::framingName(framing));
    const Bytes bytes = recordOf(framing, lengths);
    const std::int64_t word = framing.wordBytes;
    for (std::int64_t cut = 0; cut < static_cast<std::int64_t>(bytes.size()); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      std::int64_t begin = 0;
      std::size_t s = 0;
      while (begin + 2 * word + static_cast<std::int64_t>(lengths[s]) <= cut) {
        begin += 2 * word + static_cast<std::int64_t>(lengths[s]);
        ++s;
      }
      const auto length = static_cast<std::int64_t>(lengths[s]);
      const std::int64_t into = cut - begin;
      const CutPlace place = into < word            ? CutPlace::LEADING_WORD
                             : into < word + length ? CutPlace::PAYLOAD
                                                    : CutPlace::TRAILING_WORD;
      const std::int64_t missing = place == CutPlace::LEADING_WORD ? 2 * word - into : 2 * word + length - into;

      const Walked walked = walkHeld(std::span(bytes).first(static_cast<std::size_t>(cut)), framing);
      EXPECT_EQ(walked.pieces.size(), s);
      EXPECT_EQ(walked.stop, WalkStop::CUT);
      EXPECT_EQ(walked.place, place);
      EXPECT_EQ(walked.missing, missing);
      EXPECT_EQ(walked.subrecords, static_cast<std::int64_t>(s) + 1);
      EXPECT_FALSE(walked.whole);
    }
  }
}

TEST(SubrecordWalk, ADisagreeingTrailingWordIsToldAndTheWalkGoesOn) {
  const Framing framing = co2dta::recfile::SWAPPED_FRAMING;
  Bytes bytes = recordOf(framing, {8, 4});
  // The first sub-record's trailing word, after its leading word and payload.
  bytes[4 + 8 + 3] ^= std::byte{1};
  const Walked walked = walkHeld(bytes, framing);
  ASSERT_EQ(walked.pieces.size(), 2U);
  EXPECT_FALSE(walked.pieces[0].agrees);
  EXPECT_TRUE(walked.pieces[1].agrees);
  EXPECT_TRUE(walked.whole);
}

TEST(WithFraming, GivesEachListedFramingFixedAndAnyOtherAsItIs) {
  for (const Framing& framing : ALL_FRAMINGS) {
    const auto [fixed, same] = co2dta::recfile::withFraming(framing, [&](auto known) {
      return std::pair{!std::is_same_v<decltype(known), Framing>, Framing(known) == framing};
    });
    EXPECT_TRUE(fixed) << co2dta::recfile::framingName(framing);
    EXPECT_TRUE(same) << co2dta::recfile::framingName(framing);
  }
  const Framing unlisted{co2dta::recfile::ByteOrder::LITTLE, 0, co2dta::recfile::LongRecords::CONTINUATION_BIT};
  const bool asItIs = co2dta::recfile::withFraming(
      unlisted, [&](auto known) { return std::is_same_v<decltype(known), Framing> && Framing(known) == unlisted; });
  EXPECT_TRUE(asItIs);
}

}  // namespace
