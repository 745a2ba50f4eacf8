// co2dat convert: a record file rewritten in another framing. Values are
// moved bit for bit: between byte orders the four bytes of every 32-bit value
// are reversed, and nothing else changes. Records keep their sub-records where
// the target framing has sub-records, and all the records and surplus values
// are kept unless only the tables are asked for. The output is made as every
// command's is (OutputFile) and read back and compared with the input value by
// value before it replaces OUT or goes to standard output; one that does not
// read back alike never does.
#include "tools/commands/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/record_writer.h"
#include "co2dta/tables/layout.h"
#include "convert/block_convert.h"
#include "convert/record_copy.h"
#include "convert/sparse_sink.h"
#include "findings/framing_resolution.h"
#include "findings/framing_walks.h"
#include "findings/wide_values.h"
#include "recfile/input_file.h"
#include "tools/commands/commands.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"
#include "tools/shared/progress.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::recfile::Framing;
using co2dta::recfile::RecordSummary;

using co2dta::findings::disagreementText;
using co2dta::findings::SparseSink;

// Why a file of other records cannot be written as raw values.
constexpr std::string_view RAW_RECORDS_ONLY =
    "; raw values keep no records, so only the 26 records of the tables, each holding exactly the values the "
    "utility takes, can be written as raw values";

using co2dta::Failure;
using co2dta::Result;

// A conversion that cannot go on: what stopped it, as the line after the command's name says it.
Failure stopped(std::string message) { return Failure::refusal(EINVAL, {}, std::move(message)); }

// The framing's name, as the command line gives it.
std::string framingText(const Framing& framing) { return co2dta::recfile::framingName(framing); }

// The framing co2dta::findings::resolveFraming took, saying on err what decided when the values did, or why
// none can be named.
Result<Framing> framingTaken(const co2dta::findings::FramingResult& resolved, const std::filesystem::path& input,
                             std::ostream& err) {
  if (!resolved) {
    return Result<Framing>(resolved.failure());
  }
  const co2dta::findings::FramingDecision& decision = resolved.value();
  if (decision.ground == co2dta::findings::FramingDecision::PLAUSIBLE_VALUES) {
    err << "co2dat convert: " << shownName(input.native()) << " taken as " << framingText(decision.framing)
        << " by its values: " << decision.evidenceText() << '\n';
  }
  return Result<Framing>(decision.framing);
}

// The framing the file is in, as co2dta::findings::resolveFraming takes it, or why none can be named.
Result<Framing> detectedFraming(const std::filesystem::path& input, std::ostream& err) {
  return framingTaken(co2dta::findings::resolveFraming(input, "--from"), input, err);
}

// Why a file cannot be opened, as the commands say it.
Failure cannotOpen(const std::string& path, int error) {
  return Failure::platform(error, path, "cannot open " + shownName(path));
}

// Why a step of reading a file whose records were already mapped failed.
std::string stepText(int error, const std::string& file) {
  if (error != 0) {
    return "reading " + shownName(file) + " failed: " + std::strerror(error);
  }
  return shownName(file) + " changed while it was read";
}

