// Writes the sample co2.dat: 26 records of exactly the values the loader
// takes, value number p of record r being 10000 * r + p, so that every table
// value tells where in the file it came from.
#include <cstdio>
#include <exception>
#include <vector>

#include "recfile/record_writer.h"
#include "tables/co2dta.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  constexpr int VALUES_PER_RECORD[26] = {
      co2dta::NA, co2dta::NA,   co2dta::NB,   co2dta::NB,   co2dta::NB,   co2dta::NB,   co2dta::NB,
      co2dta::NB, co2dta::NASQ, co2dta::NASQ, co2dta::NASQ, co2dta::NASQ, co2dta::NASQ, co2dta::NASQ,
      co2dta::NA, co2dta::NA,   co2dta::NA,   co2dta::NA,   co2dta::NA,   co2dta::NA,   co2dta::NA,
      co2dta::NA, co2dta::NA,   co2dta::NA,   co2dta::NA,   co2dta::NA};
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  try {
    recfile::StreamSink sink(out, argv[1]);
    recfile::RecordWriter writer(sink);
    int record = 0;
    for (const int count : VALUES_PER_RECORD) {
      ++record;
      std::vector<float> values(static_cast<std::size_t>(count));
      for (int p = 1; p <= count; ++p) {
        values[static_cast<std::size_t>(p - 1)] = static_cast<float>(10000 * record + p);
      }
      writer.writeValues(values);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    std::fclose(out);
    return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
