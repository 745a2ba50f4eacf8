// The framings as the texts a user reads list them, against the library's
// one list (co2dta/recfile/framing.h): the README's convert line, the manual's list
// of framings, the Python docstrings, and what the bash completion offers
// after --from and --to. A framing added to the library fails here until
// each of them names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "tests/support/process.h"

namespace {

const std::filesystem::path SOURCE = CO2DTA_SOURCE_DIR;

std::string textOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The library's framing names, in its order.
std::vector<std::string> libraryNames() {
  std::vector<std::string> names;
  names.reserve(co2dta::recfile::NAMED_FRAMINGS.size());
  for (const co2dta::recfile::NamedFraming& named : co2dta::recfile::NAMED_FRAMINGS) {
    names.emplace_back(named.name);
  }
  return names;
}

// The list that follows the first occurrence of opening in the text, up to closing, split at separator.
std::vector<std::string> listAfter(const std::string& text, const std::string& opening, const std::string& separator,
                                   const std::string& closing) {
  const std::size_t start = text.find(opening);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no \"" << opening << "\"";
    return {};
  }
  const std::size_t from = start + opening.size();
  const std::string list = text.substr(from, text.find(closing, from) - from);
  std::vector<std::string> names;
  for (std::size_t at = 0;;) {
    const std::size_t next = list.find(separator, at);
    names.push_back(trimmed(list.substr(at, next - at)));
    if (next == std::string::npos) {
      return names;
    }
    at = next + separator.size();
  }
}

struct ListedIn {
  const char* file;
  const char* opening;
  const char* separator;
  const char* closing;
  bool withAutoAndSpelling;  // auto before the names, the spelling by parts after them
};

TEST(FramingLists, EveryTextListsTheLibrarysFramingsInItsOrder) {
  const ListedIn texts[] = {
      {"README.md", "`co2dat convert IN -o OUT\\|- [--from ", "\\|", "]", true},
      {"bindings/python/co2dta/__init__.py", "framing names the file's framing as co2dat's --framing does (", ",", ")",
       false},
      {"bindings/python/co2dta/xarray_backend.py", "framing          the file's framing (", ",", ")", false},
  };
  for (const ListedIn& listed : texts) {
    SCOPED_TRACE(listed.file);
    std::vector<std::string> expected = libraryNames();
    if (listed.withAutoAndSpelling) {
      expected.insert(expected.begin(), std::string(co2dta::recfile::AUTO_FRAMING_NAME));
      expected.emplace_back(co2dta::recfile::FRAMING_SPELLING);
    }
    EXPECT_EQ(listAfter(textOf(SOURCE / listed.file), listed.opening, listed.separator, listed.closing), expected);
  }
}

TEST(FramingLists, TheManualDescribesEachFramingOnce) {
  // The tagged paragraphs of the list under "The framings, for": ".TP" then ".B name".
  const std::string page = textOf(SOURCE / "docs/co2dat.1");
  const std::size_t start = page.find("The framings, for");
  ASSERT_NE(start, std::string::npos);
  std::istringstream lines(page.substr(start, page.find("\n.RE\n", start) - start));
  std::vector<std::string> names;
  bool tagged = false;
  for (std::string line; std::getline(lines, line);) {
    if (tagged && line.rfind(".B ", 0) == 0) {
      std::string name = line.substr(3);
      for (std::size_t at = 0; (at = name.find("\\-", at)) != std::string::npos;) {
        name.replace(at, 2, "-");
      }
      names.push_back(name);
    }
    tagged = line.rfind(".TP", 0) == 0;
  }
  EXPECT_EQ(names, libraryNames());
}

// What the completion offers for the option's value, sorted, as bash shows it.
std::vector<std::string> completed(const std::string& option) {
  const std::string script = (SOURCE / "tools/co2dat-completion.bash").string();
  const testsupport::ProcessResult run =
      testsupport::runProcess({"/bin/bash", "-c",
                               R"(source "$1" && COMP_WORDS=("$2" convert co2.dat "$3" "") && COMP_CWORD=4 && _co2dat &&
          printf '%s\n' "${COMPREPLY[@]}")",
                               "bash", script, testsupport::builtProgram("co2dat").string(), option});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::vector<std::string> words;
  std::istringstream lines(run.out);
  for (std::string word; std::getline(lines, word);) {
    words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  return words;
}

TEST(FramingLists, TheCompletionOffersTheLibrarysFramings) {
  std::vector<std::string> names = libraryNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(completed("--to"), names);
  names.emplace_back(co2dta::recfile::AUTO_FRAMING_NAME);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(completed("--from"), names);
}

}  // namespace
