/*
 * Gives the whole process one uniquely named directory: the first request creates it and registers
 * its removal at exit, later requests return the same path. Failing to create it or to write an
 * input aborts, as a finding does, so no target goes on with a missing or partial file. LANG is
 * set in the initializer, which libFuzzer calls before it runs any input.
 */
#include "tests/fuzz/fuzz_scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {
namespace {

std::filesystem::path made;

void removeScratch() {
  // The overload taking an error code does not throw for a failed removal; an exception leaving an
  // exit handler would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(made, ignored);
}

}  // namespace

const std::filesystem::path& scratchDirectory() {
  if (made.empty()) {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "co2dta-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("co2dta fuzz: mkdtemp");
      std::abort();
    }
    made = pattern;
    std::atexit(removeScratch);
  }
  return made;
}

void writeWhole(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0) {
    std::perror("co2dta fuzz: cannot write the input file");
    std::abort();
  }
}

bool temporaryLeft(const std::filesystem::path& directory) {
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().native().starts_with('.')) return true;
  }
  return false;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzzing

// The reports are compared with their English texts.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  ::setenv("LANG", "C", 1);
  return 0;
}
