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

#include "co2dta/tables/co2dta.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/captured_report.h"
#include "tests/support/expected_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (fuzzing::scratchDirectory() / "co2.dat").string();
  static const std::string field = testsupport::nameField(path);
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);

  const robustness::FileStamp before = robustness::fileStamp(path);
  co2dta::tableSet() = {};
  const std::optional<testsupport::FatalReport> report = testsupport::runCapturingReport(
      co2dta::loader::utilityContext().units, [] { co2dta::loader::Co2Loader::run(field); });
  const robustness::ModelOutcome model = robustness::modelLoad(bytes);
  if (model.loaded) {
    if (report) fuzzing::fail("should have loaded, reported:\n" + report->text);
    if (const std::string mismatch = robustness::compareTables(model); !mismatch.empty()) fuzzing::fail(mismatch);
  } else {
    if (!report) fuzzing::fail("loaded, should have failed with " + std::to_string(model.code));
    if (report->status != 127) fuzzing::fail("ended with status " + std::to_string(report->status));
    if (report->text != robustness::expectedReport(model, path)) {
      fuzzing::fail("reported:\n" + report->text + "should have reported:\n" + robustness::expectedReport(model, path));
    }
  }
  if (robustness::fileStamp(path) != before) fuzzing::fail("the file changed");
  return 0;
}
