#include "tests/diag/report_cases.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace diagtest {
namespace {

using Bytes = std::vector<std::byte>;

// The texts in Japanese, as their EUC-JP bytes.
constexpr std::string_view JAPANESE_209 =
    "\xc2\xb8\xba\xdf\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xca\xa4\xa4\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xcb\xc2\xd0\xa4\xb7"
    "\xa4\xc6'OLD'\xa4\xf2\xbb\xd8\xc4\xea\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9";
constexpr std::string_view JAPANESE_217 =
    "\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xce\xbd\xaa\xa4\xef\xa4\xea\xa4\xf2\xb1\xdb\xa4\xa8\xa4\xc6\xc6\xfe\xce\xcf"
    "\xa4\xb7\xa4\xe8\xa4\xa6\xa4\xc8\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9";
constexpr std::string_view JAPANESE_219 =
    "\xa5\xec\xa5\xb3\xa1\xbc\xa5\xc9\xa4\xce\xbd\xaa\xa4\xef\xa4\xea\xa4\xf2\xb1\xdb\xa4\xa8\xa4\xc6\xc6\xfe\xbd\xd0"
    "\xce\xcf\xa4\xb7\xa4\xe8\xa4\xa6\xa4\xc8\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9";
static_assert(JAPANESE_209.size() == 51 && JAPANESE_217.size() == 46 && JAPANESE_219.size() == 48);

const std::string OPEN_209 = "FIO-F-209/OPEN/unit=100/'OLD' specified for file which does not exist.\n";
const std::string READ_217 = "FIO-F-217/unformatted read/unit=100/attempt to read past end of file.\n";
const std::string READ_219 = "FIO-F-219/unformatted read/unit=100/attempt to read/write past end of record.\n";
const std::string OPEN_209_JAPANESE = "FIO-F-209/OPEN/unit=100/" + std::string(JAPANESE_209) + ".\n";
const std::string READ_217_JAPANESE = "FIO-F-217/unformatted read/unit=100/" + std::string(JAPANESE_217) + ".\n";
const std::string READ_219_JAPANESE = "FIO-F-219/unformatted read/unit=100/" + std::string(JAPANESE_219) + ".\n";

// The open's whole name field: the name and its 173 blanks.
const std::string OPEN_TEXT_LINE = " File name = co2.dat" + std::string(173, ' ') + "\n";

std::string record(int n) {
  return " File name = co2.dat    unformatted, sequential access   record = " + std::to_string(n) + "\n";
}

std::string line(int n) { return " In source file le_escreve_co2, at line number " + std::to_string(n) + "\n"; }

std::string host(int error, const std::string& statement) {
  return "FIO/stdio: " + std::string(std::strerror(error)) + "\nFIO-F-/" + statement +
         "/unit=100/error code returned by host stdio - " + std::to_string(error) + ".\n";
}

Bytes cutAt(std::size_t size) {
  Bytes bytes = testsupport::sampleFile();
  bytes.resize(size);
  return bytes;
}

Bytes ninthRecordShort() {
  testsupport::RecordFileBuilder builder;
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    builder.values(testsupport::sampleRecord(r, r == 9 ? 1520 : testsupport::valuesTaken(r)));
  }
  return builder.build();
}

}  // namespace

