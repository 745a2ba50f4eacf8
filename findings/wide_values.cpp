/*
 * Recognises files whose table records hold 64-bit floats where 32-bit ones are expected, and
 * converts them. lookForWideValues reads the table records at twice their length and, when the
 * values are plausible as doubles, words an explanation and a command. narrowRecords converts
 * record by record and hands each result to a visitor. narrowedDifference repeats that conversion
 * and compares it with a written file as it goes. They share one FramedReader sequence: next finds
 * a record, then readPayload takes its bytes.
 */
#include "findings/wide_values.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "co2dta/recfile/format.h"
#include "co2dta/tables/layout.h"
#include "findings/words.h"
#include "recfile/framed_reader.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

// The record's payload whole, read across its sub-records.
recfile::StepOutcome readPayload(recfile::FramedReader& reader, std::vector<std::byte>& payload) {
  // The caller sizes the payload to the record beforehand, and that size decides when to stop. A
  // payload of 100 bytes in sub-records of 60 and 40 takes two reads; after a head the loop tests
  // payloadLeft again, so an empty sub-record is passed over.
  reader.openPayload();
  std::size_t at = 0;
  while (at < payload.size()) {
    if (reader.payloadLeft() == 0) {
      recfile::SubrecordHead head;
      if (const recfile::StepOutcome step = reader.nextSubrecord(head); !step.ok()) {
        return step;
      }
      continue;
    }
    const std::size_t part = std::min<std::size_t>(payload.size() - at, reader.payloadLeft());
    if (const recfile::StepOutcome step = reader.readPayload(std::span(payload).subspan(at, part)); !step.ok()) {
      return step;
    }
    at += part;
  }
  return {};
}

// A swap is needed when exactly one of file and host is big-endian; two of the same order cancel
// out.
bool swapsBytes(recfile::ByteOrder order) {
  return (order == recfile::ByteOrder::BIG) != (std::endian::native == std::endian::big);
}

// The payload as 64-bit floats of the byte order.
void doublesOf(std::span<const std::byte> payload, recfile::ByteOrder order, std::vector<double>& values) {
  values.resize(payload.size() / sizeof(double));
  for (std::size_t v = 0; v < values.size(); ++v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, payload.data() + v * sizeof bits, sizeof bits);
    // The bytes are swapped as an integer and become a double only afterwards, so no half-swapped
    // pattern is handled as a floating value. memcpy above spares the payload any alignment.
    values[v] = std::bit_cast<double>(swapsBytes(order) ? __builtin_bswap64(bits) : bits);
  }
}

void addDoubles(std::span<const std::byte> payload, recfile::ByteOrder order, recfile::ValueTally& tally) {
  std::vector<double> values;
  doublesOf(payload, order, values);
  tally.add(values);
}

// The payload as 32-bit floats of the byte order.
void floatsOf(std::span<const std::byte> payload, recfile::ByteOrder order, std::vector<float>& values) {
  values.resize(payload.size() / sizeof(float));
  for (std::size_t v = 0; v < values.size(); ++v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, payload.data() + v * sizeof bits, sizeof bits);
    values[v] = std::bit_cast<float>(swapsBytes(order) ? __builtin_bswap32(bits) : bits);
  }
}

// The doubled lengths of the tables' records, which a raw file of 64-bit values holds.
std::array<std::int64_t, CO2_RECORDS> doubledRecordBytes() {
  std::array<std::int64_t, CO2_RECORDS> doubled{};
  for (std::size_t r = 0; r < doubled.size(); ++r) {
    doubled[r] = 2 * CO2_RECORD_BYTES[r];
  }
  return doubled;
}

// data/co2.dat gives data/co2-32bit.dat, in the same directory. A name such as .dat has no
// extension and gives .dat-32bit.
std::string narrowedName(const std::filesystem::path& path) {
  const std::filesystem::path stem = path.stem().string().empty() ? path.filename() : path.stem();
  return (path.parent_path() / (stem.string() + "-32bit" + path.extension().string())).string();
}

}  // namespace

WideValues lookForWideValues(const std::filesystem::path& path, const recfile::Framing& framing) {
  recfile::InputFile input(path);
  return lookForWideValues(path, input, framing);
}

