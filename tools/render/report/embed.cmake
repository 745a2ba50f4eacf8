# Writes OUTPUT, a header that holds the page's script and style sheet as
# string constants, so that co2dat carries them and the page needs no file
# beside it. Run by a build rule whenever SCRIPT or STYLE changes.
file(READ "${SCRIPT}" script)
file(READ "${STYLE}" style)
foreach(text script style)
  string(FIND "${${text}}" ")co2dat_page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the raw string's delimiter")
  endif()
endforeach()
# Their SHA-256, which the page's Content-Security-Policy names, so that no page hashes them again.
string(SHA256 script_sha256 "${script}")
string(SHA256 style_sha256 "${style}")
file(WRITE "${OUTPUT}.new"
  "// Made by tools/render/report/embed.cmake from report.js and report.css; edit those.\n"
  "#pragma once\n\n#include <string_view>\n\nnamespace co2tool {\n\n"
  "inline constexpr std::string_view REPORT_SCRIPT = R\"co2dat_page(${script})co2dat_page\";\n\n"
  "inline constexpr std::string_view REPORT_STYLE = R\"co2dat_page(${style})co2dat_page\";\n\n"
  "inline constexpr std::string_view REPORT_SCRIPT_SHA256 = \"${script_sha256}\";\n"
  "inline constexpr std::string_view REPORT_STYLE_SHA256 = \"${style_sha256}\";\n\n"
  "}  // namespace co2tool\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
