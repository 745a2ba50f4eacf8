// libFuzzer target: co2dat diff of two files made of any bytes, in-process.
// The input is a byte of options, a 32-bit length, then that many bytes of A
// (as far as there are) and the rest as B; the length's top bit asks for
// --framing auto. Every comparison ends with status 0 or 1 (or 2, with
// --framing auto, when a file reads whole in no framing or several, and
// whenever a file is named as another kind of file by its first bytes); A
// against B says what B against A says, with A's and B's values exchanged; a
// tolerance finds no difference where none is found without it; the JSON
// form parses and agrees with the status. In the utility's framing, a file
// compared with itself has no differences exactly when it loads, and two
// files that load differ exactly when their bytes do (their values do, with
// --values-only).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"

namespace {

using nlohmann::json;

// The spans point into the fuzzer's buffer and hold only during one call. Tolerances are kept
// apart from the options so that the files can first be compared without them.
struct Input {
  std::vector<std::string> options;
  std::vector<std::string> tolerance;
  std::span<const std::byte> a;
  std::span<const std::byte> b;
  bool detecting = false;  // --framing auto
};

Input split(std::span<const std::byte> bytes) {
  const fuzzing::TwoFiles files = fuzzing::splitTwoFiles(bytes);
  const unsigned flags = files.flags;
  Input input;
  input.detecting = files.detecting;
  input.a = files.a;
  input.b = files.b;
  if (input.detecting) input.options.insert(input.options.end(), {"--framing", "auto"});
  if ((flags & 1U) != 0) input.options.emplace_back("--all");
  if ((flags & 2U) != 0) input.options.emplace_back("--values-only");
  static const char* const AMOUNTS[] = {"0", "1e-6", "1", "1e30"};
  if ((flags & 4U) != 0) input.tolerance = {"--abs", AMOUNTS[(flags >> 4U) & 3U]};
  if ((flags & 8U) != 0) input.tolerance.insert(input.tolerance.end(), {"--rel", AMOUNTS[(flags >> 6U) & 3U]});
  if ((flags & 0x40U) != 0 && (flags & 0x80U) != 0) input.tolerance.insert(input.tolerance.end(), {"--ulp", "3"});
  if ((flags & 0x80U) != 0 && (flags & 0x30U) == 0x30U) {
    input.tolerance.insert(input.tolerance.end(), {"--nan-payload", "ignore"});
  }
  return input;
}

fuzzing::CommandResult diff(const std::filesystem::path& a, const std::filesystem::path& b,
                            const std::vector<std::string>& options, bool inJson, bool detecting,
                            std::span<const std::byte> bytesA, std::span<const std::byte> bytesB) {
  std::vector<std::string> args{"diff", a.string(), b.string()};
  args.insert(args.end(), options.begin(), options.end());
  if (inJson) args.insert(args.end(), {"--format", "json"});
  fuzzing::CommandResult result = fuzzing::runCo2dat(args);
  // Its framing not told: a line, then a line for each framing it names; a note on A before B's.
  const bool undecided = detecting && result.status == 2 && fuzzing::messagesOf(result.err, "diff");
  if (result.status != 0 && result.status != 1 && !undecided &&
      !fuzzing::refusedAsAnotherKind(result, "diff", {bytesA, bytesB})) {
    fuzzing::fail("diff " + a.filename().string() + " " + b.filename().string() + " ended with status " +
                  std::to_string(result.status) + ": " + result.err);
  }
  return result;
}

// Expects a result with status 0 or 1; callers rule out 2 beforehand. A missing key or a wrong
// type throws like malformed text and ends in the same catch, which returns no value and so relies
// on fail not returning.
json document(const fuzzing::CommandResult& result) {
  try {
    json parsed = json::parse(result.out);
    if (parsed.at("differences").get<bool>() != (result.status == 1)) {
      fuzzing::fail("the JSON says differences " + parsed.at("differences").dump() + " with status " +
                    std::to_string(result.status));
    }
    return parsed;
  } catch (const json::exception& error) {
    fuzzing::fail(std::string("the JSON does not hold: ") + error.what() + "\n" + result.out);
  }
}

// The document with what it says of A said of B and the other way round.
json exchanged(const json& value) {
  // Works down through arrays and objects, renaming keys but leaving plain values alone: {"a": 1,
  // "b": 2} becomes {"b": 1, "a": 2}.
  if (value.is_array()) {
    json copy = json::array();
    for (const json& element : value) copy.push_back(exchanged(element));
    return copy;
  }
  if (!value.is_object()) return value;
  // A key that belongs to one side must be listed here with its partner, or checkSymmetric
  // compares A's value with B's.
  static const std::vector<std::pair<std::string, std::string>> PAIRS = {{"a", "b"}, {"a_bits", "b_bits"}};
  json copy = json::object();
  for (const auto& [key, element] : value.items()) {
    std::string name = key;
    // Both tests look at key, not at name, so the second cannot undo the first. A key in no pair
    // keeps its name.
    for (const auto& [x, y] : PAIRS) {
      if (key == x) name = y;
      if (key == y) name = x;
    }
    copy[name] = exchanged(element);
  }
  return copy;
}

// Sorted, so the order in which differences are listed does not count, while repeated kinds still
// do.
std::vector<std::string> differenceKinds(const json& document) {
  std::vector<std::string> kinds;
  for (const json& difference : document.at("file_differences")) kinds.push_back(difference.at("kind"));
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

// The byte verdict and the tables entry must match as they stand; only differing_tables is
// exchanged first. File differences are compared by kind alone.
void checkSymmetric(const json& ab, const json& ba, const std::string& what) {
  if (ab.at("same_bytes") != ba.at("same_bytes") || ab.at("tables") != ba.at("tables") ||
      differenceKinds(ab) != differenceKinds(ba) || ab.at("differing_tables") != exchanged(ba.at("differing_tables"))) {
    fuzzing::fail(what + ": A against B is not B against A\nA B:\n" + ab.dump(1) + "\nB A:\n" + ba.dump(1));
  }
}

// Compares bits, so a NaN equals itself and 0.0 differs from -0.0. Both files must have loaded,
// because b's records are indexed by a's count.
bool sameValues(const robustness::ModelOutcome& a, const robustness::ModelOutcome& b) {
  for (std::size_t r = 0; r < a.records.size(); ++r) {
    if (!std::equal(
            a.records[r].begin(), a.records[r].end(), b.records[r].begin(), b.records[r].end(),
            [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); })) {
      return false;
    }
  }
  return true;
}

// What the framing model says of the two files in the utility's framing, against what diff says.
void checkAgainstModel(const json& document, int status, const std::string& text, const Input& input, bool valuesOnly) {
  const robustness::ModelOutcome modelA = robustness::modelLoad(input.a);
  const robustness::ModelOutcome modelB = robustness::modelLoad(input.b);
  if (document.at("a").at("loads").get<bool>() != modelA.loaded ||
      document.at("b").at("loads").get<bool>() != modelB.loaded ||
      document.at("a").at("bytes").get<std::size_t>() != input.a.size() ||
      document.at("b").at("bytes").get<std::size_t>() != input.b.size()) {
    fuzzing::fail("the files are described otherwise than they are:\n" + document.dump(1));
  }
  // Two identical files that do not load are not the same here, so diff must end with status 1 for
  // them.
  const bool same = modelA.loaded && modelB.loaded &&
                    (valuesOnly ? sameValues(modelA, modelB)
                                : std::equal(input.a.begin(), input.a.end(), input.b.begin(), input.b.end()));
  if ((status == 0) != same) {
    fuzzing::fail(std::string(same ? "differences found between files alike" : "no differences found") + ":\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& scratch = fuzzing::scratchDirectory();
  static const std::filesystem::path pathA = scratch / "a.dat";
  static const std::filesystem::path pathB = scratch / "b.dat";
  const Input input = split(std::as_bytes(std::span(data, size)));
  fuzzing::writeWhole(pathA, input.a);
  fuzzing::writeWhole(pathB, input.b);
  const robustness::FileStamp stampA = robustness::fileStamp(pathA);
  const robustness::FileStamp stampB = robustness::fileStamp(pathB);
  const bool detecting = input.detecting;
  const bool valuesOnly = std::find(input.options.begin(), input.options.end(), "--values-only") != input.options.end();

  for (const auto& [path, bytes] : {std::pair{pathA, input.a}, std::pair{pathB, input.b}}) {
    const fuzzing::CommandResult self = diff(path, path, input.options, false, detecting, bytes, bytes);
    if (!detecting && !fuzzing::refusedAsAnotherKind(self, "diff", {bytes}) &&
        self.status != (robustness::modelLoad(bytes).loaded ? 0 : 1)) {
      fuzzing::fail("a file compared with itself ends with status " + std::to_string(self.status) + ":\n" + self.out);
    }
  }

  const fuzzing::CommandResult text = diff(pathA, pathB, input.options, false, detecting, input.a, input.b);
  const fuzzing::CommandResult ab = diff(pathA, pathB, input.options, true, detecting, input.a, input.b);
  const fuzzing::CommandResult ba = diff(pathB, pathA, input.options, true, detecting, input.b, input.a);
  if (text.status != ab.status || ab.status != ba.status) {
    fuzzing::fail("statuses " + std::to_string(text.status) + " (text), " + std::to_string(ab.status) + " (JSON) and " +
                  std::to_string(ba.status) + " (B against A)");
  }
  if (ab.status != 2) {
    const json abDocument = document(ab);
    checkSymmetric(abDocument, document(ba), "without tolerances");
    if (!detecting) checkAgainstModel(abDocument, ab.status, text.out, input, valuesOnly);
    if (!input.tolerance.empty()) {
      std::vector<std::string> options = input.options;
      options.insert(options.end(), input.tolerance.begin(), input.tolerance.end());
      const fuzzing::CommandResult loose = diff(pathA, pathB, options, true, detecting, input.a, input.b);
      const fuzzing::CommandResult looseBack = diff(pathB, pathA, options, true, detecting, input.b, input.a);
      if (loose.status > ab.status) fuzzing::fail("a tolerance found differences where none were found without it");
      if (loose.status != looseBack.status) fuzzing::fail("under a tolerance, A against B is not B against A");
      checkSymmetric(document(loose), document(looseBack), "under a tolerance");
    }
  }
  if (robustness::fileStamp(pathA) != stampA || robustness::fileStamp(pathB) != stampB) {
    fuzzing::fail("a file compared changed");
  }
  return 0;
}
