// The names a mistyped word most likely meant, for the messages that answer
// one: an option's value, a command, a table's name, a rule's key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace co2dta::findings {

// The names a mistyped word most likely meant: those fewest edits away (an
// edit inserts, drops or changes a character, or swaps two neighbours), when
// that is at most two and at most half the word; but first those a word of
// two characters or more begins ("lin": linear). None when nothing is close.
std::vector<std::string> nearestNames(std::string_view word, const std::vector<std::string>& names);

// "; did you mean check?" for the nearest names, or nothing.
std::string didYouMean(std::string_view word, const std::vector<std::string>& names);

// "; did you mean check?" for names found near, or nothing when none is.
std::string didYouMean(const std::vector<std::string>& found);

// The names --table takes, for a message about an unknown one.
std::string tableNamesHint();

// "; did you mean TabC[1]?" for a table name mistyped (in the wrong case, or
// a letter or two away), the groups TabA to TabE among the names when
// groups; nothing when none is close.
std::string tableSuggestion(std::string_view name, bool groups);

}  // namespace co2dta::findings
