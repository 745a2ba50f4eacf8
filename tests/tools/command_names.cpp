// The names of co2dat's commands, one a line, from the list co2dat registers
// them by: what the tests written in other languages expect it to offer.
#include <iostream>

#include "tools/commands/commands.h"

int main() {
  for (const co2tool::Command& command : co2tool::COMMANDS) {
    std::cout << command.name << '\n';
  }
}
