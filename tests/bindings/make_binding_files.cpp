// Writes the files the binding programs load, with the project's writer:
// DIRECTORY/short.dat, the sample's first 25 records, and
// DIRECTORY/big-endian.dat, the sample big-endian in sub-records of
// negative lengths (what a big-endian Fortran program writes for long
// records), which the utility does not load but its conversion does.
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
    const co2dta::recfile::Framing bigNegative{co2dta::recfile::ByteOrder::BIG, 4,
                                               co2dta::recfile::LongRecords::NEGATIVE_LENGTHS};
    testsupport::writeFile(directory / "big-endian.dat", testsupport::sampleFileIn(bigNegative, 1024));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_binding_files: %s\n", error.what());
    return 1;
  }
  return 0;
}