// What stopped the record-by-record copy, as the failure of the conversion.
Failure copyFailure(const co2dta::findings::CopyProblem& problem, const std::string& input, const Framing& from,
                    const Framing& to) {
  using co2dta::findings::CopyProblem;
  const RecordSummary& record = problem.record;
  const std::string inputName = shownName(input);
  const std::string name = "record " + std::to_string(record.ordinal);
  switch (problem.kind) {
    case CopyProblem::CANNOT_READ_AS:
      return stopped(inputName + " cannot be read as " + framingText(from) + ": " + describeEnd(problem.map));
    case CopyProblem::DISAGREEING_WORDS:
      return stopped(inputName + " cannot be read as " + framingText(from) + ": " + disagreementText(record, from));
    case CopyProblem::NOT_WHOLE_VALUES:
      return stopped(name + " of " + inputName + " holds " + plural(record.payloadBytes, "byte") +
                     ", not a whole number of 32-bit values, so its values cannot be byte-swapped");
    case CopyProblem::TOO_MANY_FOR_RAW:
      return stopped(inputName + " holds more than " + std::to_string(co2dta::CO2_RECORDS) + " records" +
                     std::string(RAW_RECORDS_ONLY));
    case CopyProblem::NOT_THE_TABLES:
      return stopped(name + " of " + inputName + " holds " + plural(record.payloadBytes, "byte") +
                     ", not the values the utility takes" + std::string(RAW_RECORDS_ONLY));
    case CopyProblem::TOO_FEW_FOR_RAW:
      return stopped(inputName + " holds " + plural(problem.records, "record") + std::string(RAW_RECORDS_ONLY));
    case CopyProblem::TOO_LONG:
      return stopped(name + " of " + inputName + " holds " + plural(record.payloadBytes, "byte") + ", more than " +
                     framingText(to) + " length words state");
    case CopyProblem::CANNOT_WRITE:
      return stopped(name + " of " + inputName + " cannot be written as " + framingText(to) + ": " + problem.detail);
    case CopyProblem::READ_FAILED:
    case CopyProblem::CHANGED:
      return stopped(stepText(problem.kind == CopyProblem::READ_FAILED ? problem.error : 0, input));
    case CopyProblem::CANNOT_OPEN:
      return cannotOpen(input, problem.error);
    case CopyProblem::NONE:
      break;
  }
  return stopped(inputName + " cannot be converted");
}

// What a copy of every record counted; nothing when the output failed, whose stream keeps the error.
using CopyOutcome = Result<std::optional<co2dta::findings::CopyTally>>;

// Copies every record, a block at a time where the blocks can take the file,
// else (starting again from the first record) record by record.
CopyOutcome copyRecords(const std::string& input, const Framing& from, const Framing& to, std::int64_t size,
                        std::ostream& out, Progress& progress) {
  const co2dta::findings::ProgressCall told = [&](std::int64_t at) { progress.update(at); };
  if (co2dta::findings::copiesInBlocks(from, to)) {
    SparseSink sink(out);
    const co2dta::Result<co2dta::findings::BlockCopy> copied =
        co2dta::findings::copyInBlocks(input, from, to, sink, told);
    if (!copied) {
      return CopyOutcome(std::nullopt);
    }
    const co2dta::findings::BlockCopy& copy = copied.value();
    if (copy.whole) {
      sink.finish();
      progress.update(size);
      return CopyOutcome(co2dta::findings::CopyTally{copy.records, copy.payloadBytes, 0, 0});
    }
  }
  // Back to the start, as the output's stream moves only from where it stands.
  out.seekp(-static_cast<std::streamoff>(out.tellp()), std::ios_base::cur);
  SparseSink sink(out);
  co2dta::recfile::RecordWriter writer(sink, to);
  const co2dta::Result<co2dta::findings::CopyResult> copied =
      co2dta::findings::copyRecordByRecord(input, from, writer, told);
  if (!copied) {
    return CopyOutcome(std::nullopt);
  }
  const co2dta::findings::CopyResult& copy = copied.value();
  if (copy.problem.kind != co2dta::findings::CopyProblem::NONE) {
    return CopyOutcome(copyFailure(copy.problem, input, from, to));
  }
  sink.finish();
  return CopyOutcome(copy.tally);
}