WideValues lookForWideValues(const std::filesystem::path& path, recfile::InputFile& input,
                             const recfile::Framing& framing) {
  WideValues found;
  std::FILE* stream = input.status() == recfile::InputFile::OPEN ? input.stream() : nullptr;
  // The caller may have read from this stream already, so it is set back to the start.
  if (stream == nullptr || ::fseeko(stream, 0, SEEK_SET) != 0) {
    return found;
  }
  const std::array<std::int64_t, CO2_RECORDS> doubled = doubledRecordBytes();
  // A raw file holds the tables' values alone.
  if (framing.raw() && input.info().st_size != 2 * static_cast<std::int64_t>(CO2_VALUES) *
                                                   static_cast<std::int64_t>(recfile::VALUE_BYTES)) {
    // With no record lengths in a raw file, its size has to show that it holds the tables doubled.
    return found;
  }
  recfile::FramedReader reader(stream, input.info().st_size, framing, doubled);
  std::vector<std::byte> payload;
  for (std::size_t r = 0; r < CO2_RECORDS; ++r) {
    recfile::RecordSummary record;
    // The order matters: record is filled only when next succeeds. A single record of another
    // length ends the search, while anything after the last table record is not looked at.
    if (!reader.next(record) || record.payloadBytes != doubled[r] || !record.trailingWordsAgree()) {
      return found;
    }
    payload.resize(static_cast<std::size_t>(doubled[r]));
    if (!readPayload(reader, payload).ok()) {
      return found;
    }
    addDoubles(payload, framing.byteOrder, found.asDoubles);
  }
  // Decided over the values of all the records together: one implausible double is enough to give
  // no advice.
  found.wide = found.asDoubles.implausible == 0;
  if (!found.wide) {
    return found;
  }
  found.command = "co2dat convert " + shellWord(path.native()) + " -o " + shellWord(narrowedName(path)) + " --narrow" +
                  (framing == recfile::NATIVE_FRAMING ? "" : " --from " + recfile::framingName(framing));
  const bool native = framing == recfile::NATIVE_FRAMING;
  found.what = "the values look like 64-bit floats: each of the " + std::to_string(CO2_RECORDS) +
               " records of the tables holds exactly twice the bytes the utility takes, and read" +
               (native ? std::string() : " in " + recfile::framingName(framing)) + " as 64-bit floats their " +
               plural(static_cast<std::int64_t>(found.asDoubles.values), "value") + " are all ordinary numbers";
  found.text = capitalised(found.what) +
               (native ? ". The utility takes the first half of each record as its 32-bit values, which are then "
                         "halves of doubles"
                       : "") +
               ". To write the 32-bit file, each value rounded to the nearest:\n  " + found.command;
  return found;
}

// A Failure is returned only when the input cannot be opened or read. Trouble with its contents
// comes back as a Narrowing whose problem is set and whose record is the last one found, possibly
// after earlier records have been visited.
Result<Narrowing> narrowRecords(const std::filesystem::path& input, const recfile::Framing& framing, bool allowOverflow,
                                const NarrowedRecord& visit) {
  using Narrowed = Result<Narrowing>;
  Narrowing done;
  recfile::InputFile file(input);
  std::FILE* stream = file.status() == recfile::InputFile::OPEN ? file.stream() : nullptr;
  if (stream == nullptr) {
    return Narrowed(Failure::platform(file.status() == recfile::InputFile::CANNOT_OPEN ? file.error() : EINVAL, input,
                                      "cannot open " + shownName(input.native())));
  }
  const auto readFailed = [&](int error) {
    return Narrowed(Failure::platform(error, input, "reading " + shownName(input.native()) + " failed"));
  };
  const std::array<std::int64_t, CO2_RECORDS> doubled = doubledRecordBytes();
  recfile::FramedReader reader(stream, file.info().st_size, framing, doubled);
  recfile::RecordSummary record;
  std::vector<std::byte> payload;
  std::vector<double> wide;
  std::vector<float> narrow;
  while (reader.next(record)) {
    done.record = record;
    if (!record.trailingWordsAgree()) {
      done.problem = Narrowing::CANNOT_READ_AS;
      return Narrowed(done);
    }
    if (record.payloadBytes % static_cast<std::int64_t>(sizeof(double)) != 0) {
      done.problem = Narrowing::NOT_DOUBLES;
      return Narrowed(done);
    }
    payload.resize(static_cast<std::size_t>(record.payloadBytes));
    if (const recfile::StepOutcome step = readPayload(reader, payload); !step.ok()) {
      if (step.kind == recfile::StepOutcome::HOST_ERROR) {
        return readFailed(step.error);
      }
      done.problem = Narrowing::CHANGED;
      return Narrowed(done);
    }
    doublesOf(payload, framing.byteOrder, wide);
    narrow.resize(wide.size());
    for (std::size_t v = 0; v < wide.size(); ++v) {
      // The conversion rounds to the nearest, ties to even, as the default rounding mode does.
      narrow[v] = static_cast<float>(wide[v]);
      // Only a finite value that becomes infinite counts, such as 1e39 against a largest float of
      // about 3.4e38. An infinity already in the input passes through.
      const bool overflowed = std::isfinite(wide[v]) && !std::isfinite(narrow[v]);
      if (overflowed && !allowOverflow) {
        done.problem = Narrowing::OUT_OF_RANGE;
        done.value = static_cast<std::int64_t>(v) + 1;
        done.wideValue = wide[v];
        return Narrowed(done);
      }
      done.overflowed += overflowed ? 1 : 0;
      // 0.5 survives the way to float and back, 0.1 does not and counts as changed. NaNs need
      // their own test because they are unequal even to themselves.
      const bool same = static_cast<double>(narrow[v]) == wide[v] || (std::isnan(wide[v]) && std::isnan(narrow[v]));
      done.changed += same ? 0 : 1;
    }
    done.values += static_cast<std::int64_t>(wide.size());
    ++done.records;
    // The buffer behind narrow is reused for the next record, so a visitor must copy whatever it
    // wants to keep.
    if (!visit(record, narrow)) {
      done.problem = Narrowing::STOPPED;
      return Narrowed(done);
    }
  }
  done.map.size = reader.size();
  done.map.records = reader.records();
  done.map.end = reader.end();
  if (reader.end().kind == recfile::MapEnd::READ_ERROR) {
    return readFailed(reader.end().error);
  }
  // next also returns false at bytes it cannot take as a record, so only the end kind tells a
  // complete file from one that breaks off.
  if (reader.end().kind != recfile::MapEnd::NOTHING) {
    done.problem = Narrowing::CANNOT_READ_AS;
  }
  return Narrowed(done);
}

