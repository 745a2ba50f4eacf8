/*
 * Runs a co2dat command line inside the process and judges what it wrote. runCo2dat builds a fresh
 * parser and in-memory streams for a call, so a run leaves its status and text in the
 * CommandResult, which messagesOf and refusedAsAnotherKind then examine. Pictures go through expat
 * in xmlProblem, while pages go through a small hand-written scanner under htmlProblem, in which
 * one position moves forward through the text and a stack holds the open elements. Both page
 * checks answer with the first problem found, or an empty string. splitTwoFiles is separate: it
 * cuts one fuzz input into the two files a comparison needs.
 */
#include "tests/fuzz/fuzz_command.h"

#include <expat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>

#include "co2dta/recfile/content_kind.h"
#include "tools/commands/commands.h"
#include "tools/netcdf/netcdf_commands.h"
#include "tools/shared/command.h"

namespace fuzzing {

CommandResult runCo2dat(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  co2tool::CommandRun run{out, err, in, co2tool::status::OK, &co2tool::NETCDF_STEPS};
  CLI::App app("co2dat", "co2dat");
  // Exactly one command must be given; none at all is a ParseError and so ends in the catch below.
  app.require_subcommand(1);
  for (const co2tool::Command& command : co2tool::COMMANDS) {
    co2tool::addCommand(app, command, run);
  }
  // CLI11's parse of a vector takes arguments from the back, so they are handed over in reverse to
  // be read in the order given.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  CommandResult result;
  try {
    app.parse(reversed);
    // Read only after parse returns, since the command runs during the parse and leaves its status
    // in run.
    result.status = run.status;
  } catch (const CLI::ParseError& error) {
    err << error.what() << '\n';
    result.status = co2tool::status::TROUBLE;
    result.refusedByParser = true;
  }
  result.out = out.str();
  result.err = err.str();
  return result;
}

bool messagesOf(std::string_view text, std::string_view command) {
  const std::string naming = "co2dat " + std::string(command) + ": ";
  // The final newline is also what ends the loop below: without it, find would return npos, npos +
  // 1 would wrap to 0, and the scan would start over for ever. An empty text fails here too.
  if (!text.starts_with(naming) || !text.ends_with('\n')) return false;
  for (std::size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
    const std::string_view line = text.substr(start);
    if (!line.starts_with(naming) && !line.starts_with("  ")) return false;
  }
  return true;
}

// The kind is worked out afresh from the leading bytes of the inputs, so a refusal counts only if
// at least one file really is of another kind. The head is cut to the file's size because first()
// must not be asked for more bytes than the span has.
bool refusedAsAnotherKind(const CommandResult& result, std::string_view command,
                          std::initializer_list<std::span<const std::byte>> files) {
  const auto ofAnotherKind = [](std::span<const std::byte> bytes) {
    return co2dta::recfile::contentKind(bytes.first(std::min(bytes.size(), co2dta::recfile::CONTENT_HEAD_BYTES))) !=
           co2dta::recfile::ContentKind::RECORDS;
  };
  return result.status == 2 && std::any_of(files.begin(), files.end(), ofAnotherKind) &&
         result.err.find("not a record file") != std::string::npos && messagesOf(result.err, command);
}

namespace {

struct XmlState {
  int depth = 0;
  bool rootIsSvg = false;
};

void startElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* state = static_cast<XmlState*>(data);
  // Only the element met at depth 0 is the root. The parser joins namespace and local name with a
  // space, so an svg in a namespace arrives as "<namespace> svg" and one without as plain "svg";
  // both are accepted.
  if (state->depth++ == 0) {
    state->rootIsSvg = std::string_view(name) == "svg" || std::string_view(name).ends_with(" svg");
  }
}

void endElement(void* data, const XML_Char* /*name*/) { --static_cast<XmlState*>(data)->depth; }

}  // namespace

std::string xmlProblem(std::string_view text) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, ' '),
                                                                            &XML_ParserFree);
  XmlState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), startElement, endElement);
  // The whole text is passed as the final piece, so a document cut short is an error rather than a
  // wait for more input.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::string("not well-formed XML at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
           XML_ErrorString(XML_GetErrorCode(parser.get()));
  }
  if (!state.rootIsSvg) {
    return "the document is not an svg element";
  }
  return {};
}

