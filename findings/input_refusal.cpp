/*
 * Checks an opened input in a fixed order, failure to open, then kind of file, then file name, and
 * returns the sentence for the first check that fails.
 */
#include "findings/input_refusal.h"

#include <cstring>

#include "co2dta/load.h"
#include "findings/words.h"

namespace co2dta::findings {

std::string inputRefusal(const std::filesystem::path& path, const recfile::InputFile& input, NonRegular nonRegular) {
  const std::string name = shownName(path.native());
  if (input.status() == recfile::InputFile::CANNOT_OPEN) {
    return "cannot open " + name + ": " + std::strerror(input.error());
  }
  // With LOADED, a device or a directory goes on to the name check below.
  if (input.status() == recfile::InputFile::NOT_REGULAR && nonRegular == NonRegular::REFUSED) {
    return name + " is " + input.kindName() + ", not a regular file; it is not loaded";
  }
  if (!loaderField(path.native())) {
    return name + " ends in a blank, which the utility trims from a file name";
  }
  return {};
}

}  // namespace co2dta::findings
