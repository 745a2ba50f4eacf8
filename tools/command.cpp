/*
 * Wraps the two texts in fixed labels and supplies the closing full stop, so callers leave it off.
 */
#include "tools/command.h"

namespace co2dat {

std::string helpFooter(const std::string& example, const std::string& statuses) {
  return "\nExample:\n  " + example + "\nExit status: " + statuses + ".\n";
}

}  // namespace co2dat