namespace {

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0xf0U && lead <= 0xf4U) {
      length = 4;
      code = lead & 0x07U;
    } else if (lead >= 0xe0U) {
      length = 3;
      code = lead & 0x0fU;
    } else if (lead >= 0xc2U && lead < 0xe0U) {
      length = 2;
      code = lead & 0x1fU;
    } else if (lead >= 0x80U) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0U) != 0x80U) return false;
      code = (code << 6U) | (next & 0x3fU);
    }
    // The smallest code point that needs this length, which turns away overlong forms: E0 80 80
    // decodes to 0, below 0x800. Two-byte forms need no bound, as the lowest lead, C2, already
    // gives 0x80. The next line also refuses surrogates (ED A0 80 is 0xD800) and codes past the
    // Unicode range (F4 90 80 80 is 0x110000).
    const std::uint32_t least = length == 4 ? 0x10000U : length == 3 ? 0x800U : 0U;
    if (code < least || code > 0x10ffffU || (code >= 0xd800U && code <= 0xdfffU)) return false;
    i += length;
  }
  return true;
}

// The length of the entity at the start of the text; nothing when it is none.
std::optional<std::size_t> entityLength(std::string_view text) {
  // The caller has seen the & at index 0, so n starts behind it. digitsOf moves n over the
  // matching characters and tells whether there were any; its limit of 40 keeps a long run of
  // letters from being scanned to its end. For "&amp;" n stops at 4, on the semicolon, and the
  // length is 5.
  std::size_t n = 1;
  const auto digitsOf = [&](auto isDigit) {
    const std::size_t first = n;
    while (n < text.size() && n < 40 && isDigit(static_cast<unsigned char>(text[n]))) ++n;
    return n > first;
  };
  bool named = false;
  if (text.substr(1, 2) == "#x" || text.substr(1, 2) == "#X") {
    n = 3;
    named = digitsOf([](unsigned char c) { return std::isxdigit(c) != 0; });
  } else if (text.substr(1, 1) == "#") {
    n = 2;
    named = digitsOf([](unsigned char c) { return std::isdigit(c) != 0; });
  } else if (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n])) != 0) {
    named = digitsOf([](unsigned char c) { return std::isalnum(c) != 0; });
  }
  if (!named || n >= text.size() || text[n] != ';') return std::nullopt;
  return n + 1;
}

// These elements have no end tag, so the scanner must not put them on its stack. Names are
// compared as written, in lower case.
bool isVoid(std::string_view name) {
  static constexpr std::array<std::string_view, 13> VOID = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                                            "input", "link", "meta", "source", "track", "wbr"};
  return std::find(VOID.begin(), VOID.end(), name) != VOID.end();
}

std::string lineAt(std::string_view text, std::size_t position) {
  return "line " +
         std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n') + 1);
}

struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool selfClosed = false;
};

// Reads the start tag at text[pos] ('<' then a letter) and moves pos past it; a problem, or empty.
std::string readStartTag(std::string_view text, std::size_t& pos, Tag& tag) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
  std::size_t n = pos + 1;
  while (n < text.size() && (std::isalnum(static_cast<unsigned char>(text[n])) != 0 || text[n] == '-')) ++n;
  tag.name = std::string(text.substr(pos + 1, n - pos - 1));
  for (;;) {
    while (n < text.size() && isSpace(text[n])) ++n;
    if (n >= text.size()) return "a tag <" + tag.name + " that does not end";
    if (text[n] == '>') break;
    if (text.substr(n, 2) == "/>") {
      tag.selfClosed = true;
      // Steps onto the >, so that both ways out of the loop leave n there and pos = n + 1 is right
      // for either.
      ++n;
      break;
    }
    const std::size_t nameStart = n;
    while (n < text.size() && !isSpace(text[n]) &&
           std::string_view("=/>\"'<").find(text[n]) == std::string_view::npos) {
      ++n;
    }
    // No character was taken as a name, so the loop would make no progress from here; a lone / or
    // a quote without a name ends up in this case.
    if (n == nameStart) return "a stray " + std::string(1, text[n]) + " in <" + tag.name + ">";
    const std::string name(text.substr(nameStart, n - nameStart));
    std::string value;
    if (n < text.size() && text[n] == '=') {
      ++n;
      if (n >= text.size() || (text[n] != '"' && text[n] != '\'')) {
        return "attribute " + name + " of <" + tag.name + "> is not quoted";
      }
      const char quote = text[n++];
      const std::size_t end = text.find(quote, n);
      if (end == std::string_view::npos) return "attribute " + name + " of <" + tag.name + "> does not end";
      for (std::size_t c = n; c < end; ++c) {
        if (text[c] == '<') return "a < in attribute " + name + " of <" + tag.name + ">";
        if (text[c] == '&') {
          // The view stops at the closing quote, so an entity cannot borrow a semicolon from
          // beyond the value. The step is one short of the entity's length because the loop adds
          // the last one.
          const std::optional<std::size_t> entity = entityLength(text.substr(c, end - c));
          if (!entity) return "an & that is no entity in attribute " + name + " of <" + tag.name + ">";
          c += *entity - 1;
        }
      }
      value = std::string(text.substr(n, end - n));
      n = end + 1;
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated attribute
    // shows. An attribute without = is kept with an empty value.
    if (!tag.attributes.emplace(name, value).second) return "attribute " + name + " twice in <" + tag.name + ">";
  }
  pos = n + 1;
  return {};
}

