// A program of the wider suite that uses the installed co2dta package: it
// makes a damaged copy of the sample through co2dta::write, loads the sample
// and the copy side by side through co2dta::load, and prints three table
// values of the one that loads and what failed in the other.
#include <co2dta/load.h>

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer SAMPLE COPY\n");
    return 2;
  }
  try {
    const co2dta::LoadResult sample = co2dta::load(argv[1]);
    if (!sample) {
      std::fputs(sample.failure().report().c_str(), stderr);
      return 1;
    }
    // Cut inside record 22, the second table of group E.
    if (const co2dta::WriteResult written = co2dta::write(sample.tables(), argv[2]); !written) {
      std::fputs(written.failure().report().c_str(), stderr);
      return 1;
    }
    std::filesystem::resize_file(argv[2], 39000);
    const co2dta::LoadResult copy = co2dta::load(argv[2]);
    if (copy) {
      std::fprintf(stderr, "consumer: the damaged copy loaded\n");
      return 1;
    }
    const co2dta::Co2TableSet& tables = sample.tables();
    std::printf("sample: %.9g %.9g %.9g\n", static_cast<double>(tables.TabA1(1)),
                static_cast<double>(tables.TabC[1](2, 1)), static_cast<double>(tables.TabE[6](co2dta::NA)));
    const co2dta::LoadFailure& failure = copy.failure();
    std::printf("copy: code %d, statement %s, record %lld, line %d\n", static_cast<int>(failure.code),
                failure.statement.c_str(), static_cast<long long>(failure.record), static_cast<int>(failure.line));
    std::fputs(failure.report().c_str(), stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "consumer: %s\n", error.what());
    return 1;
  }
  return 0;
}
