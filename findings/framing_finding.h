// What check says of another framing a file is likely in: found by the
// framing diagnosis, carried in check's findings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "findings/framing_resolution.h"

namespace co2dta::findings {

// Another framing the file is likely in, or the framings it reads whole in
// that cannot be told apart.
struct FramingFinding {
  // Nothing when the framings that read the file whole give different values
  // and the values do not tell which is right: candidates names them.
  std::optional<recfile::Framing> framing;
  std::vector<recfile::Framing> candidates;
  // Where the values decided (or failed to): how many are implausible read in
  // each framing, the one taken first.
  std::vector<FramingEvidence> evidence;
  // Why, how far it reads so, and what converting gives, in sentences; a
  // line beginning with two blanks is a command, to be shown whole.
  std::string text;
  // The co2dat convert command that makes a copy the utility loads; empty
  // when the converted copy would not load either.
  std::string fixCommand;
};

}  // namespace co2dta::findings
