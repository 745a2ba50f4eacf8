// libFuzzer target: co2dat plot's option values and the values it draws,
// in-process. The input is up to three lines, --table's value, --scale's and
// --range's (an empty line leaves the option out), a line of flags (d: --diff,
// u: --ulp), then the bytes of the floats that replace the first values of
// the table in the sample, in A and, with --diff, in B (the bytes halved
// between them). Every plot ends with status 0 or 2; status 2 is one line
// on standard error naming the command, and no file; status 0 is a
// well-formed SVG document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/layout.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/support/co2_files.h"

namespace {

struct Input {
  std::vector<std::string> lines;  // table, scale, range, flags, as far as given
  std::span<const std::uint8_t> values;
};

Input split(std::span<const std::uint8_t> bytes) {
  Input input;
  while (input.lines.size() < 4) {
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (newline == nullptr) {
      break;
    }
    const std::size_t length = static_cast<std::size_t>(newline - bytes.data());
    input.lines.emplace_back(reinterpret_cast<const char*>(bytes.data()), length);
    bytes = bytes.subspan(length + 1);
  }
  input.values = bytes;
  return input;
}

// The sample with the first values of the table's record replaced by the floats of the bytes.
std::vector<std::byte> sampleWith(int record, std::span<const std::uint8_t> bytes) {
  testsupport::Records records = testsupport::sampleRecords();
  std::vector<float>& values = records[static_cast<std::size_t>(record - 1)];
  for (std::size_t v = 0; v < values.size() && 4 * v + 4 <= bytes.size(); ++v) {
    std::memcpy(&values[v], bytes.data() + 4 * v, 4);
  }
  return testsupport::fileOf(records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& scratch = fuzzing::scratchDirectory();
  static const std::filesystem::path pathA = scratch / "a.dat";
  static const std::filesystem::path pathB = scratch / "b.dat";
  static const std::filesystem::path svg = scratch / "plot.svg";
  const Input input = split(std::span(data, size));
  const std::string table = input.lines.empty() ? std::string() : input.lines[0];
  const std::string flags = input.lines.size() > 3 ? input.lines[3] : std::string();
  const bool againstB = flags.find('d') != std::string::npos;

  const std::optional<co2dta::TableInfo> drawn = co2dta::findTable(table);
  const int record = drawn ? drawn->record : co2dta::CO2_TABLES[8].record;
  const std::size_t half = againstB ? input.values.size() / 2 : input.values.size();
  testsupport::writeFile(pathA, sampleWith(record, input.values.first(half)));
  testsupport::writeFile(pathB, sampleWith(record, input.values.subspan(half)));
  std::filesystem::remove(svg);

  std::vector<std::string> args{"plot", pathA.string(), "--table=" + table, "-o", svg.string()};
  if (input.lines.size() > 1 && !input.lines[1].empty()) args.push_back("--scale=" + input.lines[1]);
  if (input.lines.size() > 2 && !input.lines[2].empty()) args.push_back("--range=" + input.lines[2]);
  if (againstB) args.push_back("--diff=" + pathB.string());
  if (flags.find('u') != std::string::npos) args.emplace_back("--ulp");
  const fuzzing::CommandResult plot = fuzzing::runCo2dat(args);

  if (!plot.out.empty()) fuzzing::fail("plot printed on standard output: " + plot.out);
  if (fuzzing::temporaryLeft()) fuzzing::fail("a temporary file was left");
  if (plot.status == 2) {
    if (std::filesystem::exists(svg)) fuzzing::fail("a picture was made, with status 2: " + plot.err);
    if (!plot.refusedByParser &&
        (!plot.err.starts_with("co2dat plot: ") || plot.err.find('\n') != plot.err.size() - 1)) {
      fuzzing::fail("the message is not one line naming the command: " + plot.err);
    }
    return 0;
  }
  if (plot.status != 0) fuzzing::fail("status " + std::to_string(plot.status) + ": " + plot.err);
  if (!plot.err.empty()) fuzzing::fail("messages with a picture: " + plot.err);
  const std::vector<std::byte> bytes = testsupport::readFile(svg);
  const std::string_view picture(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const std::string problem = fuzzing::xmlProblem(picture); !problem.empty()) {
    fuzzing::fail("the picture is " + problem);
  }
  return 0;
}
