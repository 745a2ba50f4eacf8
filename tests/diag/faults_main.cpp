// le_escreve_co2_faults: the utility, with its file opened through streams
// that fail on demand. The fault is taken from CO2DTA_FAULT, written as
// tests/support/faulty_stream.h describes (for instance read:2:EIO); unset or
// empty, the run has no fault. A fault that cannot be read ends the program
// with status 2 and a message, before anything is opened.
#include <cstdio>
#include <cstdlib>

#include "co2dta/diag/fatal.h"
#include "loader/co2_loader.h"
#include "tests/support/faulty_stream.h"

int main() {
  std::optional<testsupport::Fault> fault;
  const char* text = std::getenv("CO2DTA_FAULT");
  if (text != nullptr && *text != '\0') {
    fault = testsupport::parseFault(text);
    if (!fault) {
      std::fprintf(stderr, "le_escreve_co2_faults: CO2DTA_FAULT=%s is not KIND:N:ERROR or KIND:N+:ERROR\n", text);
      return 2;
    }
  }
  testsupport::installFaultyOpener(fault);
  co2dta::loader::Co2Loader::run();
  co2dta::loader::Co2Loader::endNormally(0);
}
