// The C interface when memory runs out at any allocation of a load: ENOMEM
// and a failure that says so (of a check: status 2, said so), no exception across the interface, no memory
// or file left behind, and the next load as if nothing had happened. A program of its own,
// since allocation_limit.cpp replaces the global operator new.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "co2dta/co2dta_c.h"
#include "tests/bindings/allocation_limit.h"
#include "tests/support/co2_files.h"

namespace {

// The file descriptors this process has open.
long openDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return std::distance(begin(entries), end(entries));
}

TEST(CInterfaceOutOfMemory, EveryFailedAllocationOfALoadIsEnomem) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  const std::string path = (dir / "co2.dat").string();
  const long descriptorsBefore = openDescriptors();
  int code = -1;
  long allowed = 0;
  for (; code != 0; ++allowed) {
    SCOPED_TRACE(std::to_string(allowed) + " allocations allowed");
    co2dta_tables* tables = nullptr;
    co2dta_failure* failure = nullptr;
    testsupport::limitAllocations(allowed);
    code = co2dta_load(path.c_str(), &tables, &failure);
    testsupport::limitAllocations(-1);
    if (code != 0) {
      ASSERT_EQ(code, ENOMEM);
      EXPECT_EQ(tables, nullptr);
      EXPECT_EQ(co2dta_failure_code(failure), ENOMEM);
      EXPECT_STREQ(co2dta_failure_report(failure), "co2dta_load: out of memory\n");
      co2dta_failure_free(failure);
      // The next load sees the file as it is.
      ASSERT_EQ(co2dta_load(path.c_str(), &tables, nullptr), 0);
      EXPECT_EQ(co2dta_table(tables, "TabC[1]")[1], 90040.0F);
    }
    co2dta_tables_free(tables);
  }
  EXPECT_GT(allowed, 1);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// A check runs the loader, maps the file and tries other framings: memory
// running out in any of it is status 2, said so, never a wrong verdict.
TEST(CInterfaceOutOfMemory, EveryFailedAllocationOfACheckIsStatusTwo) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "short.dat", testsupport::sampleFile(testsupport::CO2_RECORDS - 1));
  const std::string path = (dir / "short.dat").string();
  const long descriptorsBefore = openDescriptors();
  int status = 2;
  long allowed = 0;
  for (; status == 2; ++allowed) {
    SCOPED_TRACE(std::to_string(allowed) + " allocations allowed");
    co2dta_check_result* result = nullptr;
    testsupport::limitAllocations(allowed);
    status = co2dta_check(path.c_str(), &result);
    testsupport::limitAllocations(-1);
    if (status == 2) {
      EXPECT_STREQ(co2dta_check_verdict(result), "co2dta_check: out of memory");
    } else {
      ASSERT_EQ(status, 1);
      EXPECT_EQ(co2dta_check_code(result), 217);
      EXPECT_EQ(co2dta_check_record(result), 26);
    }
    co2dta_check_free(result);
  }
  EXPECT_GT(allowed, 1);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

}  // namespace
