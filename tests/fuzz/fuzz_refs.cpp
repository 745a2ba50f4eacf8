// libFuzzer target: co2dat refs on any bytes, in-process. The input is a
// byte of options (1: --framing native, else auto; 2: --target of a URL; 4:
// -o a file, else standard output) and then the record file. Every run ends
// with status 0, 2 or 127 (the load failed, the utility's report on standard
// error); status 2 says why in messages naming the command and writes
// nothing; auto may say how it chose the framing. Status 0 is a reference
// document in which every table's chunk names the file (or the URL) and a
// byte range whose floats, in the dtype's byte order, are the loaded table's
// values bit for bit; the coordinates inline are 1 to their dimension's
// length; every metadata key parses as JSON and .zmetadata holds them all.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/tables/layout.h"
#include "findings/table_dataset.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tools/shared/loading.h"

namespace {

using nlohmann::json;

constexpr std::string_view URL = "s3://bucket/tables/co2.dat";

// The bytes of RFC 4648 base64 text; nothing when it is not that.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  // A character's position in this string is its 6-bit value, so the order matters: A is 0, Q is
  // 16, / is 63.
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t padding = 0;
  // Each digit adds 6 bits and a byte is taken out as soon as 8 are held. For "AQAAAA==", A and Q
  // give 12 bits, 000000010000; the top 8 make byte 1 and 4 stay held. The six digits yield 1, 0,
  // 0, 0, and the last 4 bits are dropped.
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::size_t digit = ALPHABET.find(c);
    // Padding may only end the text, so a digit after an = is refused like a character outside the
    // alphabet.
    if (digit == std::string_view::npos || padding > 0) return std::nullopt;
    bits = (bits << 6U) | static_cast<std::uint32_t>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      // Bits already used stay above the held ones in the accumulator; the cast to 8 bits cuts
      // them off, and the shift drops those still waiting.
      bytes.push_back(static_cast<std::uint8_t>(bits >> static_cast<unsigned>(held)));
    }
  }
  // A group of four needs at least two digits to make a byte, so "A===" is refused here although
  // its length is right. Empty text passes and gives no bytes.
  if (padding > 2) return std::nullopt;
  return bytes;
}

// Nothing is returned after the catch, so this relies on fail not coming back.
json parsed(const std::string& text, const std::string& what) {
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    fuzzing::fail(what + " does not parse: " + error.what() + "\n" + text);
  }
}

// Metadata is held as JSON text inside a JSON string, so callers parse what this returns a second
// time.
std::string metadataText(const json& refs, const std::string& key) {
  if (!refs.contains(key) || !refs.at(key).is_string()) fuzzing::fail(key + " is missing or not a string");
  return refs.at(key).get<std::string>();
}