// Copies every record in the framing the file is found in, found in the same
// pass as the copy: every framing walks the blocks copied, and the copy is
// kept only when the framing resolved once they reach the end is the one it
// was made in; otherwise it is made again in that framing. What decided, when
// the values did, is left in taken for after the progress.
CopyOutcome copyDetected(const std::string& input, const Framing& to, std::int64_t size, OutputFile& output,
                         Progress& progress, std::optional<Framing>& found, std::ostream& taken) {
  const co2dta::findings::ProgressCall told = [&](std::int64_t at) { progress.update(at); };
  SparseSink sink(output.out());
  co2dta::Result<co2dta::findings::DetectingCopy> detecting =
      co2dta::findings::copyDetectingFraming(input, to, sink, told, "--from");
  if (!detecting) {
    return CopyOutcome(std::nullopt);
  }
  co2dta::findings::DetectingCopy& pass = detecting.value();
  const Result<Framing> framing =
      pass.resolved ? framingTaken(*pass.resolved, input, taken) : detectedFraming(input, taken);
  if (!framing) {
    return CopyOutcome(framing.failure());
  }
  found = framing.value();
  const Framing from = *found;
  if (pass.copy.whole && pass.framing == from) {
    sink.finish();
    progress.update(size);
    return CopyOutcome(co2dta::findings::CopyTally{pass.copy.records, pass.copy.payloadBytes, 0, 0});
  }
  if (!output.restart()) {
    return CopyOutcome(std::nullopt);
  }
  return copyRecords(input, from, to, size, output.out(), progress);
}

// Reads the output back in its framing and compares each of its records with
// the input's, value by value; empty when they are alike, else the first difference.
Result<std::string> compareRecords(const std::string& input, const Framing& from, const std::string& output,
                                   const Framing& to, Progress& progress) {
  using co2dta::findings::ReadBackDifference;
  const co2dta::findings::ProgressCall told = [&](std::int64_t at) { progress.update(at); };
  if (co2dta::findings::readsBackInBlocks(input, from, output, to, told)) {
    return Result<std::string>(std::string());
  }
  const ReadBackDifference difference = co2dta::findings::compareRecordByRecord(input, from, output, to, told);
  const std::string record = "record " + std::to_string(difference.record);
  const auto found = [](std::string text) { return Result<std::string>(std::move(text)); };
  switch (difference.kind) {
    case ReadBackDifference::NONE:
      return found({});
    case ReadBackDifference::RECORD_COUNT:
      return found(shownName(output) + " holds " + plural(difference.outputRecords, "whole record") + " where " +
                   shownName(input) + " holds " + std::to_string(difference.inputRecords));
    case ReadBackDifference::NOT_FRAMED:
      return found(record + " of " + shownName(output) + " is not framed as it should be");
    case ReadBackDifference::VALUE:
      return found("value " + std::to_string(difference.value) + " of " + record + " differs");
    case ReadBackDifference::INPUT_STEP:
      return found(stepText(difference.error, input));
    case ReadBackDifference::OUTPUT_STEP:
      return found(stepText(difference.error, output));
    case ReadBackDifference::MORE_AFTER:
      return found(shownName(output) + " has more after its last record: " + describeEnd(difference.outputMap));
    case ReadBackDifference::CANNOT_OPEN_INPUT:
      return Result<std::string>(cannotOpen(input, difference.error));
    case ReadBackDifference::CANNOT_OPEN_OUTPUT:
      return Result<std::string>(cannotOpen(output, difference.error));
  }
  return found({});
}

// Whether every value of the two table sets has the same bits.
bool sameBits(const co2dta::Co2TableSet& a, const co2dta::Co2TableSet& b) {
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    const std::span<const float> x = co2dta::tableValues(a, table);
    const std::span<const float> y = co2dta::tableValues(b, table);
    if (std::memcmp(x.data(), y.data(), x.size_bytes()) != 0) {
      return false;
    }
  }
  return true;
}

// Whether two loads end alike: the same tables bit for bit, or the same failure.
bool loadsAlike(const co2dta::LoadResult& a, const co2dta::LoadResult& b) {
  if (static_cast<bool>(a) != static_cast<bool>(b)) {
    return false;
  }
  if (a) {
    return sameBits(a.tables(), b.tables());
  }
  const co2dta::LoadFailure& x = a.failure();
  const co2dta::LoadFailure& y = b.failure();
  return x.code == y.code && x.statement == y.statement && x.record == y.record && x.line == y.line;
}

