// libFuzzer target: co2dat convert on any bytes, in-process. A conversion ends
// with status 0 or 1, never otherwise; whatever converts converts back to the
// same bytes: from each framing into the utility's and back, and from the
// utility's into each other framing and back, unless the other framing has no
// sub-records and some were joined. With --tables-only, a file the utility
// loads becomes the 26 records of exactly the values it takes, each whole,
// and one it does not load is refused. The input file is never changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>

#include "co2dta/recfile/framing.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/co2_files.h"
#include "tools/commands/convert.h"

namespace {

struct Converted {
  int status = 0;
  std::string said;  // the one line on standard output, and any message
};

Converted convert(const std::filesystem::path& in, const std::filesystem::path& out, std::string_view from,
                  std::string_view to, bool tablesOnly = false) {
  co2tool::ConvertOptions options;
  options.input = in.string();
  options.output = out.string();
  options.from = std::string(from);
  options.to = std::string(to);
  options.tablesOnly = tablesOnly;
  std::ostringstream said;
  std::ostringstream err;
  const int status = co2tool::convertFile(options, said, err);
  if (status != 0 && status != 1) {
    fuzzing::fail("convert --from " + options.from + " --to " + options.to + " ended with status " +
                  std::to_string(status) + ": " + err.str());
  }
  return {status, said.str() + err.str()};
}

// Converts in from `from` to `to` and, when that works, back; the bytes must come back.
void roundTrip(const std::filesystem::path& in, std::span<const std::byte> bytes, std::string_view from,
               std::string_view to) {
  const std::filesystem::path& scratch = fuzzing::scratchDirectory();
  const Converted there = convert(in, scratch / "there.dat", from, to);
  if (there.status != 0) {
    return;
  }
  const Converted back = convert(scratch / "there.dat", scratch / "back.dat", to, from);
  if (back.status != 0) {
    fuzzing::fail("converted --from " + std::string(from) + " --to " + std::string(to) + " (" + there.said +
                  ") but not back: " + back.said);
  }
  if (there.said.find("joined") == std::string::npos &&
      testsupport::readFile(scratch / "back.dat") != std::vector<std::byte>(bytes.begin(), bytes.end())) {
    fuzzing::fail("--from " + std::string(from) + " --to " + std::string(to) +
                  " and back changed the bytes: " + there.said);
  }
}

void checkTablesOnly(const std::filesystem::path& in, std::span<const std::byte> bytes) {
  const std::filesystem::path out = fuzzing::scratchDirectory() / "tables.dat";
  std::filesystem::remove(out);
  const Converted tables = convert(in, out, "native", "native", true);
  const robustness::ModelOutcome model = robustness::modelLoad(bytes);
  if (tables.status != (model.loaded ? 0 : 1)) {
    fuzzing::fail("convert --tables-only ended with status " + std::to_string(tables.status) + ": " + tables.said);
  }
  if (model.loaded && testsupport::readFile(out) !=
                          testsupport::fileOf(testsupport::Records(model.records.begin(), model.records.end()))) {
    fuzzing::fail("convert --tables-only made other records than the values taken: " + tables.said);
  }
  if (!model.loaded && std::filesystem::exists(out)) fuzzing::fail("convert --tables-only wrote a file that fails");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = fuzzing::scratchDirectory() / "in.dat";
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);
  const robustness::FileStamp before = robustness::fileStamp(path);

  for (const co2dta::recfile::Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
    const std::string name = co2dta::recfile::framingName(framing);
    roundTrip(path, bytes, name, "native");
    if (framing != co2dta::recfile::NATIVE_FRAMING) {
      roundTrip(path, bytes, "native", name);
    }
  }
  (void)convert(path, fuzzing::scratchDirectory() / "found.dat", co2dta::recfile::AUTO_FRAMING_NAME, "native");
  checkTablesOnly(path, bytes);
  if (robustness::fileStamp(path) != before) fuzzing::fail("the input changed");
  return 0;
}
