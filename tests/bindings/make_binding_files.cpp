// Writes the files the binding programs load, with the project's writer:
// DIRECTORY/short.dat, the sample's first 25 records, and
// DIRECTORY/big-endian.dat, the sample big-endian in sub-records of
// negative lengths (what a big-endian Fortran program writes for long
// records), which the utility does not load but its conversion does;
// DIRECTORY/big-endian.raw, the sample's values alone, big-endian, whose byte
// order only their values tell; and DIRECTORY/both-ways.raw, values that
// read as plausible numbers in either byte order, whose framing nothing tells.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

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
    const co2dta::recfile::Framing bigRaw{co2dta::recfile::ByteOrder::BIG, 0, co2dta::recfile::LongRecords::NONE};
    testsupport::writeFile(directory / "big-endian.raw", testsupport::sampleFileIn(bigRaw));
    // pi, and read little-endian -4.03e16.
    const std::vector<std::byte> pi = {std::byte{0x40}, std::byte{0x49}, std::byte{0x0f}, std::byte{0xdb}};
    std::vector<std::byte> bothWays;
    while (bothWays.size() < testsupport::sampleFileIn(bigRaw).size()) {
      bothWays.insert(bothWays.end(), pi.begin(), pi.end());
    }
    testsupport::writeFile(directory / "both-ways.raw", bothWays);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_binding_files: %s\n", error.what());
    return 1;
  }
  return 0;
}
