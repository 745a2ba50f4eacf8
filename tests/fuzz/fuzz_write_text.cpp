// libFuzzer target: co2dat write on any text, in-process. Status 0 or 1,
// never otherwise; on 1 no output appears and every message names the
// command. A text that is read writes a co2.dat that loads, and whose dump
// gives every value line of the text back, the same element with the same
// bits (or, for a value in decimal alone, the bits strtof makes of it), and nothing else: the text holds one line for
// each of the 9,900 values; dump's CSV and JSON forms give the same bits, and the dump, written back, makes the same
// file again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tests/support/co2_files.h"
#include "tools/netcdf/netcdf_tables.h"
#include "tools/render/table_text.h"

namespace {

// Values in a complete set of tables; the input's value lines, the CSV rows and the JSON elements
// are each counted against it.
constexpr std::size_t VALUES = 9900;

// Splits on runs of spaces and tabs, so no word is empty and a blank line gives none. A carriage
// return is not a separator and stays in its word. The views point into the caller's text, which
// must outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    found.push_back(line.substr(at, end - at));
    at = end;
  }
  return found;
}

// Keeps empty lines but adds none after a final newline: "a\n\nb\n" gives "a", "" and "b". The min
// calls let a last line without a newline end at the text's end, and keep remove_prefix in range.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    found.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return found;
}

// Lowers only A to F, so "3F80" becomes "3f80" and any other capital stays as it was and still
// counts as a difference.
std::string lowered(std::string_view text) {
  std::string copy(text);
  for (char& c : copy) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return copy;
}

// Gathers the lines lacking the command's prefix, an empty line among them; no messages at all
// give an empty result, which passes.
std::string messagesNotOfWrite(const std::string& err) {
  std::string stray;
  for (const std::string_view line : lines(err)) {
    if (!line.starts_with("co2dat write: ")) stray += std::string(line) + '\n';
  }
  return stray;
}