// The payload as values, and what became of them.
std::string valuesText(std::int64_t payloadBytes, bool swapped) {
  const auto valueBytes = static_cast<std::int64_t>(co2dta::recfile::VALUE_BYTES);
  std::string text = plural(payloadBytes / valueBytes, "value");
  if (payloadBytes % valueBytes != 0) {
    text += " and " + plural(payloadBytes % valueBytes, "byte");
  }
  return text + (swapped ? ", each byte-swapped" : ", unchanged");
}

// What the tables leave out of the input: records after the 26th, surplus values, a damaged rest.
std::string leftOutText(const std::filesystem::path& input, const Framing& from) {
  std::int64_t surplus = 0;
  const co2dta::Result<co2dta::recfile::RecordMap> map = co2dta::recfile::mapRecordFile(
      input,
      [&](const RecordSummary& record) {
        if (record.ordinal <= co2dta::CO2_RECORDS) {
          surplus += record.payloadBytes - co2dta::CO2_RECORD_BYTES[static_cast<std::size_t>(record.ordinal - 1)];
        }
      },
      from, co2dta::CO2_RECORD_BYTES);
  std::vector<std::string> parts;
  if (map && map.value().records > co2dta::CO2_RECORDS) {
    parts.push_back(plural(map.value().records - co2dta::CO2_RECORDS, "later record"));
  }
  if (surplus > 0) {
    const auto valueBytes = static_cast<std::int64_t>(co2dta::recfile::VALUE_BYTES);
    parts.push_back(surplus % valueBytes == 0 ? plural(surplus / valueBytes, "surplus value")
                                              : plural(surplus, "surplus byte"));
  }
  if (map && map.value().end.kind != co2dta::recfile::MapEnd::NOTHING) {
    parts.push_back("what follows record " + std::to_string(map.value().records));
  }
  if (parts.empty()) {
    return {};
  }
  std::string text = "; left out: ";
  for (std::size_t p = 0; p < parts.size(); ++p) {
    text += (p == 0 ? "" : p + 1 == parts.size() ? " and " : ", ") + parts[p];
  }
  return text;
}

// The output as messages name it.
std::string outputName(const ConvertOptions& options) {
  return options.output == "-" ? "standard output" : shownName(options.output);
}

// What a conversion did, in words; nothing when writing failed, which the output has said.
using Converted = Result<std::optional<std::string>>;

// The tables alone: loaded from the input in its framing, written in the
// other, loaded back.
Converted convertTables(const ConvertOptions& options, const Framing& from, const Framing& to, OutputFile& output) {
  const co2dta::LoadResult in = co2dta::load(options.input, from);
  if (!in) {
    const co2dta::LoadFailure& failure = in.failure();
    return Converted(stopped(shownName(options.input) + " does not load as " + framingText(from) + ": " +
                             failure.headline() +
                             (failure.record > 0 ? " (record " + std::to_string(failure.record) + ")" : "")));
  }
  if (const Result<co2dta::Done> written = co2dta::writeRecords(in.tables(), output.sink(), to); !written) {
    return Converted(stopped(shownName(options.input) + " cannot be written as " + framingText(to) + ": " +
                             written.failure().message));
  }
  if (output.flush() != status::OK) {
    return Converted(std::nullopt);
  }
  // Read back before it replaces anything: a copy that is not alike never takes the place of OUT.
  const co2dta::LoadResult back = co2dta::load(*output.writtenPath(), to);
  if (!back || !sameBits(in.tables(), back.tables())) {
    return Converted(stopped(outputName(options) + " would not load back with the same tables; not written"));
  }
  return Converted("the " + std::to_string(co2dta::CO2_RECORDS) + " records of the tables, " +
                   valuesText(co2dta::CO2_VALUES * static_cast<std::int64_t>(co2dta::recfile::VALUE_BYTES),
                              from.byteOrder != to.byteOrder) +
                   leftOutText(options.input, from));
}

