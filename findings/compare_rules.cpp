/*
 * Works out one rule of tolerance and allowance for each table, from a TOML file and from options.
 * The file is read whole, checked for characters the parser must not meet, parsed, and turned into
 * rules whose keys cover one or more tables. For each table and each setting the closest rule
 * wins, then the option, then a default. Troubles inside the file travel up as a FileError with
 * its line, and resolveRules makes a LoadFailure of them with the file's name in front.
 */
#include "findings/compare_rules.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "co2dta/tables/layout.h"
#include "findings/names.h"
#include "findings/words.h"

namespace co2dta::findings {
namespace {

// How closely a key names the tables it covers; the closer wins.
enum class Closeness { NAME, PATTERN, GROUP };

// A value kept with its line, so that a clash noticed after the parsing can still point to the
// place.
template <typename T>
struct Setting {
  T value{};
  std::int64_t line = 0;
};

// One rule of the file: the tables its key covers and what it sets.
struct FileRule {
  std::string key;
  std::int64_t line = 0;
  Closeness closeness = Closeness::NAME;
  std::vector<std::size_t> tables;  // indexes into CO2_TABLES
  // An empty optional means the rule is silent on that setting, which differs from setting 0:
  // silence lets a wider rule or an option decide.
  std::optional<Setting<double>> absolute;
  std::optional<Setting<double>> relative;
  std::optional<Setting<std::uint64_t>> ulps;
  std::optional<Setting<bool>> ignoreNanPayload;
  std::optional<Setting<Allowance>> allowance;
};

// A failure to read the file: its line and what is wrong, made safe to show.
struct FileError {
  std::int64_t line = 0;
  std::string message;
};

std::int64_t lineOf(const toml::source_region& source) { return static_cast<std::int64_t>(source.begin.line); }

std::string nodeText(const toml::node& node) {
  std::ostringstream text;
  if (const auto* string = node.as_string()) {
    return shown(string->get());
  }
  if (node.is_table() || node.is_array()) {
    return node.is_table() ? "a table" : "an array";
  }
  // The shortest text that reads back as the same double is used, so 0.1 is quoted as 0.1 and 2.0
  // as 2, which floatText mends where the difference matters.
  if (const auto* number = node.as_floating_point()) {
    std::array<char, 32> shortest{};
    const auto [end, error] = std::to_chars(shortest.data(), shortest.data() + shortest.size(), number->get());
    return error == std::errc() ? std::string(shortest.data(), end) : std::string("a number");
  }
  // What is left are whole numbers, booleans, dates and times, which toml++ can write to a stream
  // itself.
  node.visit([&](const auto& value) { text << value; });
  return text.str();
}

// A float of the file as TOML writes it: with a point or an exponent, so that 2.0 is not read as 2.
std::string floatText(const toml::node& node) {
  std::string text = nodeText(node);
  // The n is looked for because inf and nan are floats too and take no point.
  if (text.find_first_of(".eEn") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// A parser's message made safe to show. The parser writes the control
// characters it saw as \n, \t, \u001B; its backslashes are kept, so that
// they are not escaped a second time.
std::string parserMessage(std::string_view message) {
  std::string safe;
  for (std::size_t start = 0;;) {
    const std::size_t backslash = message.find('\\', start);
    // When no backslash is left, the length asked for is larger than what remains, and substr then
    // takes everything up to the end.
    safe += escaped(message.substr(start, backslash - start));
    if (backslash == std::string_view::npos) {
      return safe;
    }
    safe += '\\';
    start = backslash + 1;
  }
}

// Whether the name matches the pattern, * standing for any digits.
bool matchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) {
    return name.empty();
  }
  if (pattern.front() != '*') {
    return !name.empty() && name.front() == pattern.front() && matchesPattern(pattern.substr(1), name.substr(1));
  }
  // The star is tried as no digits, then as one more each time, until the rest of the pattern
  // fits: TabC[*] matches TabC[12] once the star has taken both digits. The first character that
  // is not a digit ends the search.
  for (std::size_t digits = 0;; ++digits) {
    if (matchesPattern(pattern.substr(1), name.substr(digits))) {
      return true;
    }
    if (digits == name.size() || name[digits] < '0' || name[digits] > '9') {
      return false;
    }
  }
}

// Records count from 1 and indexes from 0; this holds as long as CO2_TABLES lists its tables in
// record order.
std::size_t tableIndex(const TableInfo& table) { return static_cast<std::size_t>(table.record - 1); }

// The tables the key covers and how closely; false when it covers none.
bool coverTables(FileRule& rule) {
  // A star settles that the key is a pattern. Any other key is tried as a single table first and
  // as a group only when that fails, so a name that could mean both means the table.
  if (rule.key.find('*') != std::string::npos) {
    rule.closeness = Closeness::PATTERN;
    for (const TableInfo& table : CO2_TABLES) {
      if (matchesPattern(rule.key, table.name())) {
        rule.tables.push_back(tableIndex(table));
      }
    }
  } else if (const std::optional<TableInfo> table = findTable(rule.key)) {
    rule.closeness = Closeness::NAME;
    rule.tables.push_back(tableIndex(*table));
  } else {
    rule.closeness = Closeness::GROUP;
    for (const TableInfo& table : selectTables(rule.key)) {
      rule.tables.push_back(tableIndex(table));
    }
  }
  return !rule.tables.empty();
}

std::optional<FileError> readNumber(const toml::node& node, const std::string& what, Setting<double>& setting) {
  const std::optional<double> value = node.value<double>();
  // The line is filled in before the check, since the error is built from it.
  setting.line = lineOf(node.source());
  // Whole numbers are taken as well as floats, so abs = 2 and abs = 2.0 are alike. TOML can also
  // write inf and nan, which isfinite keeps out.
  if (!(node.is_floating_point() || node.is_integer()) || !value || !std::isfinite(*value) || *value < 0) {
    return FileError{setting.line, what + " must be a finite number, zero or more, not " + nodeText(node)};
  }
  setting.value = *value;
  return std::nullopt;
}

// The setting of one key of a rule; a failure when the key or its value is bad.
std::optional<FileError> readSetting(FileRule& rule, const toml::key& key, const toml::node& node) {
  const std::string name(key.str());
  const std::string what = escaped(name) + " of " + escaped(rule.key);
  const std::int64_t line = lineOf(node.source());
  if (name == "abs" || name == "rel") {
    Setting<double> setting;
    if (std::optional<FileError> error = readNumber(node, what, setting)) {
      return error;
    }
    (name == "abs" ? rule.absolute : rule.relative) = setting;
  } else if (name == "ulp") {
    const toml::value<std::int64_t>* count = node.as_integer();
    // Floats are refused apart from other kinds because the general message would quote 2.0 as 2
    // and seem to turn down a whole number.
    if (node.is_floating_point()) {
      return FileError{line, what + " must be a whole number, zero or more, written without a point or exponent: " +
                                 floatText(node) + " is a float, which is not accepted"};
    }
    if (count == nullptr || count->get() < 0) {
      return FileError{line, what + " must be a whole number, zero or more, not " + nodeText(node)};
    }
    // The count is known not to be negative here, so the cast keeps its value.
    rule.ulps = Setting<std::uint64_t>{static_cast<std::uint64_t>(count->get()), line};
  } else if (name == "nan-payload") {
    const toml::value<std::string>* text = node.as_string();
    if (text == nullptr || (text->get() != "report" && text->get() != "ignore")) {
      return FileError{line, what + " must be \"report\" or \"ignore\", not " + nodeText(node)};
    }
    rule.ignoreNanPayload = Setting<bool>{text->get() == "ignore", line};
  } else if (name == "allow") {
    std::optional<Allowance> allowance;
    // A number is a count and a string must be a percentage, so allow = 5 and allow = "5%" are
    // taken. The string "5" is refused here, although parseAllowance would take it as a count.
    if (const toml::value<std::int64_t>* count = node.as_integer(); count != nullptr && count->get() >= 0) {
      allowance = Allowance{count->get(), std::nullopt};
    } else if (const toml::value<std::string>* text = node.as_string(); text != nullptr && text->get().ends_with('%')) {
      allowance = parseAllowance(text->get());
    }
    if (!allowance) {
      return FileError{line, what + " must be a whole number of values or a percentage from \"0%\" to \"100%\", not " +
                                 nodeText(node)};
    }
    rule.allowance = Setting<Allowance>{*allowance, line};
  } else {
    // An unknown setting stops the reading. Passed over, a misspelt one would leave its tables
    // under another rule than the file seems to give.
    return FileError{lineOf(key.source()), "unknown setting " + shown(name) + " in the rule for " + escaped(rule.key) +
                                               " (abs, rel, ulp, nan-payload, allow)" +
                                               didYouMean(name, {"abs", "rel", "ulp", "nan-payload", "allow"})};
  }
  return std::nullopt;
}

std::optional<FileError> readRules(const toml::table& document, std::vector<FileRule>& rules) {
  for (auto&& [key, node] : document) {
    FileRule rule;
    rule.key = std::string(key.str());
    rule.line = lineOf(key.source());
    const toml::table* settings = node.as_table();
    if (settings == nullptr) {
      return FileError{rule.line, shown(rule.key) +
                                      " is not a rule: a rule is a table, [TabA1] or [\"TabC[*]\"], "
                                      "of abs, rel, ulp, nan-payload and allow"};
    }
    if (!coverTables(rule)) {
      // A pattern that matches nothing gets the general hint; a plain key gets the suggestion, if
      // there is one.
      const std::string meant = rule.closeness == Closeness::PATTERN ? "" : tableSuggestion(rule.key, true);
      return FileError{rule.line,
                       shown(rule.key) + " names no table" +
                           (meant.empty() ? " (" + tableNamesHint() + ", or a pattern such as TabC[*])" : meant)};
    }
    for (auto&& [name, value] : *settings) {
      if (std::optional<FileError> error = readSetting(rule, name, value)) {
        return error;
      }
    }
    rules.push_back(std::move(rule));
  }
  // The document's keys come sorted; its lines tell which came first.
  std::sort(rules.begin(), rules.end(), [](const FileRule& x, const FileRule& y) { return x.line < y.line; });
  return std::nullopt;
}

// It is indexed by Closeness, so its order must stay that of the enumerators.
constexpr std::array<std::string_view, 3> CLOSENESS_ORDER = {"name", "pattern", "group"};

// The value the closest of the rules covering a table sets; a failure when
// two rules equally close set it.
template <typename T>
std::optional<FileError> closestSetting(const std::vector<const FileRule*>& covering,
                                        std::optional<Setting<T>> FileRule::*field, std::string_view setting,
                                        std::string_view table, std::optional<T>& chosen) {
  const FileRule* closest = nullptr;
  for (const FileRule* rule : covering) {
    // The choice is made for one setting at a time and a rule silent on it takes no part, so a
    // table may have its abs from a rule of its own and its ulp from its group's.
    const std::optional<Setting<T>>& value = rule->*field;
    if (!value) {
      continue;
    }
    // The enumerators run from the closest to the widest, which lets a plain comparison choose;
    // reordering them would change which rule wins.
    if (closest == nullptr || rule->closeness < closest->closeness) {
      closest = rule;
    } else if (rule->closeness == closest->closeness) {
      return FileError{value->line, std::string(table) + "'s " + std::string(setting) + " is set by both " +
                                        shown(closest->key) + " (line " + std::to_string((closest->*field)->line) +
                                        ") and " + shown(rule->key) + ", each a " +
                                        std::string(CLOSENESS_ORDER[static_cast<std::size_t>(rule->closeness)])};
    }
  }
  if (closest != nullptr) {
    chosen = ((closest->*field))->value;
  }
  return std::nullopt;
}

// The settings the file gives one table, those it does not give left empty.
struct TableSettings {
  std::optional<double> absolute;
  std::optional<double> relative;
  std::optional<std::uint64_t> ulps;
  std::optional<bool> ignoreNanPayload;
  std::optional<Allowance> allowance;
};

// Each setting is settled on its own, and the first clash ends the work for the table. The
// covering rules keep the line order that readRules gave them, so a clash names the earlier rule
// first and is placed at the line of the later one.
std::optional<FileError> settingsOf(const std::vector<FileRule>& rules, std::size_t table, TableSettings& settings) {
  std::vector<const FileRule*> covering;
  for (const FileRule& rule : rules) {
    if (std::find(rule.tables.begin(), rule.tables.end(), table) != rule.tables.end()) {
      covering.push_back(&rule);
    }
  }
  const std::string_view name = CO2_TABLES[table].name();
  std::optional<FileError> error = closestSetting(covering, &FileRule::absolute, "abs", name, settings.absolute);
  if (!error) {
    error = closestSetting(covering, &FileRule::relative, "rel", name, settings.relative);
  }
  if (!error) {
    error = closestSetting(covering, &FileRule::ulps, "ulp", name, settings.ulps);
  }
  if (!error) {
    error = closestSetting(covering, &FileRule::ignoreNanPayload, "nan-payload", name, settings.ignoreNanPayload);
  }
  if (!error) {
    error = closestSetting(covering, &FileRule::allowance, "allow", name, settings.allowance);
  }
  return error;
}

// The line of the first byte outside ASCII that is neither in a string nor
// in a comment, where TOML allows none. toml++ 3.3 must not see one there: it
// asks of such a character whether it is whitespace, and for most of those
// up to U+FEFE (Latin-1's letters among them) that question runs into code
// it marks unreachable, which is undefined behaviour on a user's file.
std::optional<std::int64_t> lineOfBareNonAscii(std::string_view text) {
  std::int64_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      // It stops one short of the newline, so that the loop's own step lands there and the line is
      // counted above. With no newline left the scan ends.
      i = std::min(text.find('\n', i), text.size()) - 1;
    } else if (c == '"' || c == '\'') {
      // Three equal quotes open a multiline string. An empty string is two quotes without a third,
      // so it is read as a one-line string and closes at once.
      const bool multiline = text.substr(i, 3) == std::string(3, c);
      const std::string_view close = multiline ? text.substr(i, 3) : text.substr(i, 1);
      // A backslash escapes only between double quotes; between single quotes it is an ordinary
      // character, so '\' is a whole string.
      const bool escapes = c == '"';
      for (i += close.size(); i < text.size() && text.substr(i, close.size()) != close; ++i) {
        if (text[i] == '\n') {
          if (!multiline) {
            break;
          }
          ++line;
        } else if (escapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          // Passing the escaped character keeps \" from closing the string. A newline after the
          // backslash is not passed, as it still has to be counted.
          ++i;
        }
      }
      // A one-line string broken off by a newline ends here, and the scan goes on with the next
      // line. That the string was not closed is left for the parser to tell.
      if (i < text.size() && text[i] == '\n') {
        ++line;
      } else if (multiline) {
        // Up to two quotes of the string's own may stand just before its closing three.
        for (int more = 0; more < 2 && i + 3 < text.size() && text[i + 3] == c; ++more) {
          ++i;
        }
        // From the first of the closing three this leads to the last, and the loop's step goes
        // past it. In """a"""" the close is first seen at index 4, the extra quote moves it to 5,
        // and this gives 7, the last quote.
        i += 2;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80U) {
      return line;
    }
  }
  return std::nullopt;
}

// The settings of every table from the file; a failure when it does not read.
std::optional<FileError> readRuleFile(const std::string& text, const std::string& file,
                                      std::vector<TableSettings>& tables) {
  // This must come before the parse, which is not to be given such a text.
  if (const std::optional<std::int64_t> line = lineOfBareNonAscii(text)) {
    return FileError{*line, "a character other than ASCII outside a quoted string or a comment"};
  }
  toml::table document;
  try {
    document = toml::parse(text, file);
  } catch (const toml::parse_error& error) {
    // The parser's exception becomes the same FileError the other steps return, so the caller has
    // one kind of failure to deal with.
    return FileError{lineOf(error.source()), parserMessage(error.description())};
  }
  std::vector<FileRule> rules;
  if (std::optional<FileError> error = readRules(document, rules)) {
    return error;
  }
  // There is an entry for every table, in the order of CO2_TABLES, which stays empty where the
  // file says nothing of that table.
  tables.resize(CO2_TABLES.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (std::optional<FileError> error = settingsOf(rules, t, tables[t])) {
      return error;
    }
  }
  return std::nullopt;
}

// Reads the file into text; the platform's error number when that fails, else 0.
int readWholeFile(const std::string& file, std::string& text) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!stream) {
    return errno != 0 ? errno : EIO;
  }
  std::array<char, 4096> buffer{};
  for (;;) {
    // Clearing errno before each read ties a number found afterwards to that read. EIO stands in
    // where none was set, because 0 would tell the caller that all went well.
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get());
    text.append(buffer.data(), got);
    // A short read is either the end or an error, and ferror tells which. A file of exactly 4096
    // bytes takes a second read, which gets nothing.
    if (got < buffer.size()) {
      return std::ferror(stream.get()) != 0 ? (errno != 0 ? errno : EIO) : 0;
    }
  }
}

}  // namespace

