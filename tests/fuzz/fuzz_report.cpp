// libFuzzer target: co2dat report of one file or of a pair, made of any
// bytes, in-process. The input is a byte of options, a 32-bit length, then
// that many bytes of A (as far as there are) and the rest as B; the length's
// top bit asks for --framing auto. The options: 1 reports on A alone, 2 adds
// --allow 1, 4 --abs and 8 --rel (their amounts in bits 4-5 and 6-7). Every
// report ends with status 0, 1 or 2; status 2 (with --framing auto, when a
// file reads whole in no framing or several, or for a file of another kind
// than records) is messages naming the command, and no page. Otherwise the page is well-formed HTML whose data
// parse as JSON; on one file the status says whether it loads; on a pair it
// is diff's status under the same options, and the page's diff document says
// the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

struct Input {
  bool pair = true;
  bool detecting = false;  // --framing auto
  std::vector<std::string> options;
  std::span<const std::byte> a;
  std::span<const std::byte> b;
};

Input split(std::span<const std::byte> bytes) {
  const fuzzing::TwoFiles files = fuzzing::splitTwoFiles(bytes);
  const unsigned flags = files.flags;
  Input input;
  input.detecting = files.detecting;
  input.a = files.a;
  input.b = files.b;
  input.pair = (flags & 1U) == 0;
  if (input.detecting) input.options.insert(input.options.end(), {"--framing", "auto"});
  if (!input.pair) return input;
  static const char* const AMOUNTS[] = {"0", "1e-6", "1", "1e30"};
  if ((flags & 2U) != 0) input.options.insert(input.options.end(), {"--allow", "1"});
  if ((flags & 4U) != 0) input.options.insert(input.options.end(), {"--abs", AMOUNTS[(flags >> 4U) & 3U]});
  if ((flags & 8U) != 0) input.options.insert(input.options.end(), {"--rel", AMOUNTS[(flags >> 6U) & 3U]});
  return input;
}

json parsed(const std::string& text, const std::string& what) {
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    fuzzing::fail(what + " does not parse: " + error.what() + "\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path directory = fuzzing::scratchDirectory() / "report";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  const std::filesystem::path pathA = directory / "a.dat";
  const std::filesystem::path pathB = directory / "b.dat";
  const std::filesystem::path page = directory / "page.html";
  const Input input = split(std::as_bytes(std::span(data, size)));
  fuzzing::writeWhole(pathA, input.a);
  fuzzing::writeWhole(pathB, input.b);
  const robustness::FileStamp stampA = robustness::fileStamp(pathA);
  const robustness::FileStamp stampB = robustness::fileStamp(pathB);

  std::vector<std::string> args{"report", pathA.string()};
  if (input.pair) args.push_back(pathB.string());
  args.insert(args.end(), {"-o", page.string()});
  args.insert(args.end(), input.options.begin(), input.options.end());
  const fuzzing::CommandResult report = fuzzing::runCo2dat(args);

  if (robustness::fileStamp(pathA) != stampA || robustness::fileStamp(pathB) != stampB) {
    fuzzing::fail("a file reported on changed");
  }
  if (fuzzing::temporaryLeft(directory)) fuzzing::fail("a temporary file was left");
  if (!report.out.empty()) fuzzing::fail("report printed on standard output: " + report.out);
  if (report.status == 2) {
    const bool undecided = input.detecting && fuzzing::messagesOf(report.err, "report");
    const std::span<const std::byte> b = input.pair ? input.b : std::span<const std::byte>{};
    if (!undecided && !fuzzing::refusedAsAnotherKind(report, "report", {input.a, b})) {
      fuzzing::fail("status 2 on files that can be read: " + report.err);
    }
    if (std::filesystem::exists(page)) fuzzing::fail("a page made with status 2");
    return 0;
  }
  if (report.status != 0 && report.status != 1) {
    fuzzing::fail("status " + std::to_string(report.status) + ": " + report.err);
  }
  // auto may say how the values decided a framing.
  if (!report.err.empty() && (!input.detecting || !fuzzing::messagesOf(report.err, "report"))) {
    fuzzing::fail("messages with the page: " + report.err);
  }

  std::ifstream in(page, std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> scripts;
  if (const std::string problem = fuzzing::htmlProblem(html, scripts); !problem.empty()) {
    fuzzing::fail("the page is " + problem);
  }
  const json reportData = parsed(scripts["report-data"], "the page's data");
  if (reportData.at("files").size() != (input.pair ? 2U : 1U)) {
    fuzzing::fail("the page's data describe " + std::to_string(reportData.at("files").size()) + " files");
  }
  if (!input.pair) {
    if (scripts.contains("diff-json")) fuzzing::fail("a diff document on the page of one file");
    if (!input.detecting && report.status != (robustness::modelLoad(input.a).loaded ? 0 : 1)) {
      fuzzing::fail("status " + std::to_string(report.status) + " says otherwise than the load");
    }
    return 0;
  }
  std::vector<std::string> diffArgs{"diff", pathA.string(), pathB.string()};
  diffArgs.insert(diffArgs.end(), input.options.begin(), input.options.end());
  const fuzzing::CommandResult diff = fuzzing::runCo2dat(diffArgs);
  if (diff.status != report.status) {
    fuzzing::fail("report's status " + std::to_string(report.status) + " is not diff's " + std::to_string(diff.status) +
                  ": " + diff.err);
  }
  const json diffDocument = parsed(scripts["diff-json"], "the page's diff document");
  if (diffDocument.at("differences").get<bool>() != (report.status == 1)) {
    fuzzing::fail("the page's diff document says differences " + diffDocument.at("differences").dump() +
                  " with status " + std::to_string(report.status));
  }
  return 0;
}
