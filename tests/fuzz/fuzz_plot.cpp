// libFuzzer target: co2dat plot's option values, the values it draws and
// the files it reads and makes, in-process. The input is up to three lines,
// --table's value, --scale's and --range's (an empty line leaves the option
// out), a line of flags (d: --diff, u: --ulp, g: --histogram, f: --force; what stands at -o's
// path and what is plotted, see below), then the bytes of the floats that
// replace the first values of the table in the sample, in A and, with --diff,
// in B (the bytes halved between them). Every plot ends with status 0 or 2;
// status 2 is one line on standard error naming the command, and what stood
// at -o's path is left as it was; status 0 is a well-formed SVG document, in
// the file a link leads to for a link, the link and the file's other names
// and mode kept. What must be refused is: a dangling link, a directory, the
// file plotted, a write-protected file or one with other names unless forced,
// a missing or blank-ended or non-regular file to plot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/tables/layout.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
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

// What stands at -o's path before the plot, as the flags ask: nothing, a
// file, a write-protected file, a file with a second name, a link to a file,
// a dangling link, a directory, the file plotted; or -o - itself.
enum class Target { NEW, FILE, PROTECTED, TWO_NAMES, LINK, DANGLING, DIRECTORY, INPUT, STANDARD_OUTPUT };

Target targetAsked(std::string_view flags) {
  static constexpr std::pair<char, Target> KINDS[] = {
      {'o', Target::FILE},     {'r', Target::PROTECTED}, {'h', Target::TWO_NAMES}, {'l', Target::LINK},
      {'n', Target::DANGLING}, {'y', Target::DIRECTORY}, {'i', Target::INPUT},     {'s', Target::STANDARD_OUTPUT}};
  for (const auto& [letter, kind] : KINDS) {
    if (flags.find(letter) != std::string_view::npos) return kind;
  }
  return Target::NEW;
}

