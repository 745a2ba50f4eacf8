/*
 * Lays out the help footer, adding the statuses' closing full stop itself.
 */
#include "tools/shared/command.h"

namespace co2tool {

std::string helpFooter(const std::string& example, const std::string& statuses) {
  return "\nExample:\n  " + example + "\nExit status: " + statuses + ".\n";
}

}  // namespace co2tool
