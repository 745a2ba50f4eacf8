// Writes the sample co2.dat: the records the loader reads, each holding
// exactly the values taken, value number p of record r being 10000 * r + p,
// so that every table value tells where in the file it came from.
#include <cstdio>
#include <exception>
#include <vector>

#include "co2dta/recfile/record_writer.h"
#include "co2dta/tables/layout.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  try {
    co2dta::recfile::StreamSink sink(out, argv[1]);
    co2dta::recfile::RecordWriter writer(sink);
    for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
      std::vector<float> values(static_cast<std::size_t>(table.size()));
      for (int p = 1; p <= table.size(); ++p) {
        values[static_cast<std::size_t>(p - 1)] = static_cast<float>(10000 * table.record + p);
      }
      if (const co2dta::Result<co2dta::Done> written = writer.writeValues(values); !written) {
        std::fprintf(stderr, "make_sample: %s\n", written.failure().message.c_str());
        (void)std::fclose(out);
        return 1;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    (void)std::fclose(out);
    return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