// dump's CSV and JSON forms of the file give each element the bits its text form gives.
void checkOtherForms(const std::filesystem::path& file, const std::map<std::string, std::string, std::less<>>& bitsOf,
                     bool json) {
  const fuzzing::CommandResult csv = fuzzing::runCo2dat({"dump", file.string(), "--format", "csv"});
  std::size_t rows = 0;
  for (const std::string_view line : lines(csv.out)) {
    if (rows++ == 0) continue;  // the header
    std::vector<std::string_view> fields;
    // Unlike words(), this keeps empty fields: "T,3,,x" gives four, the third empty. The loop ends
    // when a field reaches the end of the line, so a trailing comma still yields a last, empty
    // field.
    for (std::size_t at = 0;;) {
      const std::size_t comma = std::min(line.find(',', at), line.size());
      fields.push_back(line.substr(at, comma - at));
      if (comma == line.size()) break;
      at = comma + 1;
    }
    // Rebuilds the label that keys bitsOf: fields T, 3, 4 become "T(3,4)", and an empty second
    // index gives "T(3)".
    const std::string label = std::string(fields.at(0)) + "(" + std::string(fields.at(1)) +
                              (fields.at(2).empty() ? "" : "," + std::string(fields[2])) + ")";
    const auto found = bitsOf.find(label);
    if (found == bitsOf.end() || found->second != fields.at(3))
      fuzzing::fail("the CSV form gives " + std::string(line));
  }
  // The header was counted too, so a full form has 9901 lines.
  if (csv.status != 0 || rows != VALUES + 1) fuzzing::fail("the CSV form has " + std::to_string(rows) + " lines");

  if (!json) return;
  const fuzzing::CommandResult dumped = fuzzing::runCo2dat({"dump", file.string(), "--format", "json"});
  std::size_t values = 0;
  try {
    const nlohmann::json document = nlohmann::json::parse(dumped.out);
    for (const nlohmann::json& table : document.at("tables")) {
      const std::string name = table.at("table");
      const nlohmann::json& bits = table.at("bits");
      for (std::size_t i = 0; i < bits.size(); ++i) {
        // A table's bits are either a flat array or an array of rows. A flat one passes through
        // the inner loop once per element; indices are shifted to start at 1, so bits[1][2] is
        // labelled "(2,3)".
        const bool matrix = bits[i].is_array();
        for (std::size_t j = 0; j < (matrix ? bits[i].size() : 1); ++j, ++values) {
          const std::string label =
              name + "(" + std::to_string(i + 1) + (matrix ? "," + std::to_string(j + 1) : std::string()) + ")";
          const auto found = bitsOf.find(label);
          const nlohmann::json& given = matrix ? bits[i][j] : bits[i];
          if (found == bitsOf.end() || found->second != given.get<std::string>()) {
            fuzzing::fail("the JSON form gives " + label + " " + given.dump());
          }
        }
      }
    }
  } catch (const nlohmann::json::exception& error) {
    fuzzing::fail(std::string("the JSON form does not hold: ") + error.what());
  }
  if (values != VALUES) fuzzing::fail("the JSON form has " + std::to_string(values) + " values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& scratch = fuzzing::scratchDirectory();
  static const std::filesystem::path text = scratch / "tables.txt";
  static const std::filesystem::path made = scratch / "made.dat";
  static const std::filesystem::path again = scratch / "again.dat";
  static const std::filesystem::path dumped = scratch / "dumped.txt";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::writeWhole(text, std::as_bytes(std::span(input)));
  std::filesystem::remove(made);
  const robustness::FileStamp before = robustness::fileStamp(text);

  const fuzzing::CommandResult write = fuzzing::runCo2dat({"write", text.string(), "-o", made.string()});
  if (robustness::fileStamp(text) != before) fuzzing::fail("the text changed");
  if (!write.out.empty()) fuzzing::fail("write printed on standard output: " + write.out);
  if (const std::string stray = messagesNotOfWrite(write.err); !stray.empty()) {
    fuzzing::fail("messages that do not name the command:\n" + stray);
  }
  if (write.status != 0) {
    if (write.status != 1) fuzzing::fail("status " + std::to_string(write.status) + ": " + write.err);
    if (std::filesystem::exists(made)) fuzzing::fail("a file was made from a text with errors: " + write.err);
    if (write.err.find("not written") == std::string::npos) fuzzing::fail("no word that nothing was written");
    if (fuzzing::temporaryLeft()) fuzzing::fail("a temporary file was left");
    return 0;
  }
  if (!write.err.empty()) fuzzing::fail("messages for a text that was read: " + write.err);
  if (co2tool::looksLikeNetcdf(text)) return 0;  // read as a NetCDF file, fuzz_write_netcdf's ground

  const fuzzing::CommandResult dump = fuzzing::runCo2dat({"dump", made.string()});
  if (dump.status != 0) fuzzing::fail("the file made does not load: " + dump.err);
  const std::string& dumpedText = dump.out;
  std::map<std::string, std::string, std::less<>> bitsOf;
  for (const std::string_view line : lines(dumpedText)) {
    const std::vector<std::string_view> fields = words(line);
    bitsOf.emplace(std::string(fields.at(0)), std::string(fields.at(1)));
  }
  // The JSON form costs more than the rest together: one text in eight, by its length, checks it.
  checkOtherForms(made, bitsOf, size % 8 == 0);
  std::size_t valueLines = 0;
  for (std::string_view line : lines(input)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    ++valueLines;
    const std::vector<std::string_view> fields = words(line);
    // An element named with leading zeros in its index is checked by the count alone.
    const auto found = bitsOf.find(fields.at(0));
    if (found == bitsOf.end()) continue;
    if (fields.size() < 2) fuzzing::fail("the text gives no value in " + std::string(line));
    // The bits, or a decimal alone, which is the float strtof makes of it.
    const bool bitsGiven = fields[1].starts_with("0x") || fields[1].starts_with("0X");
    const std::string given =
        bitsGiven ? lowered(fields[1]) : co2tool::bitsText(std::strtof(std::string(fields[1]).c_str(), nullptr));
    if (given != found->second) {
      fuzzing::fail("the text gives " + std::string(line) + ", the file made holds " + found->second);
    }
  }
  if (valueLines != VALUES) fuzzing::fail(std::to_string(valueLines) + " value lines were read as 9900 values");

  fuzzing::writeWhole(dumped, std::as_bytes(std::span(dumpedText)));
  const fuzzing::CommandResult rewrite = fuzzing::runCo2dat({"write", dumped.string(), "-o", again.string()});
  if (rewrite.status != 0) fuzzing::fail("the dump of the file made is not read back: " + rewrite.err);
  if (testsupport::readFile(again) != testsupport::readFile(made)) {
    fuzzing::fail("the dump of the file made writes another file");
  }
  return 0;
}
