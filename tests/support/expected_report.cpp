/*
 * Each report is put together from line builders that return text ending in a newline, while a
 * UtilityFailure carries the values that vary. The failure makers fill one in, its in() and of()
 * return altered copies, and headlineOf and reportOf turn it into text. Both pick the headline by
 * code: below 200 it is an error number worded by strerror, otherwise a layer code worded by
 * layerText. The only state kept between calls is the set of converted Japanese texts inside
 * layerText.
 */
#include "tests/support/expected_report.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

constexpr std::size_t NAME_FIELD_LENGTH = 180;

constexpr std::string_view JAPANESE_209_UTF8 = "存在していないファイルに対して'OLD'を指定しています";
constexpr std::string_view JAPANESE_217_UTF8 = "ファイルの終わりを越えて入力しようとしています";
constexpr std::string_view JAPANESE_219_UTF8 = "レコードの終わりを越えて入出力しようとしています";

// The EUC-JP bytes of UTF-8 text, by glibc's iconv.
std::string toEucJp(std::string_view utf8) {
  const iconv_t converter = ::iconv_open("EUC-JP", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert UTF-8 to EUC-JP: ") + std::strerror(errno));
  }
  std::string in(utf8);
  // No character needs more than twice its UTF-8 length in EUC-JP: ASCII stays one byte and a
  // three-byte kana becomes two. The extra byte keeps the buffer non-empty for empty text.
  std::vector<char> out(2 * in.size() + 1);
  char* inPointer = in.data();
  std::size_t inLeft = in.size();
  char* outPointer = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = ::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  ::iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) {
    throw std::runtime_error("iconv could not convert '" + std::string(utf8) + "' to EUC-JP");
  }
  // The buffer has no terminating NUL, so the length is what iconv used: the capacity less what it
  // left over.
  return {out.data(), out.size() - outLeft};
}

}  // namespace

int readLine(int record) {
  if (record <= 2) return 71;
  if (record <= 8) return 77;
  if (record <= 14) return 83;
  if (record <= 20) return 99;
  return 103;
}

std::string layerText(int code, Language language) {
  // The first call converts all three texts, whatever its code and language, so a missing EUC-JP
  // converter throws even when English is asked for.
  static const std::string japanese209 = toEucJp(JAPANESE_209_UTF8);
  static const std::string japanese217 = toEucJp(JAPANESE_217_UTF8);
  static const std::string japanese219 = toEucJp(JAPANESE_219_UTF8);
  const bool english = language == Language::ENGLISH;
  switch (code) {
    case 209:
      return english ? std::string(TEXT_209) : japanese209;
    case 217:
      return english ? std::string(TEXT_217) : japanese217;
    case 219:
      return english ? std::string(TEXT_219) : japanese219;
    default:
      throw std::invalid_argument("no text for layer code " + std::to_string(code));
  }
}

std::string nameField(std::string_view name) {
  std::string field(name);
  // Pads but never cuts: "co2.dat" gets 173 blanks, and a name longer than the field comes back
  // whole.
  if (field.size() < NAME_FIELD_LENGTH) field.resize(NAME_FIELD_LENGTH, ' ');
  return field;
}

std::string layerHeadline(int code, std::string_view statement, std::string_view text, int unit) {
  return "FIO-F-" + std::to_string(code) + "/" + std::string(statement) + "/unit=" + std::to_string(unit) + "/" +
         std::string(text) + ".\n";
}

// The slot after "FIO-F-" stays empty here, since the error number goes at the end of the second
// line instead.
std::string hostHeadline(int error, std::string_view statement, int unit) {
  return "FIO/stdio: " + std::string(std::strerror(error)) + "\nFIO-F-/" + std::string(statement) +
         "/unit=" + std::to_string(unit) + "/error code returned by host stdio - " + std::to_string(error) + ".\n";
}

std::string connectedFileLine(std::string_view path, std::int64_t record) {
  return " File name = " + std::string(path) +
         "    unformatted, sequential access   record = " + std::to_string(record) + "\n";
}

std::string openTextFileLine(std::string_view text) { return " File name = " + std::string(text) + "\n"; }

std::string positionLine(std::string_view source, int line) {
  return " In source file " + std::string(source) + ", at line number " + std::to_string(line) + "\n";
}

UtilityFailure UtilityFailure::in(Language other) const {
  UtilityFailure failure = *this;
  failure.language = other;
  return failure;
}

UtilityFailure UtilityFailure::of(std::string path) const {
  UtilityFailure failure = *this;
  failure.file = std::move(path);
  return failure;
}

UtilityFailure openFailure(int code) { return {code, "OPEN", std::nullopt, OPEN_LINE}; }

UtilityFailure readFailure(int code, std::int64_t record) {
  // The initializers follow the member order of UtilityFailure; language and file keep their
  // defaults.
  return {code, READ, record, readLine(static_cast<int>(record))};
}

// The failure keeps only a view of the statement, so the characters behind it must outlive the
// failure.
UtilityFailure statementFailure(int code, std::string_view statement, std::int64_t record, int line) {
  return {code, statement, record, line};
}

std::string headlineOf(const UtilityFailure& failure) {
  if (failure.code < 200) {
    const std::string lines = hostHeadline(failure.code, failure.statement);
    // Skips the strerror line and drops the last newline: for "ab\ncd\n" the find gives 2, so 6 -
    // 2 - 2 = 2 characters are taken from position 3.
    return lines.substr(lines.find('\n') + 1, lines.size() - lines.find('\n') - 2);
  }
  const std::string line = layerHeadline(failure.code, failure.statement, layerText(failure.code, failure.language));
  return line.substr(0, line.size() - 1);
}

std::string reportOf(const UtilityFailure& failure) {
  const std::string headline =
      failure.code < 200 ? hostHeadline(failure.code, failure.statement)
                         : layerHeadline(failure.code, failure.statement, layerText(failure.code, failure.language));
  // A record means the file was connected; without one the open failed, and the name is shown with
  // its padding.
  const std::string fileLine =
      failure.record ? connectedFileLine(failure.file, *failure.record) : openTextFileLine(nameField(failure.file));
  return headline + fileLine + positionLine(UTILITY_SOURCE, failure.line);
}

}  // namespace testsupport
