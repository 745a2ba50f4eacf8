// The lines of a fatal report as tests expect them, built from their parts
// so that a case states only what differs: code, statement, file and position.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace testsupport {

inline constexpr std::string_view TEXT_209 = "'OLD' specified for file which does not exist";
inline constexpr std::string_view TEXT_217 = "attempt to read past end of file";
inline constexpr std::string_view TEXT_219 = "attempt to read/write past end of record";

inline constexpr std::string_view READ = "unformatted read";

// The headline of one of the layer's own codes.
inline std::string layerHeadline(int code, std::string_view statement, std::string_view text, int unit = 100) {
  return "FIO-F-" + std::to_string(code) + "/" + std::string(statement) + "/unit=" + std::to_string(unit) + "/" +
         std::string(text) + ".\n";
}

// The two lines that open the report of a host error.
inline std::string hostHeadline(int error, std::string_view statement, int unit = 100) {
  return "FIO/stdio: " + std::string(std::strerror(error)) + "\nFIO-F-/" + std::string(statement) +
         "/unit=" + std::to_string(unit) + "/error code returned by host stdio - " + std::to_string(error) + ".\n";
}

// The file line of a connected unformatted unit.
inline std::string connectedFileLine(std::string_view path, std::int64_t record) {
  return " File name = " + std::string(path) +
         "    unformatted, sequential access   record = " + std::to_string(record) + "\n";
}

// The file line of a unit whose open failed: the open's file text as passed.
inline std::string openTextFileLine(std::string_view text) { return " File name = " + std::string(text) + "\n"; }

// The position line.
inline std::string positionLine(std::string_view source, int line) {
  return " In source file " + std::string(source) + ", at line number " + std::to_string(line) + "\n";
}

}  // namespace testsupport
