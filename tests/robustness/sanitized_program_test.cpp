// In the sanitizer build the shipped program itself must carry the
// sanitizers: a build setting that linked it statically, or otherwise without
// them, would let every process-level test run uninstrumented.
#include <gtest/gtest.h>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"

namespace {

TEST(SanitizedProgram, CarriesAddressSanitizer) {
  testsupport::ScratchDir dir;
  const testsupport::ProcessResult result = testsupport::runProcess(
      {testsupport::builtProgram("le_escreve_co2").string()},
      {.workingDirectory = dir.path(), .environment = {{"ASAN_OPTIONS", "help=1"}}, .input = {}});
  EXPECT_NE(result.err.find("Available flags for AddressSanitizer"), std::string::npos) << result.err.substr(0, 300);
}

}  // namespace
