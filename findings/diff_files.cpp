/*
 * Reads two record files, loads their tables and turns what differs into one report. diffFiles
 * checks the rules, reads A, then reads B with A as its twin, and hands both sides to
 * compareSides. Through the twin, B can take over A's record shape, and the result of that byte
 * comparison is passed on so the bytes are not read again. A file that cannot be opened or read
 * ends the run with a failure, while one that opens but does not load stays a side and becomes a
 * difference of the report.
 */
#include "findings/diff_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#include "co2dta/diag/fatal.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/tables/layout.h"
#include "findings/compare_rules.h"
#include "findings/file_difference.h"
#include "findings/framing_resolution.h"
#include "findings/table_compare.h"
#include "findings/wide_values.h"
#include "findings/words.h"

namespace co2dta::findings {
namespace {

template <typename Value>
Result<Value> failed(std::int32_t code, const std::string& file, std::string message) {
  return Result<Value>(LoadFailure(code, file, std::move(message)));
}

// The side must hold a failed load: its failure is taken without a check, which compareSides
// ensures by calling this only for sides that are not loaded.
FileDifference loadDifference(const DiffSide& side) {
  const LoadFailure& failure = side.load->failure();
  FileDifference difference{"load", side.label + " does not load: " + failure.headline(),
                            Document::Object{{"side", side.label},
                                             {"statement", failure.statement},
                                             {"record", failure.record},
                                             {"headline", diag::reportInUtf8(failure.headline())}}};
  addReportFields(difference.details, failure.report());
  // Read in another framing it may be whole: the option that reads it so.
  const std::string option = side.label == "A" ? "--framing-a" : "--framing-b";
  const FramingResult other = resolveFraming(side.file, option);
  // Set to null first, so the key is there whether or not another framing reads the file.
  difference.details["reads_whole_as"] = nullptr;
  // A suggestion needs an answer, one that rests on something other than the native framing
  // loading, and a framing other than the one that has just failed; otherwise the text would
  // advise what was already tried.
  if (other && other.value().ground != FramingDecision::NATIVE_LOADS && other.value().framing != side.framing) {
    const std::string name = recfile::framingName(other.value().framing);
    difference.description += "; " + side.label + " reads whole as " + name + ": " + option + " " + name;
    difference.details["reads_whole_as"] = name;
  }
  return difference;
}

}  // namespace

DiffShown shownOf(const DiffRequest& request) {
  // The fields are filled by position, so their order must follow DiffShown's. The caps themselves
  // are not passed on, only whether there are any.
  return {request.rules,        request.valuesOnly, request.suggest,
          request.distribution, request.statistics, !request.maxListed.empty()};
}

std::optional<std::string> nameRefusal(const std::string& file) {
  if (!loaderField(file)) {
    return shownName(file) + " ends in a blank, which the utility trims from a file name";
  }
  return std::nullopt;
}

Result<ReadSide> readSide(std::string label, const std::string& file, const std::string& shownAs,
                          const std::string& framingName, std::vector<std::string>& notes, const DiffSide* twin) {
  if (std::optional<std::string> refusal = nameRefusal(file)) {
    return failed<ReadSide>(EINVAL, file, std::move(*refusal));
  }
  std::error_code error;
  // A missing file does not count as existing here and passes on, so that the attempt to open it
  // gives the platform's reason. Links are followed: a link to a regular file passes, a directory
  // is refused.
  if (const std::filesystem::file_status kind = std::filesystem::status(file, error);
      std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind)) {
    return failed<ReadSide>(EINVAL, file, shownName(file) + " is not a regular file");
  }
  std::optional<recfile::Framing> framing;
  // With the auto name the framing stays empty, which leaves the choice to lookAndLoad; any other
  // name must be a known one.
  if (framingName != recfile::AUTO_FRAMING_NAME) {
    framing = recfile::framingNamed(framingName);
    if (!framing) {
      return failed<ReadSide>(EINVAL, file, "no framing " + shown(framingName));
    }
  }
  FileShape shape;
  const auto visit = [&shape](const recfile::RecordSummary& record) { shape.take(record); };
  // Whether the two hold the same bytes is told by reading them side by side, so no digest is made;
  // a file of the twin's bytes in its framing holds its records.
  bool sameAsTwin = false;
  const KnownMap known = [&](recfile::InputFile& input,
                             const recfile::Framing& taken) -> std::optional<recfile::RecordMap> {
    // The cheap tests come first, so files of different sizes are told apart without reading their
    // bytes. The framing must match too, because the same bytes split into other records in
    // another framing.
    if (twin == nullptr || !twin->input || twin->framing != taken || twin->shape.map.size != input.info().st_size ||
        compareBytes(twin->input->descriptor(), input.descriptor()).outcome != ByteComparison::SAME) {
      return std::nullopt;
    }
    sameAsTwin = true;
    // The whole shape is copied, not just the map: the kept records and the count of later
    // disagreements would otherwise come from visit as the records are walked.
    shape = twin->shape;
    return twin->shape.map;
  };
  const LookedLoadResult looked =
      lookAndLoad(file, framing, label == "A" ? "--framing-a" : "--framing-b", visit, {}, false, known);
  if (!looked) {
    return failed<ReadSide>(looked.failure().code, file, looked.failure().message);
  }
  if (const std::optional<FramingDecision>& decision = looked.value().decision) {
    if (std::string line = takenByValuesLine(file, *decision); !line.empty()) {
      notes.push_back(std::move(line));
    }
  }
  // visit fills only the kept records and the later count; the map has to be set here before
  // anything reads the shape's size, end or number of records.
  shape.map = looked.value().map;
  // A walk cut short by a read error has a map of only part of the file, so it is refused rather
  // than compared as if the file ended there.
  if (shape.map.end.kind == recfile::MapEnd::READ_ERROR) {
    return failed<ReadSide>(shape.map.end.error, file,
                            "cannot read " + shownName(file) + ": " + std::strerror(shape.map.end.error));
  }
  const LoadResult& load = looked.value().load;
  // Only a failed open stops here. Other load failures stay in the side, and loadDifference words
  // them later.
  if (!load && load.failure().openFailed()) {
    const LoadFailure& failure = load.failure();
    // Codes below FIRST_LAYER_CODE are the platform's error numbers and are worded by strerror;
    // the rest are worded by ioErrorText.
    return failed<ReadSide>(failure.code, file,
                            "cannot open " + shownName(file) + ": " +
                                (failure.code < diag::FIRST_LAYER_CODE ? std::string(std::strerror(failure.code))
                                                                       : std::string(diag::ioErrorText(failure.code))));
  }
  DiffSide side = lookedSide(std::move(label), file, looked.value(), std::move(shape));
  side.shownAs = shownAs;
  return Result<ReadSide>(ReadSide{std::move(side), sameAsTwin});
}