// Gives 0 when the output holds exactly the narrowed records, the ordinal of the first record that
// does not match, or -1 when the output goes on after them.
Result<std::int64_t> narrowedDifference(const std::filesystem::path& input, const recfile::Framing& from,
                                        bool allowOverflow, const std::filesystem::path& output,
                                        const recfile::Framing& to) {
  recfile::InputFile file(output);
  std::FILE* stream = file.status() == recfile::InputFile::OPEN ? file.stream() : nullptr;
  if (stream == nullptr) {
    return Result<std::int64_t>(
        Failure::platform(file.status() == recfile::InputFile::CANNOT_OPEN ? file.error() : EINVAL, output,
                          "cannot open " + shownName(output.native())));
  }
  recfile::FramedReader reader(stream, file.info().st_size, to, CO2_RECORD_BYTES);
  std::vector<std::byte> payload;
  std::vector<float> values;
  std::int64_t differing = 0;
  const Result<Narrowing> narrowed = narrowRecords(
      input, from, allowOverflow, [&](const recfile::RecordSummary& record, std::span<const float> narrow) {
        recfile::RecordSummary written;
        payload.resize(narrow.size_bytes());
        // The lengths must agree before the payload is read, since the buffer is sized for the
        // narrowed record. An output that ends early fails at next.
        if (!reader.next(written) || !written.trailingWordsAgree() ||
            written.payloadBytes != static_cast<std::int64_t>(narrow.size_bytes()) ||
            !readPayload(reader, payload).ok()) {
          differing = record.ordinal;
          return false;
        }
        floatsOf(payload, to.byteOrder, values);
        // Comparing bytes makes -0 differ from +0 and lets a NaN match its own bits, which == on
        // floats would not do.
        if (std::memcmp(values.data(), narrow.data(), narrow.size_bytes()) != 0) {
          differing = record.ordinal;
          return false;
        }
        return true;
      });
  if (!narrowed) {
    return Result<std::int64_t>(narrowed.failure());
  }
  // A narrowing that ended in a problem of its own names no differing record; 1 stands in so that
  // the result is not 0.
  if (differing != 0 || narrowed.value().problem != Narrowing::NONE) {
    return Result<std::int64_t>(differing != 0 ? differing : 1);
  }
  recfile::RecordSummary more;
  if (reader.next(more) || reader.end().kind != recfile::MapEnd::NOTHING) {
    return Result<std::int64_t>(-1);
  }
  return Result<std::int64_t>(0);
}

}  // namespace co2dta::findings