// Every record: copied record by record, then compared value by value.
// Nothing when writing failed, which the output has said.
// With detect, the framing the records are in is found in the same pass and left in from.
Converted convertRecords(const ConvertOptions& options, Framing& from, bool detect, const Framing& to,
                         std::int64_t size, OutputFile& output, std::ostream& err) {
  std::optional<Framing> found;
  std::ostringstream taken;
  CopyOutcome copied = [&] {
    Progress progress(err, "converting " + shownName(options.input), size, options.progress);
    return detect ? copyDetected(options.input, to, size, output, progress, found, taken)
                  : copyRecords(options.input, from, to, size, output.out(), progress);
  }();
  if (!copied) {
    return Converted(std::move(copied.failure()));
  }
  // When the output failed, flush names the error, once the framing is found
  // as it would have been before anything was written.
  err << taken.str();
  if (detect) {
    if (!found) {
      const Result<Framing> framing = detectedFraming(options.input, err);
      if (!framing) {
        return Converted(framing.failure());
      }
      found = framing.value();
    }
    from = *found;
  }
  if (output.flush() != status::OK) {
    return Converted(std::nullopt);
  }
  const co2dta::findings::CopyTally tally = copied.value().value_or(co2dta::findings::CopyTally{});
  // Read back before it replaces anything: a copy that is not alike never takes the place of OUT.
  const std::string written = output.writtenPath()->string();
  Result<std::string> compared = [&] {
    Progress progress(err, "comparing " + outputName(options), size, options.progress);
    return compareRecords(options.input, from, written, to, progress);
  }();
  if (!compared) {
    return Converted(std::move(compared.failure()));
  }
  std::string difference = std::move(compared.value());
  if (difference.empty() && to == co2dta::recfile::NATIVE_FRAMING &&
      !loadsAlike(co2dta::load(options.input, from), co2dta::load(written))) {
    difference =
        "le_escreve_co2 does not load it as it loads " + shownName(options.input) + " read as " + framingText(from);
  }
  if (!difference.empty()) {
    return Converted(stopped(outputName(options) + " would not read back alike (" + difference + "); not written"));
  }
  std::string text =
      plural(tally.records, "record") + ", " + valuesText(tally.payloadBytes, from.byteOrder != to.byteOrder);
  if (tally.joinedRecords > 0) {
    text += "; the sub-records of " + plural(tally.joinedRecords, "record") + " joined";
  }
  if (tally.splitSubrecords > 0) {
    text += "; " + plural(tally.splitSubrecords, "sub-record") + " split";
  }
  return Converted(std::move(text));
}