std::optional<Allowance> parseAllowance(std::string_view text) {
  const bool percent = text.ends_with('%');
  if (percent) {
    text.remove_suffix(1);
  }
  // This keeps out signs, exponents, inf and nan, some of which from_chars would accept for a
  // double.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  if (!percent) {
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Checking where the parse ended refuses text that is a number only in part, such as 1.5 as a
    // count; a count too large for the type gives an error.
    if (error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return Allowance{count, std::nullopt};
  }
  double share = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), share);
  if (error != std::errc() || end != text.data() + text.size() || share > 100) {
    return std::nullopt;
  }
  // A percentage leaves the count at 0 and sets the share, so "5%" gives 0 and 5, while "12" gives
  // 12 and no share.
  return Allowance{0, share};
}

Result<ResolvedRules> resolveRules(const RuleOptions& options) {
  // One empty entry for each table is there from the start, so without a file the loop below still
  // makes every rule, from the options alone.
  std::vector<TableSettings> fromFile(CO2_TABLES.size());
  ResolvedRules resolved;
  if (options.tolerancesFile) {
    const std::string& file = *options.tolerancesFile;
    std::string text;
    if (const int error = readWholeFile(file, text); error != 0) {
      return Result<ResolvedRules>(
          LoadFailure(error, file, "cannot read " + shownName(file) + ": " + std::strerror(error)));
    }
    if (const std::optional<FileError> error = readRuleFile(text, file, fromFile)) {
      return Result<ResolvedRules>(
          LoadFailure(EINVAL, file, shownName(file) + ':' + std::to_string(error->line) + ": " + error->message));
    }
    resolved.fromFile = true;
  }
  std::optional<Allowance> allowance;
  if (options.allow) {
    // The option is parsed even if the file sets an allowance for every table, so a bad one is
    // refused in either case.
    allowance = parseAllowance(*options.allow);
    if (!allowance) {
      return Result<ResolvedRules>(LoadFailure(EINVAL, {},
                                               "the allowance must be a whole number of values or a percentage "
                                               "from 0% to 100%, not " +
                                                   shown(*options.allow)));
    }
  }
  for (const TableSettings& settings : fromFile) {
    TableRule rule;
    Tolerance& tolerance = rule.tolerance;
    // For the file's settings presence counts and not size, so abs = 0 makes this true.
    tolerance.given = options.toleranceGiven() || settings.absolute || settings.relative || settings.ulps;
    // The file goes before the option and the option before 0. If the file gives a table 0.5 and
    // the option is 0.1, that table gets 0.5 and those the file leaves out get 0.1.
    tolerance.absolute = settings.absolute.value_or(options.absolute.value_or(0));
    tolerance.relative = settings.relative.value_or(options.relative.value_or(0));
    tolerance.ulps = settings.ulps.value_or(options.ulps.value_or(0));
    tolerance.ignoreNanPayload = settings.ignoreNanPayload.value_or(options.nanPayload == "ignore");
    if (settings.allowance || allowance) {
      rule.allowance = settings.allowance ? *settings.allowance : *allowance;
      // One table with an allowance is enough to set this for the whole result.
      resolved.allowanceGiven = true;
    }
    resolved.tables.push_back(rule);
  }
  return Result<ResolvedRules>(std::move(resolved));
}

}  // namespace co2dta::findings
