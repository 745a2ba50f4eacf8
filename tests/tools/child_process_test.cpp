// Work run in a child process: what it hands back, and every way it can end
// otherwise (a fault, an abort, an exit, an exception, an endless loop), each
// told apart and none reaching this process.
#include "tools/shared/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "co2dta/recfile/replacing_file.h"
#include "tests/support/co2_files.h"
#include "tools/shared/output.h"

namespace {

using co2tool::ChildEnd;
using co2tool::runInChild;
using namespace std::chrono_literals;

TEST(ChildProcess, WhatTheWorkReturnsComesBackWholeThoughItFillsThePipeManyTimes) {
  std::string big(3 << 20, '\0');
  for (std::size_t at = 0; at < big.size(); ++at) big[at] = static_cast<char>(at * 7 % 251);
  const ChildEnd end = runInChild([&] { return big; }, 10s);
  ASSERT_EQ(end.how, ChildEnd::How::HANDED_BACK) << end.said();
  EXPECT_EQ(end.bytes, big);
  // Nothing at all is a result too.
  const ChildEnd empty = runInChild([] { return std::string(); }, 10s);
  EXPECT_EQ(empty.how, ChildEnd::How::HANDED_BACK) << empty.said();
  EXPECT_EQ(empty.bytes, "");
}

TEST(ChildProcess, EachWayTheChildEndsWithoutAResultIsToldApart) {
  struct Case {
    const char* name;
    std::function<std::string()> work;
    ChildEnd::How how;
    std::string said;
  };
  const Case cases[] = {
      {"a memory fault", [] { return std::raise(SIGSEGV), std::string(); }, ChildEnd::How::SIGNALLED,
       "it ended with SIGSEGV"},
      {"an abort", []() -> std::string { std::abort(); }, ChildEnd::How::SIGNALLED, "it ended with SIGABRT"},
      {"an exit of its own", []() -> std::string { std::_Exit(3); }, ChildEnd::How::EXITED, "it ended with status 3"},
      {"an exception", []() -> std::string { throw std::runtime_error("out of luck"); }, ChildEnd::How::THREW,
       "out of luck"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildEnd end = runInChild(c.work, 10s);
    EXPECT_EQ(end.how, c.how);
    EXPECT_EQ(end.said(), c.said);
  }
}

TEST(ChildProcess, WorkThatNeverEndsIsKilledAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  const ChildEnd end = runInChild(
      []() -> std::string {
        for (;;) ::pause();
      },
      300ms);
  EXPECT_EQ(end.how, ChildEnd::How::TIMED_OUT);
  EXPECT_EQ(end.said(), "it did not finish within 0.3 s");
  // A bound, not a measure: the wait ends at the limit, not with the child.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ChildEnd atTenSeconds;
  atTenSeconds.how = ChildEnd::How::TIMED_OUT;
  atTenSeconds.limit = 10s;
  EXPECT_EQ(atTenSeconds.said(), "it did not finish within 10 s");
}

// The child takes SIGINT as a process without co2dat's handlers does: it ends
// at once, and the temporary files of its parent stay the parent's.
TEST(ChildProcess, ASignalEndsTheChildAloneAndLeavesTheParentsTemporaryFiles) {
  const testsupport::ScratchDir dir;
  co2tool::setUpSignals();
  const auto output = co2dta::recfile::ReplacingFile::create(dir / "out.dat");
  ASSERT_TRUE(output);
  const ChildEnd end = runInChild([] { return std::raise(SIGINT), std::string("handled"); }, 10s);
  EXPECT_EQ(end.how, ChildEnd::How::SIGNALLED);
  EXPECT_EQ(end.said(), "it ended with SIGINT");
  EXPECT_TRUE(std::filesystem::exists(output.value()->temporaryPath()));
}

}  // namespace
