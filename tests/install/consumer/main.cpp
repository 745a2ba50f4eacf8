// Loads the record file named on the command line through the installed
// loader and prints three table values that show where they came from.
#include <cstdio>
#include <string>

#include "diag/fatal.h"
#include "loader/co2_loader.h"
#include "tables/co2dta.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE\n");
    return 2;
  }
  std::string field = argv[1];
  if (field.size() < loader::NAME_FIELD_LENGTH) field.resize(loader::NAME_FIELD_LENGTH, ' ');
  loader::Co2Loader::run(field);
  const co2dta::Co2TableSet& tables = co2dta::tableSet();
  std::printf("%.9g %.9g %.9g\n", static_cast<double>(tables.TabA1(1)), static_cast<double>(tables.TabC[1](2, 1)),
              static_cast<double>(tables.TabE[6](co2dta::NA)));
  diag::endNormally(0);
}
