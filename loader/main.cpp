// le_escreve_co2: loads the CO2 tables from co2.dat in the working directory.
// Silent on success; any input/output failure is reported and ends with status 127.
#include "loader/co2_loader.h"

int main() {
  co2dta::loader::Co2Loader::run();
  co2dta::loader::Co2Loader::endNormally(0);
}
