#include "findings/words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace co2dta::findings {

using co2dta::recfile::CutPlace;
using co2dta::recfile::MapEnd;

namespace {

// The most bytes of an echoed token, and of a file name, a message shows.
constexpr std::size_t SHOWN_BYTES = 60;
constexpr std::size_t SHOWN_NAME_BYTES = 240;

bool continuationByte(unsigned char byte) { return byte >= 0x80 && byte <= 0xbf; }

// The length of the well-formed UTF-8 sequence at the start of the text, 0
// when its first byte begins none (the table of well-formed byte sequences
// of the Unicode standard: no overlong forms, no surrogates, nothing past
// U+10FFFF).
std::size_t sequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  // The first byte is read before any size test, so the text must not be empty; appendEscaped
  // calls this only while bytes remain.
  const unsigned char first = byte(0);
  if (first < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  // Leads 0xc0 and 0xc1 fall through to the last branch, because two bytes starting with them
  // could only spell values below 0x80.
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    // After 0xe0 a second byte below 0xa0 would spell a value under U+0800, and after 0xed one
    // above 0x9f a surrogate: ed a0 80 would be U+D800.
    low = first == 0xe0 ? 0xa0 : 0x80;
    high = first == 0xed ? 0x9f : 0xbf;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    // The second byte alone settles the range: f0 90 80 80 is U+10000 and f4 8f bf bf is U+10FFFF.
    low = first == 0xf0 ? 0x90 : 0x80;
    high = first == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text is refused before
  // byte(1) is read.
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t at = 2; at < length; ++at) {
    if (!continuationByte(byte(at))) {
      return 0;
    }
  }
  return length;
}

void appendOctal(std::string& out, unsigned char byte) {
  // An escape takes five bytes with its terminator: 0x1b becomes a backslash and 033. Three digits
  // are enough for 0xff, which is 377.
  char escape[8];
  (void)std::snprintf(escape, sizeof escape, "\\%03o", byte);
  out += escape;
}

// What is escaped besides controls, ill-formed bytes and backslashes.
enum class Also {
  NOTHING,
  QUOTE,          // ' , for text shown between quotes
  NONCHARACTERS,  // U+FFFE and U+FFFF, which XML 1.0 forbids
};

bool xmlNoncharacter(std::string_view sequence) { return sequence == "\xef\xbf\xbe" || sequence == "\xef\xbf\xbf"; }

// Appends the text escaped, up to limit bytes of it and never half a
// character; returns the bytes of the text taken.
std::size_t appendEscaped(std::string& out, std::string_view text, std::size_t limit, Also also) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequenceLength(text.substr(at));
    // An ill-formed byte is taken alone, so the walk moves on and tries again at the next byte: e2
    // 41 gives \342 and then A.
    const std::size_t taken = length == 0 ? 1 : length;
    // The limit counts bytes of the input, not of the longer escaped output. With a limit of 60
    // and a two-byte character at 59, the walk stops and returns 59.
    if (at + taken > limit) {
      break;
    }
    const auto first = static_cast<unsigned char>(text[at]);
    const bool c1Control = length == 2 && first == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
    // The backslash is escaped as well, so that an escape in the output cannot be confused with
    // the same characters in the input: a typed \033 comes out as \134033.
    const bool escape = length == 0 || c1Control || first < 0x20 || first == 0x7f || first == '\\' ||
                        (also == Also::QUOTE && first == '\'') ||
                        (also == Also::NONCHARACTERS && xmlNoncharacter(text.substr(at, taken)));
    for (std::size_t b = at; b < at + taken; ++b) {
      if (escape) {
        appendOctal(out, static_cast<unsigned char>(text[b]));
      } else {
        out += text[b];
      }
    }
    at += taken;
  }
  return at;
}

std::string droppedText(std::size_t dropped) {
  return " (and " + std::to_string(dropped) + " more byte" + (dropped == 1 ? "" : "s") + ")";
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  (void)appendEscaped(out, text, text.size(), Also::NOTHING);
  return out;
}