void checkCoordinates(const json& refs) {
  for (const co2dta::findings::Dimension& dimension : co2dta::findings::dimensions()) {
    const std::string name(dimension.name);
    const std::string coordinates = metadataText(refs, name + "/0");
    if (!coordinates.starts_with("base64:")) fuzzing::fail(name + "/0 is not inline base64: " + coordinates);
    // 7 is the length of "base64:".
    const std::optional<std::vector<std::uint8_t>> bytes = fromBase64(std::string_view(coordinates).substr(7));
    if (!bytes || bytes->size() != static_cast<std::size_t>(dimension.length) * 4) {
      fuzzing::fail(name + "/0 is not " + std::to_string(dimension.length) + " 32-bit integers: " + coordinates);
    }
    for (std::size_t n = 0; n < bytes->size() / 4; ++n) {
      std::uint32_t value = 0;
      // The integers are put together lowest byte first whatever the machine's order: bytes 0, 1,
      // 0, 0 give 256, which belongs at n = 255.
      for (std::size_t b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>((*bytes)[4 * n + b]) << (8 * b);
      if (value != n + 1) fuzzing::fail(name + "'s coordinate " + std::to_string(n) + " is " + std::to_string(value));
    }
  }
}

// Every table's chunk, read from the file's bytes, against the loaded values.
void checkTables(const json& refs, const json& metadata, std::span<const std::byte> file,
                 const co2dta::Co2TableSet& tables, const std::string& target) {
  for (const co2dta::findings::TableVariable& variable : co2dta::findings::tableVariables()) {
    const json array = parsed(metadataText(refs, variable.name + "/.zarray"), variable.name + "/.zarray");
    // .zmetadata holds the array description as an object, not as text, so parsed values are
    // compared and spacing or key order makes no difference.
    if (metadata.at(variable.name + "/.zarray") != array) fuzzing::fail(variable.name + " differs in .zmetadata");
    const std::string dtype = array.at("dtype");
    if (dtype != "<f4" && dtype != ">f4") fuzzing::fail(variable.name + "'s dtype is " + dtype);
    if (array.at("shape").get<std::vector<std::size_t>>() != variable.shape()) {
      fuzzing::fail(variable.name + "'s shape is " + array.at("shape").dump());
    }
    for (std::size_t k = 0; k < variable.tables.size(); ++k) {
      const co2dta::TableInfo& table = variable.tables[k];
      // A variable made of several tables has the table's index as its first chunk coordinate: its
      // third table, if a matrix, is at "/2.0.0", while a lone vector is at "/0".
      const std::string key = variable.name + "/" + (variable.tables.size() > 1 ? std::to_string(k) + "." : "") +
                              (table.isMatrix() ? "0.0" : "0");
      const json& chunk = refs.at(key);
      if (!chunk.is_array() || chunk.size() != 3 || chunk[0] != target) {
        fuzzing::fail(key + " is " + chunk.dump() + ", not [" + target + ", offset, length]");
      }
      const auto offset = chunk[1].get<std::uint64_t>();
      const auto length = chunk[2].get<std::uint64_t>();
      // The offset is tested first so that the subtraction cannot wrap below zero, and no sum is
      // formed that could overflow. In a file of 100 bytes, offset 96 with length 8 fails because
      // 8 is more than the 4 left.
      if (length != static_cast<std::uint64_t>(table.size()) * 4 || offset > file.size() ||
          length > file.size() - offset) {
        fuzzing::fail(key + "'s range " + chunk.dump() + " is not the table's values within the file of " +
                      std::to_string(file.size()) + " bytes");
      }
      const std::span<const float> loaded = co2dta::tableValues(tables, table);
      for (int v = 0; v < table.size(); ++v) {
        std::array<std::byte, 4> bits{};
        // Copied rather than read through a float pointer, since the offset need not be a multiple
        // of 4.
        std::memcpy(bits.data(), file.data() + offset + 4 * static_cast<std::size_t>(v), 4);
        // Reversed only when the dtype's byte order is not the machine's.
        if ((dtype == "<f4") != (std::endian::native == std::endian::little)) std::reverse(bits.begin(), bits.end());
        // The record lists a matrix's elements with the second index fastest.
        const auto number = static_cast<std::size_t>(v);
        // The loaded values lie with the first index fastest. With 2 rows and 3 columns, v = 4 is
        // row 1, column 1, stored at 1 + 2 * 1 = 3. With one column the index stays v.
        const std::size_t stored =
            number / static_cast<std::size_t>(table.columns) +
            static_cast<std::size_t>(table.rows) * (number % static_cast<std::size_t>(table.columns));
        // Compared as bits because a NaN is unequal to itself as a float, and 0 and -0 would pass
        // as equal.
        if (std::bit_cast<std::uint32_t>(bits) != std::bit_cast<std::uint32_t>(loaded[stored])) {
          fuzzing::fail(key + "'s value " + std::to_string(v) + " reads otherwise than the loaded " +
                        std::string(table.name()));
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path directory = fuzzing::scratchDirectory() / "refs";
  // Emptied for each input: a refs.json left by an earlier one would look like output of a failed
  // run below.
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  const std::filesystem::path path = directory / "co2.dat";
  const std::filesystem::path output = directory / "refs.json";
  const std::span<const std::byte> bytes = std::as_bytes(std::span(data, size));
  // Empty input counts as options 0 with an empty record file.
  const unsigned flags = bytes.empty() ? 0U : static_cast<unsigned>(bytes[0]);
  const std::span<const std::byte> file = bytes.empty() ? bytes : bytes.subspan(1);
  fuzzing::writeWhole(path, file);
  const robustness::FileStamp before = robustness::fileStamp(path);

  const std::string framingName = (flags & 1U) != 0 ? "native" : "auto";
  const bool named = (flags & 2U) != 0;
  const bool toFile = (flags & 4U) != 0;
  std::vector<std::string> args{"refs", path.string(), "--framing", framingName, "-o", toFile ? output.string() : "-"};
  if (named) args.insert(args.end(), {"--target", std::string(URL)});
  const fuzzing::CommandResult refs = fuzzing::runCo2dat(args);

  if (robustness::fileStamp(path) != before) fuzzing::fail("the file referenced changed");
  if (fuzzing::temporaryLeft(directory)) fuzzing::fail("a temporary file was left");
  std::ostringstream ignored;
  // The framing is resolved and the file loaded again here, apart from the command, to know which
  // status to expect. Without a framing there is no load, and the status expected is 2.
  const std::optional<co2dta::recfile::Framing> framing = co2tool::resolveFraming("refs", framingName, path, ignored);
  const std::optional<co2dta::LoadResult> loaded =
      framing ? std::optional(co2dta::load(path, *framing)) : std::optional<co2dta::LoadResult>();
  if (refs.status != 0) {
    // The outer optional says whether a load was tried, the inner result whether it succeeded; 127
    // is right only for one tried and failed.
    const bool loadFailed = loaded && !*loaded;
    if (refs.status != (loadFailed ? 127 : 2)) {
      fuzzing::fail("status " + std::to_string(refs.status) + (loadFailed ? " where the load fails" : "") + ": " +
                    refs.err);
    }
    if (refs.status == 2 && !fuzzing::messagesOf(refs.err, "refs")) {
      fuzzing::fail("the message does not name the command: " + refs.err);
    }
    if (!refs.out.empty() || std::filesystem::exists(output)) fuzzing::fail("references made with status 2");
    return 0;
  }
  // Past this point the load succeeded, which the use of its tables at the end depends on.
  if (!loaded || !*loaded) fuzzing::fail("references made of a file that does not load: " + refs.out);
  // auto may say how the values decided the framing.
  if (!refs.err.empty() && (framingName != "auto" || !fuzzing::messagesOf(refs.err, "refs"))) {
    fuzzing::fail("messages with the references: " + refs.err);
  }
  std::string text = refs.out;
  if (toFile) {
    if (!text.empty()) fuzzing::fail("refs printed on standard output: " + text);
    std::ifstream in(output, std::ios::binary);
    // If the output file was not made, the text stays empty and fails to parse next.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const json document = parsed(text, "the references");
  if (document.at("version") != 1) fuzzing::fail("version " + document.at("version").dump());
  const json& references = document.at("refs");
  const json metadata = parsed(metadataText(references, ".zmetadata"), ".zmetadata").at("metadata");
  // Goes from .zmetadata to the separate keys; checkTables looks up each table's .zarray the other
  // way.
  for (const auto& [key, value] : metadata.items()) {
    if (parsed(metadataText(references, key), key) != value) fuzzing::fail(key + " differs in .zmetadata");
  }
  checkCoordinates(references);
  const std::string target = named ? std::string(URL) : std::filesystem::absolute(path).lexically_normal().string();
  // The file is passed without the options byte, so offsets count from the start of what was
  // written to disk.
  checkTables(references, metadata, file, loaded->tables(), target);
  return 0;
}
