/*
 * Finds the known names closest to a mistyped word and phrases them as a question to append to a
 * message. nearestNames tries names the word begins, then edit distance, and didYouMean joins what
 * it found. tableSuggestion does the same for table names with letter case set aside, mapping the
 * lower-case matches back to their real spelling.
 */
#include "findings/names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

#include "co2dta/tables/layout.h"

namespace co2dta::findings {
namespace {

// The optimal string alignment distance between a and b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; row and
  // column 0 are pure drops and inserts.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit instead of two changes: "tset" is 1 away from "test".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> nearestNames(std::string_view word, const std::vector<std::string>& names) {
  // One character allows no edits, two or three allow 1, and four or more allow 2.
  const std::size_t farthest = std::min<std::size_t>(2, word.size() / 2);
  std::size_t nearest = farthest;
  std::vector<std::string> found;
  // A word cut short means the names it begins.
  if (word.size() >= 2) {
    std::copy_if(names.begin(), names.end(), std::back_inserter(found),
                 [&](const std::string& name) { return name.starts_with(word); });
    if (!found.empty()) {
      return found;
    }
  }
  for (const std::string& name : names) {
    const std::size_t distance = editDistance(word, name);
    if (distance > farthest) {
      continue;
    }
    // A closer name throws out those found so far, so found holds names at one distance only.
    if (distance < nearest) {
      nearest = distance;
      found.clear();
    }
    if (distance == nearest && std::find(found.begin(), found.end(), name) == found.end()) {
      found.push_back(name);
    }
  }
  return found;
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& names) {
  return didYouMean(nearestNames(word, names));
}

std::string didYouMean(const std::vector<std::string>& found) {
  if (found.empty()) {
    return "";
  }
  std::string text = "; did you mean ";
  for (std::size_t n = 0; n < found.size(); ++n) {
    // Three names read "x, y or z".
    text += (n == 0 ? "" : n + 1 == found.size() ? " or " : ", ") + found[n];
  }
  return text + "?";
}

std::string tableNamesHint() {
  std::string names;
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    names += (names.empty() ? "one of " : ", ") + std::string(table.name());
  }
  return names + ", or a group: TabA to TabE";
}

std::string tableSuggestion(std::string_view name, bool groups) {
  std::vector<std::string> names;
  names.reserve(co2dta::CO2_TABLES.size() + co2dta::CO2_GROUPS.size());
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    names.emplace_back(table.name());
  }
  if (groups) {
    for (const char group : {'A', 'B', 'C', 'D', 'E'}) {
      names.push_back(std::string("Tab") + group);
    }
  }
  const auto lower = [](std::string_view text) {
    std::string folded(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
  };
  // Near in letters of either case: "tabc[1]" is TabC[1], "tabe" TabE[1] to TabE[6].
  std::vector<std::string> folded;
  for (const std::string& known : names) {
    // A name that differs in case alone is answered at once, before any near ones.
    if (lower(known) == lower(name)) {
      return "; did you mean " + known + "?";
    }
    folded.push_back(lower(known));
  }
  std::vector<std::string> meant;
  for (const std::string& near : nearestNames(lower(name), folded)) {
    // folded and names run in step, so the position of a folded name is that of its real spelling.
    meant.push_back(names[static_cast<std::size_t>(std::find(folded.begin(), folded.end(), near) - folded.begin())]);
  }
  return didYouMean(meant);
}

}  // namespace co2dta::findings
