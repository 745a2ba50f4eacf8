// What co2dat's messages make of text from outside: escaped so that nothing
// reaches a terminal raw, cut at a character with a count, wrapped into lines
// a person reads and a script joins back.
#include "tools/shared/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "findings/document.h"
#include "findings/words.h"
#include "tools/commands/commands.h"
#include "tools/shared/command.h"

namespace {

// One row of a table of inputs and expected outputs, used by both escaping tests. The name goes to
// SCOPED_TRACE, so a failure inside the loop says which row it came from.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

// A byte that is not kept becomes a backslash and three octal digits, so 0x1b (27) gives \033. The
// backslash is escaped too, as \134, so a backslash in the output can only begin an escape. Some
// inputs are written as two adjacent literals because a hex escape swallows every hex digit after
// it: \x9b followed directly by 2J would take the 2 as well.
TEST(Escaped, ControlsAndBytesThatAreNotUtf8AreOctalOthersKept) {
  const EscapeCase cases[] = {
      {"plain ASCII", "co2.dat", "co2.dat"},
      {"C0 controls and DEL", "a\x1b[2J\tb\x7f", "a\\033[2J\\011b\\177"},
      {"backslash", "a\\b", "a\\134b"},
      {"C1 control CSI",
       "a\xc2\x9b"
       "2J",
       "a\\302\\2332J"},
      {"C1 control NEL and the last one", "\xc2\x85\xc2\x9f", "\\302\\205\\302\\237"},
      {"first character past the C1 controls", "\xc2\xa0", "\xc2\xa0"},
      {"two, three and four bytes", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\x8d",
       "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\x8d"},
      {"Latin-1 byte", "caf\xe9", "caf\\351"},
      {"lone continuation byte", "\x80x", "\\200x"},
      {"overlong slash", "\xc0\xaf", "\\300\\257"},
      {"overlong three bytes", "\xe0\x80\xaf", "\\340\\200\\257"},
      {"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"sequence cut by the end", "ab\xe6\x97", "ab\\346\\227"},
      {"sequence cut by ASCII",
       "\xe6"
       "a",
       "\\346a"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row is shorter than the length at which shown cuts, so shown must give the escaped
    // text with nothing but quotes added.
    EXPECT_EQ(co2tool::escaped(c.text), c.escaped);
    EXPECT_EQ(co2tool::shown(c.text), "'" + c.escaped + "'");
  }
  // The apostrophe is escaped only where it would end the quoting: shown puts quotes around its
  // text, shownName does not.
  EXPECT_EQ(co2tool::shown("it's"), "'it\\047s'");
  EXPECT_EQ(co2tool::shownName("it's"), "it's");
}

// Tab and newline become octal although XML allows them, and an ampersand already in the text is
// escaped again, so that a parser gives back the literal characters.
TEST(XmlText, EscapedAsForATerminalThenMarkupAsEntities) {
  const EscapeCase cases[] = {
      {"plain text and kept UTF-8", "TabC[1] of caf\xc3\xa9.dat", "TabC[1] of caf\xc3\xa9.dat"},
      {"markup", "<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
      {"an entity is not taken for one", "&amp;", "&amp;amp;"},
      {"controls, tab and newline", "a\x01\t\n\x7f\xc2\x85", "a\\001\\011\\012\\177\\302\\205"},
      {"ill-formed UTF-8", "\xc0\xaf\x80\xed\xa0\x80\xe6\x97<", "\\300\\257\\200\\355\\240\\200\\346\\227&lt;"},
      {"the two noncharacters XML forbids", "\xef\xbf\xbe\xef\xbf\xbf", "\\357\\277\\276\\357\\277\\277"},
      {"the characters beside them", "\xef\xbf\xbd\xf0\x90\x80\x80", "\xef\xbf\xbd\xf0\x90\x80\x80"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(co2tool::xmlText(c.text), c.escaped);
  }
}

// A command a message proposes, run as it is printed, names the file itself;
// nothing in it reaches the terminal raw.
TEST(ShellWord, PlainAsItIsOthersQuotedControlsEscapedInDollarQuotes) {
  const EscapeCase cases[] = {
      {"plain", "dir/co2-1.dat", "dir/co2-1.dat"},
      {"blank", "my co2.dat", "'my co2.dat'"},
      {"quote", "it's.dat", "'it'\\''s.dat'"},
      {"leading dash", "-o.dat", "'-o.dat'"},
      {"empty", "", "''"},
      {"UTF-8 kept", "r\xc3\xa9sum\xc3\xa9.dat", "'r\xc3\xa9sum\xc3\xa9.dat'"},
      {"escape sequence", "a\x1b[31m'b", "$'a\\033[31m\\047b'"},
      {"backslash with a control", "a\\b\n", "$'a\\134b\\012'"},
      {"not UTF-8", "a\xff.dat", "$'a\\377.dat'"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(co2tool::shellWord(c.text), c.escaped);
  }
}

// The limit for shown is 60 bytes of input, counted before escaping.
TEST(Shown, CutsAtACharacterAndCountsWhatItDropped) {
  EXPECT_EQ(co2tool::shown(std::string(61, 'x')), "'" + std::string(60, 'x') + "' (and 1 more byte)");
  // 59 bytes, then a character of three bytes that does not fit whole.
  const std::string text = std::string(59, 'x') + "\xe6\x97\xa5" + "yz";
  // The text is 59 + 3 + 2 = 64 bytes. Keeping 60 would split the character, so the cut moves back
  // to 59 and the count is 3 + 2 = 5.
  EXPECT_EQ(co2tool::shown(text), "'" + std::string(59, 'x') + "' (and 5 more bytes)");
  // An escaped byte counts as the one byte it is, not as its four characters.
  EXPECT_EQ(co2tool::shown(std::string(60, '\x1b')).size(), 2 + 60 * 4U);

  // This name has 9 + 300 + 8 = 317 bytes. shownName keeps 240 and reports the other 77.
  const std::string longName = "/scratch/" + std::string(300, 'd') + "/co2.dat";
  const std::string name = co2tool::shownName(longName);
  EXPECT_EQ(name, longName.substr(0, 240) + "... (and " + std::to_string(longName.size() - 240) + " more bytes)");
}

// Undoes the wrapping line by line and compares the result with the input, so a lost, doubled or
// altered character shows up wherever the breaks fall.
TEST(Wrapped, LinesFitAndJoinBackIntoTheParagraph) {
  const std::string paragraph =
      "Record 22 (TabE[2]) at byte 38988 is cut: the file ends at byte 39000 inside the payload of its "
      "sub-record 1 (at byte 38988), which claims 156 bytes; at least 152 bytes are missing.";
  const std::string text = co2tool::wrapped(paragraph, "warning: ");
  ASSERT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string joined;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 79U) << line;
    if (count > 0) {
      // Searching backwards from position 0 can match only at the start, which makes this a test
      // for the two-space indent. It is an ASSERT because the next lines index and cut the string
      // at 2.
      ASSERT_EQ(line.rfind("  ", 0), 0U) << line;
      EXPECT_NE(line[2], ' ');
      // The indent stands for the single space at which the line was broken, so one space goes
      // back in its place.
      line = " " + line.substr(2);
    }
    joined += line;
  }
  // Guards the test itself: with fewer than three lines the indent would hardly be exercised.
  EXPECT_GT(count, 2);
  EXPECT_EQ(joined, "warning: " + paragraph);
  // A word longer than a line is kept whole, on a line of its own.
  const std::string word(100, 'w');
  EXPECT_EQ(co2tool::wrapped("a " + word + " b"), "a\n  " + word + "\n  b\n");
}

TEST(NearestNames, AFewEditsAwayIncludingASwapAndNothingWhenFar) {
  std::vector<std::string> commands;
  for (const co2tool::Command& command : co2tool::COMMANDS) {
    commands.emplace_back(command.name);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"chekc", {"check"}},  // two neighbours swapped: one edit
      {"dmp", {"dump"}},     // one dropped
      {"recrods", {"records"}},
      {"conevrt", {"convert"}},
      {"dif", {"diff"}},
      {"pot", {"plot"}},
      {"exprot", {"export"}},
      {"bogus", {}},  // nothing near
      {"x", {}},      // too short for any edit to be a guess
      {"chk", {}},    // two edits, more than half the word
      {"wirte", {"write"}},
  };
  for (const auto& [word, expected] : cases) {
    EXPECT_EQ(co2tool::nearestNames(word, commands), expected) << word;
  }
  EXPECT_EQ(co2tool::nearestNames("--als", {"--abs", "--all", "--ulp", "--abs"}),
            (std::vector<std::string>{"--abs", "--all"}));
  EXPECT_EQ(co2tool::didYouMean("--jsno", {"--help", "--json", "--framing"}), "; did you mean --json?");
  EXPECT_EQ(co2tool::didYouMean("--als", {"--abs", "--all", "--rel"}), "; did you mean --abs or --all?");
  EXPECT_EQ(co2tool::didYouMean("--frob", {"--abs", "--all"}), "");
}

}  // namespace

namespace {

// A document written as JSON keeps its keys in the order they were set, a
// key set again in its first place, and each number's kind: what diff's
// document depends on to come out the same as when it was built as JSON.
TEST(JsonOf, KeysInTheirOrderAKeySetAgainInPlaceNumbersOfTheirKind) {
  using co2dta::findings::Document;
  Document document = Document::Object{{"z", nullptr}, {"a", 1}};
  document["m"] = Document::array({-1, std::numeric_limits<std::uint64_t>::max(), 0.1, "x", true});
  document.update(Document::Object{{"z", Document::Object{{"b", 2.5}}}, {"n", std::int64_t{-7}}});
  document["a"] = "again";
  EXPECT_EQ(co2tool::jsonOf(document).dump(),
            R"({"z":{"b":2.5},"a":"again","m":[-1,18446744073709551615,0.1,"x",true],"n":-7})");
  EXPECT_EQ(document.find("nothing"), nullptr);
  EXPECT_EQ(*document.find("a")->string(), "again");
  EXPECT_EQ(co2tool::jsonOf(Document()).dump(), "null");
  EXPECT_EQ(co2tool::jsonOf(Document::array()).dump(), "[]");
}

}  // namespace

namespace {

// A value's text is printf's %.9g of it, and its bits "0x%08x": the text dump,
// diff and the report's page show, whichever way it is made.
TEST(ValueText, IsPrintfsNineDigitsAndBitsItsHexWord) {
  const auto printed = [](const char* format, auto value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  using limits = std::numeric_limits<float>;
  // Among them ties at the tenth digit (1048576.125 has ten digits, the last a 5) and values beyond the
  // powers of ten a double holds exactly (1e-15, 3e31).
  std::vector<float> values = {0.0F,
                               -0.0F,
                               1.0F,
                               -1.0F,
                               0.1F,
                               1.0F / 3,
                               1e-4F,
                               9.99999e-5F,
                               123456789.0F,
                               999999999.0F,
                               1e9F,
                               99999.9961F,
                               1048576.125F,
                               1048576.375F,
                               -1048576.625F,
                               1e-15F,
                               3e31F,
                               limits::min(),
                               limits::max(),
                               limits::denorm_min(),
                               -limits::denorm_min() * 3,
                               limits::infinity(),
                               -limits::infinity(),
                               limits::quiet_NaN(),
                               -limits::quiet_NaN()};
  // And 200,000 words of a fixed sequence: every exponent, subnormals, NaNs of either sign among them.
  std::uint32_t state = 12345;
  for (int k = 0; k < 200000; ++k) {
    state = state * 1664525U + 1013904223U;
    values.push_back(std::bit_cast<float>(state));
  }
  for (const float value : values) {
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(value));
    EXPECT_EQ(co2dta::findings::valueText(value), printed("%.9g", static_cast<double>(value)));
    EXPECT_EQ(co2dta::findings::bitsText(value), printed("0x%08x", std::bit_cast<std::uint32_t>(value)));
  }
}

}  // namespace

namespace {

// RFC 4648's test vectors, every length of the last group among them, and bytes past ASCII.
TEST(Base64, IsTheStandardsEncodingPaddedWithEquals) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xff\xfe\x00"s, "//4A"}};
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(co2tool::base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), encoded)
        << bytes;
  }
}

}  // namespace