std::string contents(const std::filesystem::path& path) {
  const std::vector<std::byte> bytes = testsupport::readFile(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void checkPicture(std::string_view picture) {
  if (const std::string problem = fuzzing::xmlProblem(picture); !problem.empty()) {
    fuzzing::fail("the picture is " + problem);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path directory = fuzzing::scratchDirectory() / "plot";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  const Input input = split(std::span(data, size));
  const std::string table = input.lines.empty() ? std::string() : input.lines[0];
  const std::string flags = input.lines.size() > 3 ? input.lines[3] : std::string();
  const bool againstB = flags.find('d') != std::string::npos;
  const bool force = flags.find('f') != std::string::npos;
  const Target target = targetAsked(flags);

  // The file plotted: missing (M), a directory (Y), a name ending in a blank (B), or the sample with the values.
  std::filesystem::path pathA = directory / (flags.find('B') != std::string::npos ? "a.dat " : "a.dat");
  const std::filesystem::path pathB = directory / "b.dat";
  const std::optional<co2dta::TableInfo> drawn = co2dta::findTable(table);
  const int record = drawn ? drawn->record : co2dta::CO2_TABLES[8].record;
  const std::size_t half = againstB ? input.values.size() / 2 : input.values.size();
  const bool plottable = flags.find_first_of("MYB") == std::string::npos;
  if (flags.find('Y') != std::string::npos) {
    std::filesystem::create_directory(pathA);
  } else if (flags.find('M') == std::string::npos) {
    testsupport::writeFile(pathA, sampleWith(record, input.values.first(half)));
  }
  testsupport::writeFile(pathB, sampleWith(record, input.values.subspan(half)));

  const std::string old = "the old contents\n";
  const std::filesystem::path svg = target == Target::INPUT ? pathA : directory / "plot.svg";
  const std::filesystem::path other = directory / "other-name";
  const std::filesystem::path referent = directory / "referent.svg";
  switch (target) {
    case Target::FILE:
    case Target::PROTECTED:
    case Target::TWO_NAMES:
      fuzzing::writeWhole(svg, std::as_bytes(std::span(old)));
      if (target == Target::PROTECTED) std::filesystem::permissions(svg, std::filesystem::perms::owner_read);
      if (target == Target::TWO_NAMES) std::filesystem::create_hard_link(svg, other);
      break;
    case Target::LINK:
      fuzzing::writeWhole(referent, std::as_bytes(std::span(old)));
      std::filesystem::create_symlink("referent.svg", svg);
      break;
    case Target::DANGLING:
      std::filesystem::create_symlink("nowhere.svg", svg);
      break;
    case Target::DIRECTORY:
      std::filesystem::create_directory(svg);
      break;
    case Target::NEW:
    case Target::INPUT:
    case Target::STANDARD_OUTPUT:
      break;
  }
  const bool refused = target == Target::DANGLING || target == Target::DIRECTORY ||
                       (target == Target::INPUT && plottable) ||
                       (!force && (target == Target::PROTECTED || target == Target::TWO_NAMES));
  const bool targetExisted = std::filesystem::exists(std::filesystem::symlink_status(svg));
  const robustness::FileStamp before =
      targetExisted && std::filesystem::is_regular_file(svg) ? robustness::fileStamp(svg) : robustness::FileStamp{};

  std::vector<std::string> args{"plot", pathA.string(), "--table=" + table, "-o",
                                target == Target::STANDARD_OUTPUT ? "-" : svg.string()};
  if (input.lines.size() > 1 && !input.lines[1].empty()) args.push_back("--scale=" + input.lines[1]);
  if (input.lines.size() > 2 && !input.lines[2].empty()) args.push_back("--range=" + input.lines[2]);
  if (againstB) args.push_back("--diff=" + pathB.string());
  if (flags.find('u') != std::string::npos) args.emplace_back("--ulp");
  if (flags.find('g') != std::string::npos) args.emplace_back("--histogram");
  if (force) args.emplace_back("--force");
  const fuzzing::CommandResult plot = fuzzing::runCo2dat(args);

  if (fuzzing::temporaryLeft(directory)) fuzzing::fail("a temporary file was left");
  if (plot.status == 2) {
    if (!plot.refusedByParser &&
        (!plot.err.starts_with("co2dat plot: ") || plot.err.find('\n') != plot.err.size() - 1)) {
      fuzzing::fail("the message is not one line naming the command: " + plot.err);
    }
    if (!plot.out.empty()) fuzzing::fail("plot printed on standard output, with status 2");
    if (std::filesystem::exists(std::filesystem::symlink_status(svg)) != targetExisted ||
        (targetExisted && std::filesystem::is_regular_file(svg) && robustness::fileStamp(svg) != before)) {
      fuzzing::fail("what stood at the target changed, with status 2: " + plot.err);
    }
    return 0;
  }
  if (plot.status != 0) fuzzing::fail("status " + std::to_string(plot.status) + ": " + plot.err);
  if (refused || !plottable) fuzzing::fail("a target or input that must be refused was taken: " + plot.err);
  if (!plot.err.empty()) fuzzing::fail("messages with a picture: " + plot.err);
  if (target == Target::STANDARD_OUTPUT) {
    checkPicture(plot.out);
    return 0;
  }
  if (!plot.out.empty()) fuzzing::fail("plot printed on standard output: " + plot.out);
  checkPicture(contents(target == Target::LINK ? referent : svg));
  if (target == Target::LINK && !std::filesystem::is_symlink(svg)) fuzzing::fail("the link is no longer a link");
  if (target == Target::TWO_NAMES && contents(other) != old) fuzzing::fail("the other name's contents changed");
  if (target == Target::PROTECTED && std::filesystem::status(svg).permissions() != std::filesystem::perms::owner_read) {
    fuzzing::fail("the write-protected file lost its mode");
  }
  return 0;
}
