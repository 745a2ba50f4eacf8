// libFuzzer target: any bytes as co2.dat, loaded in-process. The outcome must
// be the one the framing model gives (the tables bit for bit, or the report
// byte for byte), and the file must be left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "loader/co2_loader.h"
#include "tables/co2dta.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/captured_report.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_loader: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The reports are compared with their English texts.
  ::setenv("LANG", "C", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (fuzzing::scratchDirectory() / "co2.dat").string();
  static const std::string field = path + std::string(path.size() < 180 ? 180 - path.size() : 0, ' ');
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);

  const robustness::FileStamp before = robustness::fileStamp(path);
  co2dta::tableSet() = {};
  const std::optional<testsupport::FatalReport> report =
      testsupport::runCapturingReport([] { loader::Co2Loader::run(field); });
  const robustness::ModelOutcome model = robustness::modelLoad(bytes);
  if (model.loaded) {
    if (report) fail("should have loaded, reported:\n" + report->text);
    if (const std::string mismatch = robustness::compareTables(model); !mismatch.empty()) fail(mismatch);
  } else {
    if (!report) fail("loaded, should have failed with " + std::to_string(model.code));
    if (report->status != 127) fail("ended with status " + std::to_string(report->status));
    if (report->text != robustness::expectedReport(model, path)) {
      fail("reported:\n" + report->text + "should have reported:\n" + robustness::expectedReport(model, path));
    }
  }
  if (robustness::fileStamp(path) != before) fail("the file changed");
  return 0;
}