// Every record's 64-bit values rounded to the nearest 32-bit float, written
// in the other framing, then read back and compared with the input narrowed
// again. Nothing when writing failed, which the output has said.
Converted convertNarrowed(const ConvertOptions& options, const Framing& from, const Framing& to, OutputFile& output) {
  using co2dta::findings::Narrowing;
  co2dta::recfile::RecordWriter writer(output.sink(), to);
  std::int64_t records = 0;
  std::optional<Failure> refused;
  const Result<Narrowing> narrowing = co2dta::findings::narrowRecords(
      options.input, from, options.allowOverflow, [&](const RecordSummary& record, std::span<const float> values) {
        const std::string name = "record " + std::to_string(record.ordinal) + " of " + shownName(options.input);
        if (to.raw() && (record.ordinal > co2dta::CO2_RECORDS ||
                         static_cast<std::int64_t>(values.size_bytes()) !=
                             co2dta::CO2_RECORD_BYTES[static_cast<std::size_t>(record.ordinal - 1)])) {
          refused = stopped(name + " narrowed is not the values the utility takes" + std::string(RAW_RECORDS_ONLY));
          return false;
        }
        if (const Result<co2dta::Done> written = writer.writeValues(values); !written) {
          refused = stopped(name + " cannot be written as " + framingText(to) + ": " + written.failure().message);
          return false;
        }
        ++records;
        return true;
      });
  if (refused) {
    return Converted(std::move(*refused));
  }
  if (!narrowing) {
    return Converted(narrowing.failure());
  }
  const Narrowing& narrowed = narrowing.value();
  const std::string name = "record " + std::to_string(narrowed.record.ordinal) + " of " + shownName(options.input);
  switch (narrowed.problem) {
    case Narrowing::NONE:
    case Narrowing::STOPPED:
      break;
    case Narrowing::CANNOT_READ_AS:
      return Converted(stopped(shownName(options.input) + " cannot be read as " + framingText(from) + ": " +
                               (narrowed.map.end.kind != co2dta::recfile::MapEnd::NOTHING
                                    ? describeEnd(narrowed.map)
                                    : disagreementText(narrowed.record, from))));
    case Narrowing::NOT_DOUBLES:
      return Converted(stopped(name + " holds " + plural(narrowed.record.payloadBytes, "byte") +
                               ", not a whole number of 64-bit values, so it cannot be narrowed"));
    case Narrowing::OUT_OF_RANGE: {
      char value[32];
      (void)std::snprintf(value, sizeof value, "%.17g", narrowed.wideValue);
      return Converted(
          stopped("value " + std::to_string(narrowed.value) + " of " + name + " is " + value +
                  ", beyond the range of 32-bit floats; --allow-overflow writes such values as infinities"));
    }
    case Narrowing::CHANGED:
      return Converted(stopped(stepText(0, options.input)));
  }
  if (to.raw() && records != co2dta::CO2_RECORDS) {
    return Converted(
        stopped(shownName(options.input) + " holds " + plural(records, "record") + std::string(RAW_RECORDS_ONLY)));
  }
  if (output.flush() != status::OK) {
    return Converted(std::nullopt);
  }
  // Read back before it replaces anything: a copy that is not alike never takes the place of OUT.
  const co2dta::Result<std::int64_t> difference =
      co2dta::findings::narrowedDifference(options.input, from, options.allowOverflow, *output.writtenPath(), to);
  if (!difference) {
    return Converted(difference.failure());
  }
  if (const std::int64_t differing = difference.value(); differing != 0) {
    return Converted(stopped(outputName(options) + " would not read back alike (" +
                             (differing > 0 ? "record " + std::to_string(differing) + " differs"
                                            : std::string("it has more after its last record")) +
                             "); not written"));
  }
  std::string text = plural(narrowed.records, "record") + ", " + plural(narrowed.values, "64-bit value") +
                     " narrowed to 32 bits, " + std::to_string(narrowed.changed) + " of them changed by rounding";
  if (narrowed.overflowed > 0) {
    text += ", " + std::to_string(narrowed.overflowed) + " beyond the range of 32-bit floats made infinities";
  }
  return Converted(std::move(text));
}

}  // namespace

