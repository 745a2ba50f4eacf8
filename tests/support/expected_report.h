// The fatal reports tests expect, built from their parts so that a case
// states only what differs: the pieces of any report, and the whole report of
// a failure of le_escreve_co2. Nothing here is taken from the code under
// test: the texts are written out, the Japanese ones converted from UTF-8 to
// EUC-JP by iconv when first asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

inline constexpr std::string_view TEXT_209 = "'OLD' specified for file which does not exist";
inline constexpr std::string_view TEXT_217 = "attempt to read past end of file";
inline constexpr std::string_view TEXT_219 = "attempt to read/write past end of record";

inline constexpr std::string_view READ = "unformatted read";

inline constexpr std::string_view UTILITY_SOURCE = "le_escreve_co2";
inline constexpr std::string_view UTILITY_FILE = "co2.dat";
inline constexpr int UTILITY_UNIT = 100;

// The utility's source lines of the statements that are not reads.
inline constexpr int OPEN_LINE = 58;
inline constexpr int FIRST_REWIND_LINE = 60;
inline constexpr int LAST_REWIND_LINE = 106;
inline constexpr int CLOSE_LINE = 154;

// The utility's source line of the read of record r (1..26).
int readLine(int record);

enum class Language { ENGLISH, JAPANESE };

// The text of the layer code 209, 217 or 219; Japanese as EUC-JP bytes.
std::string layerText(int code, Language language = Language::ENGLISH);

// The 180-character name field the utility opens a name with: the name and its padding blanks.
std::string nameField(std::string_view name);

// The headline of one of the layer's own codes.
std::string layerHeadline(int code, std::string_view statement, std::string_view text, int unit = UTILITY_UNIT);

// The two lines that open the report of a host error.
std::string hostHeadline(int error, std::string_view statement, int unit = UTILITY_UNIT);

// The file line of a connected unformatted unit.
std::string connectedFileLine(std::string_view path, std::int64_t record);

// The file line of a unit whose open failed: the open's file text as passed.
std::string openTextFileLine(std::string_view text);

// The position line.
std::string positionLine(std::string_view source, int line);

// A failure of le_escreve_co2, as its report states it.
struct UtilityFailure {
  int code = 0;  // a layer code from 200 on, else the platform's error number
  std::string_view statement = READ;
  // The record the file line names; none when the open failed, whose file line shows its name field.
  std::optional<std::int64_t> record;
  int line = 0;
  Language language = Language::ENGLISH;
  // The connected file, or the name the open's field holds.
  std::string file = std::string(UTILITY_FILE);

  // The same failure with its layer text in the language.
  [[nodiscard]] UtilityFailure in(Language other) const;
  // The same failure of the file at another path.
  [[nodiscard]] UtilityFailure of(std::string path) const;
};

// The failed OPEN of co2.dat.
UtilityFailure openFailure(int code);
// The failed read of record r, at the line that reads it.
UtilityFailure readFailure(int code, std::int64_t record);
// Any statement's failure on the connected file.
UtilityFailure statementFailure(int code, std::string_view statement, std::int64_t record, int line);

// The line that names the failure: the report's last line before its file line, without the newline.
std::string headlineOf(const UtilityFailure& failure);

// The whole report, as the utility writes it on standard error.
std::string reportOf(const UtilityFailure& failure);

}  // namespace testsupport