// Names on the stack open are the elements not yet closed, innermost last. Entries go into scripts
// as they are met, so some may be there even when a problem is returned later.
std::string htmlStructureProblem(std::string_view text, std::map<std::string, std::string>& scripts) {
  static constexpr std::string_view DOCTYPE = "<!DOCTYPE html>";
  if (!text.starts_with(DOCTYPE)) return "without the doctype <!DOCTYPE html>";
  std::vector<std::string> open;
  int roots = 0;
  for (std::size_t pos = DOCTYPE.size(); pos < text.size();) {
    const char c = text[pos];
    if (c == '&') {
      const std::optional<std::size_t> entity = entityLength(text.substr(pos));
      if (!entity) return "an & that is no entity at " + lineAt(text, pos);
      pos += *entity;
    } else if (c != '<') {
      if (open.empty() && std::string_view(" \n\t\r").find(c) == std::string_view::npos) {
        return "text outside <html> at " + lineAt(text, pos);
      }
      ++pos;
    } else if (text.substr(pos, 4) == "<!--") {
      const std::size_t end = text.find("-->", pos + 4);
      if (end == std::string_view::npos) return "a comment that does not end at " + lineAt(text, pos);
      pos = end + 3;
    } else if (text.substr(pos, 2) == "</") {
      const std::size_t end = text.find('>', pos);
      const std::string name(text.substr(pos + 2, end == std::string_view::npos ? 0 : end - pos - 2));
      // The missing > is tested first, so end + 1 below is a real position. The name must equal
      // the innermost open element exactly, which refuses crossed tags such as <b><i></b>.
      if (end == std::string_view::npos || open.empty() || open.back() != name) {
        return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">") + " at " +
               lineAt(text, pos);
      }
      open.pop_back();
      pos = end + 1;
    } else if (pos + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[pos + 1])) != 0) {
      const std::size_t start = pos;
      Tag tag;
      if (std::string problem = readStartTag(text, pos, tag); !problem.empty()) {
        return problem + " at " + lineAt(text, start);
      }
      // roots is raised only when the tag is html, thanks to the short circuit; a second html
      // element after the first has closed therefore fails here.
      if (open.empty() && (tag.name != "html" || ++roots > 1)) return "<" + tag.name + "> outside <html>";
      if (isVoid(tag.name) || tag.selfClosed) continue;
      if (tag.name == "script" || tag.name == "style") {
        const std::string close = "</" + tag.name + ">";
        // The contents are raw text, so < and & in them are not examined. The first "</script"
        // ends the element wherever it stands, even inside a JSON string, and must be followed
        // directly by >.
        const std::size_t end = text.find("</" + tag.name, pos);
        if (end == std::string_view::npos || text.substr(end, close.size()) != close) {
          return "<" + tag.name + "> that does not end at " + lineAt(text, start);
        }
        if (tag.attributes["type"] == "application/json") {
          // A later script with the same id replaces the earlier one, and one without an id is
          // stored under the empty key.
          scripts[tag.attributes["id"]] = std::string(text.substr(pos, end - pos));
        }
        pos = end + close.size();
        continue;
      }
      open.push_back(tag.name);
    } else {
      return "a < that begins no tag at " + lineAt(text, pos);
    }
  }
  if (!open.empty()) return "<" + open.back() + "> is not closed";
  if (roots != 1) return "no <html> element";
  return {};
}

}  // namespace

std::string htmlProblem(std::string_view text, std::map<std::string, std::string>& scripts) {
  // Checked before the structure, so scripts is left untouched when this fails.
  if (!validUtf8(text)) return "not UTF-8";
  return htmlStructureProblem(text, scripts);
}

// The parts are views into bytes, not copies, so the input must outlive them. For 01 03 00 00 80
// followed by six bytes, flags is 1, the length reads 0x80000003, detecting is true, and a and b
// get three bytes each.
TwoFiles splitTwoFiles(std::span<const std::byte> bytes) {
  TwoFiles files;
  if (bytes.size() < 5) {
    files.a = files.b = bytes;
    return files;
  }
  files.flags = static_cast<unsigned>(bytes[0]);
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(bytes[1 + i]) << (8 * i);
  const std::span<const std::byte> both = bytes.subspan(5);
  files.detecting = (length >> 31U) != 0;
  // A size larger than what remains is cut to it, which leaves b empty; any input of five bytes or
  // more therefore splits without error.
  files.a = both.first(std::min<std::size_t>(length & 0x7fff'ffffU, both.size()));
  files.b = both.subspan(files.a.size());
  return files;
}

}  // namespace fuzzing