DiffSide lookedSide(std::string label, const std::string& file, const LookedLoad& looked, FileShape shape) {
  DiffSide side{std::move(label), file, file, looked.framing, std::move(shape), looked.load, {}, looked.input};
  // The count is read from side.shape because the parameter has been moved from. A file with fewer
  // than CO2_RECORDS records is not searched for wide values.
  if (side.shape.map.records >= CO2_RECORDS) {
    side.wide = lookForWideValues(file, *looked.input, looked.framing);
  }
  return side;
}

std::optional<ByteComparison> bytesOfDigests(const recfile::FileDigest& a, const recfile::FileDigest& b) {
  // Testing A's digest for presence is enough, since B's must equal it. Without the test, two
  // files that were not digested would pass as equal whenever their byte counts agreed.
  if (!a.sha256.empty() && a.bytes == b.bytes && a.sha256 == b.sha256) {
    return ByteComparison{};
  }
  return std::nullopt;
}

Result<DiffReport> compareSides(const DiffSide& a, const DiffSide& b, const DiffRequest& request,
                                const std::optional<ByteComparison>& knownBytes) {
  DiffReport report;
  Result<ResolvedRules> rules = resolveRules(request.rules);
  if (!rules) {
    return Result<DiffReport>(rules.failure());
  }
  report.rules = rules.value();
  if (!request.valuesOnly) {
    report.fileDifferences = shapeDifferences(a.shape, b.shape, a.framing == b.framing);
  }
  // Files of two framings differ in their bytes whatever they hold.
  const bool sameShapes = !request.valuesOnly && report.fileDifferences.empty() && a.framing == b.framing;
  // Load differences are added only after sameShapes is settled. Added earlier, they would make
  // the list non-empty, and two files that both fail to load would never have their bytes
  // compared.
  for (const DiffSide* side : {&a, &b}) {
    if (!side->loaded()) {
      report.fileDifferences.push_back(loadDifference(*side));
    }
  }
  if (a.loaded() && b.loaded()) {
    const std::vector<std::uint64_t>& cap = request.maxListed;
    // A cap needs a listing to cut down, so giving one asks for the listing even without
    // request.all.
    report.tables = compareTables(a.load->tables(), b.load->tables(), report.rules.tables, request.all || !cap.empty());
    if (!cap.empty()) {
      capListed(*report.tables, cap[0], cap.size() > 1 ? cap[1] : std::numeric_limits<std::size_t>::max());
    }
  }
  // Equal maps and equal values leave only bytes outside the values to
  // differ; two files that both fail to load may still be the same bytes.
  if (sameShapes && (report.tables ? report.tables->identical() : !a.loaded() && !b.loaded())) {
    // The cheapest source comes first: a result already known, then the inputs still open on both
    // sides, and only then the files opened again by path.
    const ByteComparison bytes = knownBytes           ? *knownBytes
                                 : a.input && b.input ? compareBytes(a.input->descriptor(), b.input->descriptor())
                                                      : compareBytes(a.file, b.file);
    if (bytes.outcome == ByteComparison::CANNOT_READ_A || bytes.outcome == ByteComparison::CANNOT_READ_B) {
      const std::string& file = bytes.outcome == ByteComparison::CANNOT_READ_A ? a.file : b.file;
      return failed<DiffReport>(bytes.error, file,
                                "cannot read " + shownName(file) + ": " + std::strerror(bytes.error));
    }
    // sameBytes stays unset when this step is not reached, which is not the same as false: it was
    // not determined.
    report.sameBytes = bytes.outcome == ByteComparison::SAME;
    // When neither file loads, there are no tables and byteDifference's condition of equal values
    // is not met; sameBytes alone then tells that the bytes differ.
    if (!*report.sameBytes && report.tables) {
      report.fileDifferences.push_back(byteDifference(a.file, a.shape, bytes.offset));
    }
  }
  // Two files that both fail to load count as differing even when their bytes are the same,
  // because each has put a load difference in the list.
  report.differs = !report.fileDifferences.empty() || (report.tables && report.tables->differingTables() > 0);
  return Result<DiffReport>(std::move(report));
}

Result<ComparedFiles> diffFiles(const DiffRequest& request, const std::string& shownA, const std::string& shownB,
                                std::vector<std::string>& notes) {
  // Rules that cannot be resolved are refused before any file is read.
  if (const Result<ResolvedRules> rules = resolveRules(request.rules); !rules) {
    return Result<ComparedFiles>(rules.failure());
  }
  // A framing named for one file wins over the shared one: with framing "native" and only framingB
  // set, A is read as native and B as framingB says.
  const Result<ReadSide> a =
      readSide("A", request.a, shownA, request.framingA.empty() ? request.framing : request.framingA, notes);
  if (!a) {
    return Result<ComparedFiles>(a.failure());
  }
  const Result<ReadSide> b = readSide(
      "B", request.b, shownB, request.framingB.empty() ? request.framing : request.framingB, notes, &a.value().side);
  if (!b) {
    return Result<ComparedFiles>(b.failure());
  }
  Result<DiffReport> report = compareSides(a.value().side, b.value().side, request, b.value().bytesOfTwin());
  if (!report) {
    return Result<ComparedFiles>(report.failure());
  }
  return Result<ComparedFiles>(ComparedFiles{a.value().side, b.value().side, report.value()});
}

}  // namespace co2dta::findings
