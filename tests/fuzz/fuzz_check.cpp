// libFuzzer target: co2dat check on any bytes. Its verdict must be the
// loader's as the framing model gives it (status 0 when the utility loads the
// file, 1 when it does not), and when it fails, the report it shows must be
// the utility's byte for byte. The JSON form parses and says the same: the
// status, whether it loads, the failing record and code, the exact report,
// the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tools/commands/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = fuzzing::scratchDirectory() / "check.dat";
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  fuzzing::writeWhole(path, bytes);
  const robustness::FileStamp before = robustness::fileStamp(path);

  std::ostringstream out;
  std::ostringstream err;
  const int status = co2tool::checkFile(path, out, err);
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
  std::ostringstream json;
  std::ostringstream jsonErrors;
  const int jsonStatus = co2tool::checkFile(path, json, jsonErrors, co2tool::CheckFormat::JSON);
  try {
    const nlohmann::json document = nlohmann::json::parse(json.str());
    const bool agrees =
        jsonStatus == status && document.at("status").get<int>() == status &&
        document.at("loads").get<bool>() == model.loaded && document.at("size").get<std::size_t>() == size &&
        (model.loaded ? document.at("failure").is_null() && document.at("report").is_null()
                      : document.at("failure").at("code").get<int>() == model.code &&
                            document.at("failure").at("record").get<int>() == model.record &&
                            document.at("report").get<std::string>() == robustness::expectedReport(model, "co2.dat"));
    if (!agrees) fuzzing::fail("the JSON form says otherwise:\n" + document.dump(1));
  } catch (const nlohmann::json::exception& error) {
    fuzzing::fail(std::string("the JSON form does not hold: ") + error.what() + "\n" + json.str());
  }
  if (robustness::fileStamp(path) != before) fuzzing::fail("the file changed");
  return 0;
}
