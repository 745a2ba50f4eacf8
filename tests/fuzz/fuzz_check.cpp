// libFuzzer target: co2dat check on any bytes. Its verdict must be the
// loader's as the framing model gives it (status 0 when the utility loads the
// file, 1 when it does not), and when it fails, the report it shows must be
// the utility's byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tools/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = fuzzing::scratchDirectory() / "check.dat";
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);
  const robustness::FileStamp before = robustness::fileStamp(path);

  std::ostringstream out;
  std::ostringstream err;
  const int status = co2dat::checkFile(path, out, err);
  const robustness::ModelOutcome model = robustness::modelLoad(bytes);
  if (status != (model.loaded ? 0 : 1)) {
    fuzzing::fail("status " + std::to_string(status) +
                  (model.loaded ? " for a file the utility loads" : " for a failing file") + ":\n" + out.str() +
                  err.str());
  }
  if (!model.loaded && out.str().find(robustness::expectedReport(model, "co2.dat")) == std::string::npos) {
    fuzzing::fail("the utility's report is not shown; it is:\n" + robustness::expectedReport(model, "co2.dat") +
                  "check says:\n" + out.str());
  }
  if (robustness::fileStamp(path) != before) fuzzing::fail("the file changed");
  return 0;
}