int convertFile(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  const std::optional<Framing> to = co2dta::recfile::framingNamed(options.to);
  const bool autoFrom = options.from == co2dta::recfile::AUTO_FRAMING_NAME;
  const std::optional<Framing> named = co2dta::recfile::framingNamed(options.from);
  if (!to || (!autoFrom && !named)) {
    err << "co2dat convert: unknown framing " << shown(to ? options.from : options.to) << '\n';
    return status::TROUBLE;
  }
  const co2dta::recfile::InputFile input(options.input);
  const auto cannotOpen = [&] {
    err << "co2dat convert: cannot open " << shownName(options.input) << ": " << std::strerror(input.error()) << '\n';
    return status::TROUBLE;
  };
  if (!input.looked()) {
    return cannotOpen();
  }
  if (input.status() == co2dta::recfile::InputFile::NOT_REGULAR) {
    err << "co2dat convert: " << shownName(options.input) << " is not a regular file\n";
    return status::TROUBLE;
  }
  // The tables are compared through the loader, which trims a blank that ends a name.
  const bool loaded = options.tablesOnly || *to == co2dta::recfile::NATIVE_FRAMING;
  for (const std::string& name : {options.input, options.output}) {
    if (loaded && !co2dta::loaderField(name)) {
      err << "co2dat convert: " << shownName(name) << " ends in a blank, which the utility trims from a file name\n";
      return status::TROUBLE;
    }
  }
  if (input.status() == co2dta::recfile::InputFile::CANNOT_OPEN) {
    return cannotOpen();
  }
  const std::int64_t size = input.info().st_size;
  // It fits every framing, as no records at all, and holds no table.
  if (size == 0) {
    err << "co2dat convert: " << shownName(options.input)
        << " is empty: it holds no record in any framing, so there is nothing to convert; " << outputName(options)
        << " not written\n";
    return status::NO;
  }
  CommandRun run{out, err, std::cin};
  const std::unique_ptr<OutputFile> output =
      OutputFile::open("convert", {options.output, options.force}, {{options.input, "the file being converted"}}, run,
                       OutputKind::READ_BACK);
  if (output == nullptr) {
    return status::TROUBLE;
  }
  // Every record is copied in the pass that finds the framing; the other conversions find it first.
  const bool detect = autoFrom && !options.narrow && !options.tablesOnly;
  const Result<Framing> first = !autoFrom ? Result<Framing>(*named)
                                : detect  ? Result<Framing>(co2dta::recfile::NATIVE_FRAMING)
                                          : detectedFraming(options.input, err);
  if (!first) {
    err << "co2dat convert: " << first.failure().message << '\n';
    return status::NO;
  }
  Framing from = first.value();
  const Converted what = options.narrow       ? convertNarrowed(options, from, *to, *output)
                         : options.tablesOnly ? convertTables(options, from, *to, *output)
                                              : convertRecords(options, from, detect, *to, size, *output, err);
  if (!what) {
    err << "co2dat convert: " << what.failure().message << '\n';
    return status::NO;
  }
  if (!what.value()) {
    return status::TROUBLE;
  }
  if (const int committed = output->commit(); committed != status::OK) {
    return committed;
  }
  // The file itself may be on standard output; what was done goes beside it.
  (options.output == "-" ? err : out) << "converted " << shownName(options.input) << " (" << framingText(from)
                                      << ") to " << outputName(options) << " (" << framingText(*to)
                                      << "): " << *what.value() << "; read back alike\n";
  return status::OK;
}

void buildConvertCommand(CLI::App& subcommand, CommandRun& run) {
  auto options = std::make_shared<ConvertOptions>();
  auto output = std::make_shared<OutputOptions>();
  CLI::App* command = &subcommand;
  command->add_option("IN", options->input, "The file to convert")->required();
  addOutputOptions(*command, *output, "The file to make");
  addFramingOption(*command, "--from", options->from, "The framing IN is in, or auto to find it from the whole file",
                   true);
  addFramingOption(*command, "--to", options->to, "The framing to write", false);
  CLI::Option* tablesOnly = command->add_flag("--tables-only", options->tablesOnly,
                                              "Write only the values the utility takes from the first 26 records");
  CLI::Option* narrow =
      command
          ->add_flag("--narrow", options->narrow,
                     "IN holds 64-bit floats: write each rounded to the nearest 32-bit float, and say how many "
                     "changed; a value beyond their range is refused")
          ->excludes(tablesOnly);
  command
      ->add_flag("--allow-overflow", options->allowOverflow,
                 "With --narrow, write a value beyond the range of 32-bit floats as an infinity of its sign")
      ->needs(narrow);
  command->footer(
      helpFooter("co2dat convert big-endian.dat -o co2.dat --from swapped\n"
                 "  co2dat convert doubles.dat -o co2.dat --narrow",
                 "0 converted and read back alike, 1 IN is empty or cannot be read in its framing, or\n"
                 "the output would not read back alike (OUT is then left as it was), 2 bad usage, IN cannot\n"
                 "be opened, or OUT is refused or cannot be written (EFBIG, ENOSPC)"));
  command->callback([options, output, &run] {
    ConvertOptions given = *options;
    given.output = output->target;
    given.force = output->force;
    given.progress = ::isatty(STDERR_FILENO) != 0;
    run.status = convertFile(given, run.out, run.err);
  });
}

}  // namespace co2tool
