// Writes the files the binding programs load, with the project's writer:
// DIRECTORY/short.dat, the sample's first 25 records.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/support/co2_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_binding_files DIRECTORY\n");
    return 2;
  }
  try {
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    testsupport::writeFile(directory / "short.dat", testsupport::sampleFile(testsupport::CO2_RECORDS - 1));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_binding_files: %s\n", error.what());
    return 1;
  }
  return 0;
}