std::string xmlText(std::string_view text) {
  // Octal escapes add just backslashes and digits, so the entity pass leaves them alone. That pass
  // reads safe and writes out, so the & of a new entity is not escaped again.
  std::string safe;
  (void)appendEscaped(safe, text, text.size(), Also::NONCHARACTERS);
  std::string out;
  out.reserve(safe.size());
  for (const char c : safe) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string shown(std::string_view text) {
  std::string out = "'";
  // A quote inside the text comes out as \047, so the closing quote stays unmistakable.
  const std::size_t taken = appendEscaped(out, text, SHOWN_BYTES, Also::QUOTE);
  out += "'";
  if (taken < text.size()) {
    out += droppedText(text.size() - taken);
  }
  return out;
}

std::string shownName(std::string_view name) {
  std::string out;
  const std::size_t taken = appendEscaped(out, name, SHOWN_NAME_BYTES, Also::NOTHING);
  if (taken < name.size()) {
    out += "..." + droppedText(name.size() - taken);
  }
  return out;
}

std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("_./+-,:@%=", c) != nullptr;
  });
  if (plain && word.front() != '-') {
    return word;
  }
  // A control character or a byte that is not UTF-8 is never sent to the
  // terminal: bash, ksh, zsh and POSIX sh since 2024 read $'...' back with
  // its octal escapes (\033) as the bytes they stand for.
  if (const std::string safe = escaped(word); safe != word) {
    std::string quoted = "$'";
    for (const char c : safe) {
      quoted += c == '\'' ? std::string("\\047") : std::string(1, c);
    }
    return quoted + "'";
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string plural(std::int64_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

std::string wordText(std::uint64_t word, int bytes) {
  // The prefix, at most 16 digits and the terminator fit when bytes is at most 8. The width pads
  // but does not cut: 32 in 4 bytes gives 0x00000020.
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%0*" PRIx64, 2 * bytes, word);
  return text;
}

std::string_view endKindName(MapEnd::Kind kind) {
  switch (kind) {
    case MapEnd::NOTHING:
      return "nothing";
    case MapEnd::STRAY_BYTES:
      return "stray bytes";
    case MapEnd::CUT_RECORD:
      return "cut record";
    case MapEnd::READ_ERROR:
      return "read error";
    case MapEnd::SURPLUS_BYTES:
      return "surplus bytes";
  }
  return {};
}

std::string_view cutPlaceName(CutPlace place) {
  switch (place) {
    case CutPlace::LEADING_WORD:
      return "leading word";
    case CutPlace::PAYLOAD:
      return "payload";
    case CutPlace::TRAILING_WORD:
      return "trailing word";
  }
  return {};
}

std::string describeCut(const co2dta::recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  std::string text = "the file ends at byte " + std::to_string(map.size) + " inside the " +
                     std::string(cutPlaceName(end.cutPlace)) + " of its sub-record " +
                     std::to_string(end.cutSubrecord) + " (at byte " + std::to_string(end.cutSubrecordOffset) + ")";
  // A file that ends inside the leading word does not hold the whole length, so no claim can be
  // quoted.
  if (end.cutPlace != CutPlace::LEADING_WORD) {
    text += ", which claims " + std::to_string(end.claimedBytes) + " bytes";
  }
  return text + "; at least " + std::to_string(end.missingBytes) + " bytes are missing";
}

std::string describeEnd(const co2dta::recfile::RecordMap& map) {
  const MapEnd& end = map.end;
  const std::string after =
      map.records == 0 ? "at the start of the file" : "after record " + std::to_string(map.records);
  switch (end.kind) {
    case MapEnd::NOTHING:
      return map.records == 0 ? "the file is empty"
                              : "nothing follows record " + std::to_string(map.records) + ": the file ends at byte " +
                                    std::to_string(end.offset);
    case MapEnd::STRAY_BYTES:
      return std::to_string(end.bytes) + " stray byte" + (end.bytes == 1 ? "" : "s") + " at byte " +
             std::to_string(end.offset) + " " + after + ", too few for a length word";
    case MapEnd::CUT_RECORD:
      return "record " + std::to_string(end.cutOrdinal) + " at byte " + std::to_string(end.offset) +
             " is cut: " + describeCut(map);
    case MapEnd::READ_ERROR:
      return "reading failed at byte " + std::to_string(end.offset) + " " + after + ": " + std::strerror(end.error);
    case MapEnd::SURPLUS_BYTES:
      return plural(end.bytes, "byte") + " at byte " + std::to_string(end.offset) + " " + after +
             ", beyond the records of raw values";
  }
  return {};
}

std::string hexBytes(std::string_view bytes) {
  static constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Without the cast a char of 0x80 or more could be negative, and its shifted value would index
    // outside DIGITS.
    const auto byte = static_cast<unsigned char>(c);
    hex += DIGITS[byte >> 4U];
    hex += DIGITS[byte & 0xfU];
  }
  return hex;
}

std::string elementLabel(const TableInfo& table, int i, int j) {
  std::string label(table.name());
  label += '(';
  label += std::to_string(i);
  if (table.columns > 1) {
    label += ',';
    label += std::to_string(j);
  }
  label += ')';
  return label;
}

std::string bitsText(float value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const auto bits = std::bit_cast<std::uint32_t>(value);
  std::string text = "0x00000000";
  for (std::size_t at = 0; at < 8; ++at) {
    text[2 + at] = DIGITS[(bits >> (28 - 4 * at)) & 0xfU];
  }
  return text;
}

namespace {

constexpr std::array<double, 23> POWERS_OF_TEN = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// %.9g of a finite float other than zero, when plain double arithmetic decides
// it: the value scaled to nine digits before the point is one product or
// quotient by an exact power of ten, within 2^-23 of the true one, so its
// rounding is certain unless what follows the point lies near a half. The
// length written, or 0 to leave the value to to_chars.
std::size_t nineDigits(float value, char* text) {
  const double magnitude = std::fabs(static_cast<double>(value));
  // The decimal exponent of the first digit: floor(log2 |value| * log10(2)), or one more.
  const auto biased = static_cast<int>((std::bit_cast<std::uint32_t>(value) >> 23) & 0xffU);
  int decimal = ((biased - 127) * 78913) >> 18;
  double scaled = 0;
  for (int tries = 0; tries < 2; ++tries) {
    const int shift = 8 - decimal;
    if (shift < -22 || shift > 22) {
      return 0;
    }
    scaled = shift >= 0 ? magnitude * POWERS_OF_TEN[static_cast<std::size_t>(shift)]
                        : magnitude / POWERS_OF_TEN[static_cast<std::size_t>(-shift)];
    if (scaled < 1e9) {
      break;
    }
    ++decimal;
  }
  if (scaled < 1e8 || scaled >= 1e9) {
    return 0;
  }
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) {
    return 0;
  }
  std::uint32_t digits = whole + (fraction > 0.5 ? 1U : 0U);
  if (digits == 1000000000U) {
    digits = 100000000U;
    ++decimal;
  }
  char figures[9];
  for (int at = 8; at >= 0; --at) {
    figures[at] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int significant = 9;
  while (figures[significant - 1] == '0') {
    --significant;
  }
  char* out = text;
  if (value < 0) {
    *out++ = '-';
  }
  if (decimal < -4 || decimal >= 9) {
    *out++ = figures[0];
    if (significant > 1) {
      *out++ = '.';
      out = std::copy(figures + 1, figures + significant, out);
    }
    *out++ = 'e';
    *out++ = decimal < 0 ? '-' : '+';
    const int power = std::abs(decimal);
    if (power < 10) {
      *out++ = '0';
    }
    out = std::to_chars(out, out + 3, power).ptr;
  } else if (decimal >= 0) {
    out = std::copy(figures, figures + decimal + 1, out);
    if (significant > decimal + 1) {
      *out++ = '.';
      out = std::copy(figures + decimal + 1, figures + significant, out);
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -decimal - 1, '0');
    out = std::copy(figures, figures + significant, out);
  }
  return static_cast<std::size_t>(out - text);
}

}  // namespace

// printf's %.9g: nearly always decided in double arithmetic, else by
// to_chars, which writes the same digits as printf at a third of its cost; a
// page of every value of two files asks for 20,000.
char* writeValueText(float value, char* text) {
  if (!std::isfinite(value)) {
    const int length = std::snprintf(text, VALUE_TEXT_ROOM, "%.9g", static_cast<double>(value));
    return text + length;
  }
  if (value != 0) {
    if (const std::size_t length = nineDigits(value, text); length > 0) {
      return text + length;
    }
  }
  return std::to_chars(text, text + VALUE_TEXT_ROOM, static_cast<double>(value), std::chars_format::general, 9).ptr;
}

std::string valueText(float value) {
  char text[VALUE_TEXT_ROOM];
  return {text, writeValueText(value, text)};
}

}  // namespace co2dta::findings