std::vector<ReportCase> reportCases() {
  using enum Co2Kind;
  const Bytes empty;
  const Bytes records25 = testsupport::sampleFile(25);
  const Bytes short9 = ninthRecordShort();
  const Bytes good = testsupport::sampleFile();
  const Bytes cutInLastTrailingWord = cutAt(good.size() - 1);
  const std::optional<std::string> unset;
  return {
      {"Missing", NONE, {}, unset, {}, OPEN_209 + OPEN_TEXT_LINE + line(58)},
      {"MissingLangC", NONE, {}, "C", {}, OPEN_209 + OPEN_TEXT_LINE + line(58)},
      {"MissingLangLocaleName", NONE, {}, "ja_JP.eucJP", {}, OPEN_209 + OPEN_TEXT_LINE + line(58)},
      {"MissingLangJapan", NONE, {}, "japan", {}, OPEN_209_JAPANESE + OPEN_TEXT_LINE + line(58)},
      {"DanglingLink", DANGLING_LINK, {}, unset, {}, OPEN_209 + OPEN_TEXT_LINE + line(58)},
      {"Empty", FILE, empty, unset, {}, READ_217 + record(1) + line(71)},
      {"EmptyLangLocaleName", FILE, empty, "ja_JP.eucJP", {}, READ_217 + record(1) + line(71)},
      {"EmptyLangJapanCapitalised", FILE, empty, "Japan", {}, READ_217 + record(1) + line(71)},
      {"EmptyLangJapanWithBlank", FILE, empty, "japan ", {}, READ_217 + record(1) + line(71)},
      {"EmptyLangEmpty", FILE, empty, "", {}, READ_217 + record(1) + line(71)},
      {"EmptyLangJapan", FILE, empty, "japan", {}, READ_217_JAPANESE + record(1) + line(71)},
      {"TwentyFiveRecords", FILE, records25, unset, {}, READ_217 + record(26) + line(103)},
      {"TwentyFiveRecordsLangUtf8", FILE, records25, "en_US.UTF-8", {}, READ_217 + record(26) + line(103)},
      {"TwentyFiveRecordsLangJapan", FILE, records25, "japan", {}, READ_217_JAPANESE + record(26) + line(103)},
      {"NinthRecordShort", FILE, short9, unset, {}, READ_219 + record(9) + line(83)},
      {"NinthRecordShortLangLocaleName", FILE, short9, "ja_JP.eucJP", {}, READ_219 + record(9) + line(83)},
      {"NinthRecordShortLangJapan", FILE, short9, "japan", {}, READ_219_JAPANESE + record(9) + line(83)},
      {"Directory", DIRECTORY, {}, unset, {}, host(EISDIR, "unformatted read") + record(1) + line(71)},
      {"DirectoryLangJapan", DIRECTORY, {}, "japan", {}, host(EISDIR, "unformatted read") + record(1) + line(71)},
      {"Fifo", FIFO, {}, unset, {}, host(ESPIPE, "REWIND") + record(0) + line(60)},
      // The stream reads 8192 bytes at a time: its second read falls inside
      // the values of record 10, the second matrix.
      {"ReadFailsInsideRecord10", FILE, good, unset, "read:2:EIO",
       host(EIO, "unformatted read") + record(10) + line(83)},
      {"ReadFailsInsideRecord1", FILE, good, unset, "read:1:ENOSPC",
       host(ENOSPC, "unformatted read") + record(1) + line(71)},
      {"FirstRewindFails", FILE, good, unset, "seek:1:EIO", host(EIO, "REWIND") + record(0) + line(60)},
      {"LastRewindFails", FILE, good, "japan", "seek:2:EIO", host(EIO, "REWIND") + record(26) + line(106)},
      {"CloseFails", FILE, good, unset, "close:1:EIO", host(EIO, "CLOSE") + record(0) + line(154)},
      {"BothOpeningsFail", FILE, good, unset, "open:1+:EACCES", host(EACCES, "OPEN") + OPEN_TEXT_LINE + line(58)},
      // The failed read-write opening leaves its error number behind; the
      // end of the file met later is reported as such all the same.
      {"ReadOnlyOpeningThenEmpty", FILE, empty, unset, "open:1:EACCES", READ_217 + record(1) + line(71)},
      {"ReadOnlyOpeningThenCutInLastTrailingWord", FILE, cutInLastTrailingWord, unset, "open:1:EACCES",
       READ_217 + record(26) + line(103)},
  };
}

void prepareCo2(const ReportCase& c, const std::filesystem::path& directory) {
  const std::filesystem::path co2 = directory / "co2.dat";
  switch (c.kind) {
    case Co2Kind::NONE:
      return;
    case Co2Kind::FILE:
      testsupport::writeFile(co2, c.bytes);
      return;
    case Co2Kind::DIRECTORY:
      std::filesystem::create_directory(co2);
      return;
    case Co2Kind::FIFO:
      if (::mkfifo(co2.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      return;
    case Co2Kind::DANGLING_LINK:
      std::filesystem::create_symlink(directory / "gone.dat", co2);
      return;
  }
}

}  // namespace diagtest
