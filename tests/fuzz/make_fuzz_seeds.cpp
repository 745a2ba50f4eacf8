// make_fuzz_seeds DIRECTORY: writes the seed corpus of the fuzz targets, made
// with the project's writers. DIRECTORY/record-files, for the targets that
// read one record file: the sample, the sample in sub-records, and damaged
// copies that reach each failure of a read. DIRECTORY/TARGET for the others:
// dump's text and export's NetCDF files of the sample and of tables of
// special values (NaNs, infinities, signed zeros, subnormals, the extremes)
// for write; pairs of record files for diff and report; plot's option values;
// record files behind refs's options; rule files for --tolerances.
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "tests/support/co2_files.h"
#include "tools/netcdf/netcdf_tables.h"
#include "tools/render/table_text.h"

namespace {

using testsupport::RecordFileBuilder;

// Bit 31 of a leading length word, set when the record goes on in another sub-record. The low 31
// bits are the length, so code that needs the length masks this bit off first.
constexpr std::uint32_t CONTINUED = 0x8000'0000U;

// Starts from a fresh sample file on each call, so one seed's damage does not carry over into the
// next.
std::vector<std::byte> withLeadingWord(int record, std::uint32_t word) {
  return testsupport::withLeadingWord(testsupport::sampleFile(), record, word);
}

// Record 1 opens with an empty continued sub-record and then carries 40 values. Each later record
// gets r % 3 values beyond those taken: two for record 2, none for record 3, one for record 4.
std::vector<std::byte> withSurplusAndEmptySubrecords() {
  RecordFileBuilder builder;
  // Leading word 0x80000000 has length 0 with the continued bit set, and trailing word 0 follows
  // at once with no bytes between. The values added next are therefore the rest of record 1.
  builder.rawWord(CONTINUED).rawWord(0);
  builder.values(testsupport::sampleRecord(1, 40));
  for (int r = 2; r <= testsupport::CO2_RECORDS; ++r) {
    builder.values(testsupport::sampleRecord(r, testsupport::valuesTaken(r) + (r % 3)));
  }
  return builder.build();
}

// The sample's framing rewritten word by word: each length word of a
// sub-record becomes what `rewrite` makes of it (4 or 8 bytes).
std::vector<std::byte> reframed(const std::function<std::vector<std::byte>(std::uint32_t, bool)>& rewrite) {
  // A matrix record of 39 x 39 floats is 6084 bytes and does not fit in 4000, so the input has
  // leading words with the continued bit for `rewrite` to deal with.
  const std::vector<std::byte> sample = testsupport::sampleInSubrecordsOf(4000);
  std::vector<std::byte> file;
  std::size_t pos = 0;
  // Expects whole, well-formed sub-records: the lengths read here are not checked against the
  // size, and the loop ends when pos lands on the end of the sample.
  while (pos < sample.size()) {
    const std::uint32_t lead = testsupport::wordAt(sample, pos);
    // The mask is needed for continued sub-records: 0x80000fa0 stands for 4000 bytes, and the
    // unmasked word would put the trailing word far past the end.
    const std::size_t length = lead & ~CONTINUED;
    const std::vector<std::byte> leading = rewrite(lead, true);
    file.insert(file.end(), leading.begin(), leading.end());
    file.insert(file.end(), sample.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                sample.begin() + static_cast<std::ptrdiff_t>(pos + 4 + length));
    // The second argument tells `rewrite` which word it is given, as some framings mark only the
    // leading one.
    const std::vector<std::byte> trailing = rewrite(testsupport::wordAt(sample, pos + 4 + length), false);
    file.insert(file.end(), trailing.begin(), trailing.end());
    // Steps through the input, whose two length words are four bytes each, even when `rewrite`
    // returns eight-byte words for the output.
    pos += 8 + length;
  }
  return file;
}

// The low `bytes` bytes of the value, least significant first unless bigEndian is set: word(156,
// 4) gives 9c 00 00 00 and word(156, 4, true) gives 00 00 00 9c. `bytes` must be at most 8,
// because a shift by 64 or more is undefined.
std::vector<std::byte> word(std::uint64_t value, std::size_t bytes, bool bigEndian = false) {
  std::vector<std::byte> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    out[bigEndian ? bytes - 1 - i : i] = static_cast<std::byte>(value >> (8 * i));
  }
  return out;
}

using Seeds = std::vector<std::pair<std::string, std::vector<std::byte>>>;

// Copies the characters, so the result does not depend on how long the text lives. The length
// comes from the view, not from a terminating NUL.
std::vector<std::byte> bytesOf(std::string_view text) {
  const std::span<const std::byte> bytes = std::as_bytes(std::span(text));
  return {bytes.begin(), bytes.end()};
}

// The sample's records with special values spread over every group.
testsupport::Records specialRecords() {
  testsupport::Records records = testsupport::sampleRecords();
  // The NaNs are given by their bits because their sign, quiet bit and payload matter here: a
  // quiet one of each sign, then two with the quiet bit clear, holding the smallest and the
  // largest payload.
  const std::array<float, 12> specials = {std::bit_cast<float>(0x7fc00000U),
                                          std::bit_cast<float>(0xffc00000U),
                                          std::bit_cast<float>(0x7f800001U),
                                          std::bit_cast<float>(0x7fbfffffU),
                                          INFINITY,
                                          -INFINITY,
                                          -0.0F,
                                          0.0F,
                                          FLT_TRUE_MIN,
                                          -FLT_MIN,
                                          FLT_MAX,
                                          -FLT_MAX};
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (std::size_t s = 0; s < specials.size(); ++s) {
      // Steps of 3 span 33 places, so in a record of 34 values or more the twelve specials land on
      // twelve different ones. The 7 shifts the start from record to record: r = 0 fills 0, 3, ...
      // 33, while r = 1 with 39 values starts at 7 and wraps from 37 to 1. A record must not be
      // empty, since its size is the divisor.
      records[r][(r * 7 + s * 3) % records[r].size()] = specials[s];
    }
  }
  return records;
}

// Writes the tables into memory, so that main can cut the text or rewrite it before it becomes a
// seed.
std::string dumpText(const testsupport::Records& records) {
  std::ostringstream text;
  co2tool::writeTables(testsupport::tablesOf(records), co2dta::CO2_TABLES, co2tool::DumpFormat::TEXT, "co2.dat", text);
  return text.str();
}

// The text in another hand: comments, blank lines, tabs, CRLF, upper-case
// hex digits, some decimal values left out, the lines in reverse order.
std::string rewrittenText(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out = "# written by hand\n\n";
  // Tests n before lowering it, so the body sees size - 1 down to 0 and the unsigned counter does
  // not wrap inside the loop.
  for (std::size_t n = lines.size(); n-- > 0;) {
    std::string line = lines[n];
    // The first hex digit, three characters past the blank of " 0x". The result of find is used as
    // it is, so each line has to hold that marker and eight digits after it.
    const std::size_t hex = line.find(" 0x") + 3;
    // Starts after the x, so the prefix stays lower-case and only the digits change: 0x7fc00000
    // becomes 0x7FC00000.
    for (std::size_t c = hex; c < hex + 8; ++c) line[c] = static_cast<char>(std::toupper(line[c]));
    // Drops the last field, so "TabA1(1) 0x3F800000 1" becomes "TabA1(1) 0x3F800000". This has to
    // come before the next step, whose added blank would otherwise be the one rfind finds.
    if (n % 5 == 0) line = line.substr(0, line.rfind(' '));
    // The carriage return meets the newline added below and makes a CRLF ending, with a blank in
    // front of it.
    if (n % 7 == 0) line = "\t " + line + " \r";
    out += line + (n % 11 == 0 ? "\n  # a remark\n" : "\n");
  }
  return out;
}

// Turns a NetCDF status into an exception that names the step. main catches it, prints the message
// and exits with 1, so callers need no error paths of their own.
void check(int status, const std::string& doing) {
  if (status != NC_NOERR) throw std::runtime_error(doing + ": " + nc_strerror(status));
}

// The NetCDF file of export rewritten in another of the library's formats, its
// dimensions, variables (all of floats) and attributes as they were.
void copyNetcdf(const std::filesystem::path& from, const std::filesystem::path& to, int format) {
  int in = 0;
  int out = 0;
  check(nc_open(from.c_str(), NC_NOWRITE, &in), "opening " + from.string());
  // `format` holds only the format bits, and 0 selects the classic format. NC_CLOBBER lets a file
  // already at that path be replaced.
  check(nc_create(to.c_str(), format | NC_CLOBBER, &out), "creating " + to.string());
  int dimensions = 0;
  int variables = 0;
  int attributes = 0;
  // The id of an unlimited dimension is not asked for, so every dimension is defined below with
  // its current length.
  check(nc_inq(in, &dimensions, &variables, &attributes, nullptr), "reading " + from.string());
  // Defines the dimensions in the order of their ids, so the ids in the copy match those in the
  // source. The variables below rely on this when they pass on `ids` unchanged.
  for (int d = 0; d < dimensions; ++d) {
    std::array<char, NC_MAX_NAME + 1> name{};
    std::size_t length = 0;
    int id = 0;
    check(nc_inq_dim(in, d, name.data(), &length), "reading a dimension");
    check(nc_def_dim(out, name.data(), length, &id), "defining a dimension");
  }
  for (int a = 0; a < attributes; ++a) {
    std::array<char, NC_MAX_NAME + 1> name{};
    check(nc_inq_attname(in, NC_GLOBAL, a, name.data()), "reading an attribute");
    check(nc_copy_att(in, NC_GLOBAL, name.data(), out, NC_GLOBAL), "copying an attribute");
  }
  for (int v = 0; v < variables; ++v) {
    std::array<char, NC_MAX_NAME + 1> name{};
    nc_type type = NC_NAT;
    int rank = 0;
    std::array<int, NC_MAX_VAR_DIMS> ids{};
    int varAttributes = 0;
    int id = 0;
    check(nc_inq_var(in, v, name.data(), &type, &rank, ids.data(), &varAttributes), "reading a variable");
    check(nc_def_var(out, name.data(), type, rank, ids.data(), &id), "defining a variable");
    // Attributes of a variable are numbered within that variable, so they are looked up by v and
    // copied to the id just defined. The file's own attributes were copied above under NC_GLOBAL.
    for (int a = 0; a < varAttributes; ++a) {
      std::array<char, NC_MAX_NAME + 1> attribute{};
      check(nc_inq_attname(in, v, a, attribute.data()), "reading an attribute");
      check(nc_copy_att(in, v, attribute.data(), out, id), "copying an attribute");
    }
  }
  // The classic formats take no values while definitions are open, which is why the variables are
  // walked twice: once to define them, once to copy their values.
  check(nc_enddef(out), "ending the definitions");
  for (int v = 0; v < variables; ++v) {
    // Starting from 1 gives a variable without dimensions its single value. Otherwise this becomes
    // the product of the lengths, such as 39 * 39 = 1521.
    std::size_t count = 1;
    int rank = 0;
    std::array<int, NC_MAX_VAR_DIMS> ids{};
    check(nc_inq_var(in, v, nullptr, nullptr, &rank, ids.data(), nullptr), "reading a variable");
    for (int d = 0; d < rank; ++d) {
      std::size_t length = 0;
      check(nc_inq_dimlen(in, ids[static_cast<std::size_t>(d)], &length), "reading a dimension");
      count *= length;
    }
    std::vector<float> values(count);
    check(nc_get_var_float(in, v, values.data()), "reading values");
    // Uses v as the variable's id in the copy too, which holds because the variables were defined
    // there in the same order.
    check(nc_put_var_float(out, v, values.data()), "writing values");
  }
  // Closing can still write data and so can still fail, hence the check. The caller reads the copy
  // back afterwards and needs it complete.
  check(nc_close(out), "closing " + to.string());
  check(nc_close(in), "closing " + from.string());
}

// write's NetCDF input: export's file itself (NetCDF-4, an HDF5 image, which
// write reads in a child process) and copied into the classic formats.
Seeds netcdfSeeds(const std::filesystem::path& scratch) {
  Seeds seeds;
  // Fixed strings instead of the current time and command, so this text is the same in the seeds
  // of every run.
  const co2dta::findings::NetcdfProvenance provenance{"2026-01-01T00:00:00Z co2dat export co2.dat -o tables.nc",
                                                      "co2.dat: 39808 bytes, framing native"};
  for (const auto& [name, records] :
       {std::pair{"sample", testsupport::sampleRecords()}, std::pair{"special-values", specialRecords()}}) {
    const std::filesystem::path exported = scratch / (std::string(name) + ".nc");
    const std::vector<char> image = co2tool::netcdfTablesImage(testsupport::tablesOf(records), provenance);
    const auto bytes = std::as_bytes(std::span(image));
    // The seed takes its bytes from memory. The file on disk is there for copyNetcdf, which opens
    // its source by path.
    testsupport::writeFile(exported, bytes);
    seeds.emplace_back(std::string(name) + "-netcdf4", std::vector<std::byte>(bytes.begin(), bytes.end()));
    // Each mode is passed to nc_create: 0 has no format bit and gives the classic format, the
    // other two choose the larger offsets or the larger data sizes.
    for (const auto& [format, mode] : {std::pair{"classic", 0}, std::pair{"64-bit-offset", NC_64BIT_OFFSET},
                                       std::pair{"64-bit-data", NC_64BIT_DATA}}) {
      const std::filesystem::path copy = scratch / (std::string(name) + "-" + format + ".nc");
      copyNetcdf(exported, copy, mode);
      seeds.emplace_back(std::string(name) + "-" + format, testsupport::readFile(copy));
    }
  }
  return seeds;
}

// diff's input: a byte of options, A's length (its top bit for --framing auto), A, B.
std::vector<std::byte> diffInput(std::uint8_t options, const std::vector<std::byte>& a, const std::vector<std::byte>& b,
                                 bool detecting = false) {
  std::vector<std::byte> bytes{std::byte{options}};
  // Only A's length is stored, and B is whatever follows A. The length has to fit in 31 bits, as
  // the top bit carries `detecting`.
  const std::uint32_t length = static_cast<std::uint32_t>(a.size()) | (detecting ? 0x8000'0000U : 0U);
  // Written byte by byte, lowest first, whatever the machine's own order. An A of 39808 bytes
  // gives 80 9b 00 00, or 80 9b 00 80 with detection.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>(length >> (8 * i)));
  bytes.insert(bytes.end(), a.begin(), a.end());
  bytes.insert(bytes.end(), b.begin(), b.end());
  return bytes;
}

// Most pairs set the plain sample against one variant of it. Some repeat the same two files under
// another options byte, so that only the options differ between the seeds.
Seeds diffSeeds() {
  const std::vector<std::byte> sample = testsupport::sampleFile();
  testsupport::Records changed = testsupport::sampleRecords();
  // The factor rounds to 1 + 2^-23, a very small relative change. A value of 110006 (10000 * 11 +
  // 6) moves by two float steps, to 110006.015625.
  changed[10][5] *= 1.0000001F;
  changed[0][0] = -changed[0][0];
  // A NaN on one side against an ordinary number on the other.
  changed[20][3] = std::bit_cast<float>(0x7fc00001U);
  // Starts from the same special records as the other side of the pair, so the two can differ only
  // at the places set next.
  testsupport::Records nans = specialRecords();
  nans[3][0] = std::bit_cast<float>(0x7fc00002U);
  nans[4][1] = 0.0F;
  // Files alike in their records and values, differing only in what the utility passes over.
  const auto withSurplus = [](float surplus) {
    testsupport::Records records = testsupport::sampleRecords();
    // One more value at the end of each record, behind those of the sample. The pair made from
    // this differs in these values alone.
    for (std::vector<float>& record : records) record.push_back(surplus);
    return testsupport::fileOf(records);
  };
  const auto laterRecord = [](float value) {
    testsupport::Records records = testsupport::sampleRecords();
    // Adds a record of two values behind the sample's last one.
    records.push_back({value, value});
    return testsupport::fileOf(records);
  };
  const auto withTrailing = [&](std::string_view text) {
    std::vector<std::byte> bytes = sample;
    const std::vector<std::byte> tail = bytesOf(text);
    // The tail goes in as bare bytes, without length words around it.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  Seeds seeds = {
      {"same", diffInput(0, sample, sample)},
      {"changed", diffInput(0x01, sample, testsupport::fileOf(changed))},
      {"changed-within-tolerances", diffInput(0xdd, sample, testsupport::fileOf(changed))},
      {"special-values", diffInput(0x01, testsupport::fileOf(specialRecords()), testsupport::fileOf(nans))},
      {"special-values-nan-payloads-ignored",
       diffInput(0xfd, testsupport::fileOf(specialRecords()), testsupport::fileOf(nans))},
      {"subrecords", diffInput(0, sample, testsupport::sampleInSubrecordsOf(80))},
      {"subrecords-values-only", diffInput(0x02, sample, testsupport::sampleInSubrecordsOf(80))},
      {"27-records", diffInput(0, sample, testsupport::sampleFile(27))},
      {"cut", diffInput(0x01, sample, testsupport::sampleCutAt(20000))},
      {"both-cut", diffInput(0, testsupport::sampleCutAt(20000), testsupport::sampleCutAt(30000))},
      {"surplus", diffInput(0x03, sample, withSurplusAndEmptySubrecords())},
      {"framings-detected", diffInput(0x01, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 4000),
                                      testsupport::fileOf(changed), true)},
      {"framing-undecided", diffInput(0, sample, std::vector<std::byte>(64), true)},
      {"surplus-values-differ", diffInput(0, withSurplus(1.0F), withSurplus(2.0F))},
      {"later-records-differ", diffInput(0, laterRecord(1.0F), laterRecord(2.0F))},
      {"trailing-bytes-differ", diffInput(0, withTrailing("abc"), withTrailing("abd"))},
      {"trailing-bytes-longer", diffInput(0x01, sample, withTrailing("more"))},
  };
  // Runs over the table of named framings, so a framing added there gets a seed without a change
  // here.
  for (const co2dta::recfile::NamedFraming& named : co2dta::recfile::NAMED_FRAMINGS) {
    seeds.emplace_back(std::string("framing-detected-") + std::string(named.name),
                       diffInput(0x02, testsupport::sampleFileIn(named.framing), testsupport::fileOf(changed), true));
  }
  return seeds;
}

Seeds plotSeeds() {
  const testsupport::Records records = specialRecords();
  std::vector<std::byte> specials;
  // Index 9 is record 10, a matrix, so the seeds that use it carry 1521 floats, or 6084 bytes,
  // with the twelve specials among them.
  for (const float value : records[9]) {
    // Copies the bits as they are, in the machine's byte order, so NaN payloads and the sign of
    // zero are kept.
    const auto bits = std::bit_cast<std::array<std::byte, 4>>(value);
    specials.insert(specials.end(), bits.begin(), bits.end());
  }
  const auto withValues = [&](std::string_view options) {
    std::vector<std::byte> bytes = bytesOf(options);
    bytes.insert(bytes.end(), specials.begin(), specials.end());
    return bytes;
  };
  // The options are four lines in a fixed order: table, scale, range, flags. An option that is not
  // given is still an empty line, because the values, where there are any, start right after the
  // fourth newline.
  Seeds seeds = {
      {"heat-map", bytesOf("TabC[1]\n\n\n\n")},
      {"heat-map-log", bytesOf("TabC[2]\nlog\n\n\n")},
      {"heat-map-symlog-range", bytesOf("TabC[3]\nsymlog\n-1e5:1e5\n\n")},
      {"heat-map-special-values", withValues("TabC[4]\nsymlog\n\n\n")},
      {"line-plot-range", bytesOf("TabA1\nlinear\n0:100\n\n")},
      {"line-plot-log", withValues("TabB[3]\nlog\n1e-30:1e30\n\n")},
      {"diff", withValues("TabC[5]\n\n\nd\n")},
      {"diff-ulps", withValues("TabD[2]\nsymlog\n-3:+4.5e1\ndu\n")},
      {"diff-same", bytesOf("TabE[6]\n\n\nd\n")},
      {"histogram", withValues("TabC[5]\n\n\ndg\n")},
      {"histogram-vector", withValues("TabB[2]\n\n\ndgf\n")},
      {"histogram-same", bytesOf("TabA2\n\n\ndg\n")},
      {"unknown-table", bytesOf("TabF[1]\nlog\n9:1\n\n")},
  };
  // What stands at -o's path, and what is plotted (see fuzz_plot).
  for (const std::string flags : {"o", "r", "rf", "h", "hf", "l", "n", "y", "i", "s", "M", "Y", "B", "dlf"}) {
    // Table, scale and range stay the same throughout, so these seeds differ only in their flags.
    seeds.emplace_back("target-" + flags, bytesOf("TabC[6]\n\n\n" + flags + "\n"));
  }
  return seeds;
}

// refs's input: a byte of options (1 native, 2 a URL, 4 -o a file), then the record file.
Seeds refsSeeds(const Seeds& recordFiles) {
  Seeds seeds;
  for (const auto& [name, bytes] : recordFiles) {
    // Options byte 0, so each record file also appears here with none of the three options set.
    std::vector<std::byte> input{std::byte{0}};
    input.insert(input.end(), bytes.begin(), bytes.end());
    seeds.emplace_back(name, std::move(input));
  }
  const auto withOptions = [](std::uint8_t options, const std::vector<std::byte>& file) {
    std::vector<std::byte> input{std::byte{options}};
    input.insert(input.end(), file.begin(), file.end());
    return input;
  };
  // 7 is 1 + 2 + 4, all three options together.
  seeds.emplace_back("native-url-to-file", withOptions(7, testsupport::sampleFile()));
  seeds.emplace_back("native-split-record", withOptions(1, testsupport::sampleWithSplitRecord(9, 4000)));
  seeds.emplace_back("special-values-to-file", withOptions(4, testsupport::fileOf(specialRecords())));
  seeds.emplace_back("big-endian-url",
                     withOptions(2, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING)));
  return seeds;
}

// report's input, laid out as diff's: a byte of options (1 one file, 2 --allow 1,
// 4 --abs, 8 --rel, their amounts in bits 4-7), A's length (its top bit for
// --framing auto), A, B.
Seeds reportSeeds() {
  const std::vector<std::byte> sample = testsupport::sampleFile();
  testsupport::Records changed = testsupport::sampleRecords();
  changed[10][5] *= 1.0000001F;
  changed[0][0] = -changed[0][0];
  changed[20][3] = std::bit_cast<float>(0x7fc00001U);
  // B of another kind: the signature of an HDF5 file (a NetCDF-4 file) in front of the sample.
  const std::string_view hdf5Signature = "\x89HDF\r\n\x1a\n";
  // Sized in full beforehand, because memcpy writes into existing elements and does not make the
  // vector grow.
  std::vector<std::byte> netcdf4(sample.size() + hdf5Signature.size());
  std::memcpy(netcdf4.data(), hdf5Signature.data(), hdf5Signature.size());
  std::memcpy(netcdf4.data() + hdf5Signature.size(), sample.data(), sample.size());
  // With option 1 there is one file, so B is left empty. 0xde sets 2, 4 and 8, that is --allow,
  // --abs and --rel, with 13 in bits 4-7 for the amounts.
  return {
      {"one-file", diffInput(1, sample, {})},
      {"one-file-special-values", diffInput(1, testsupport::fileOf(specialRecords()), {})},
      {"one-file-cut", diffInput(1, testsupport::sampleCutAt(20000), {})},
      {"one-file-detected", diffInput(1, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 4000), {}, true)},
      {"one-file-undecided", diffInput(1, std::vector<std::byte>(64), {}, true)},
      {"same", diffInput(0, sample, sample)},
      {"changed", diffInput(0, sample, testsupport::fileOf(changed))},
      {"changed-within-tolerances", diffInput(0xde, sample, testsupport::fileOf(changed))},
      {"changed-allowed", diffInput(0x02, sample, testsupport::fileOf(changed))},
      {"special-values", diffInput(0, testsupport::fileOf(specialRecords()), sample)},
      {"subrecords", diffInput(0, sample, testsupport::sampleInSubrecordsOf(80))},
      {"27-records", diffInput(0, sample, testsupport::sampleFile(27))},
      {"cut", diffInput(0, sample, testsupport::sampleCutAt(20000))},
      {"both-cut", diffInput(0, testsupport::sampleCutAt(20000), testsupport::sampleCutAt(30000))},
      {"framings-detected", diffInput(0x04, testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 4000),
                                      testsupport::fileOf(changed), true)},
      {"another-kind", diffInput(0, sample, netcdf4)},
  };
}

// --tolerances files: rules of every kind of key and setting, and rules that are refused.
Seeds toleranceSeeds() {
  // The views point at string literals, which live as long as the program, so nothing has to own
  // the texts.
  const std::vector<std::string_view> files = {
      "[TabA1]\nabs = 1e-6\n",
      "# tolerances\n[TabC]\nrel = 1e-3\nallow = \"5%\"\n\n[\"TabC[1]\"]\nrel = 0.01\n",
      "[\"TabB[*]\"]\nabs = 0.01\nulp = 4\n[TabB]\nabs = 1\nnan-payload = \"ignore\"\n[\"TabB[1]\"]\nallow = 2\n",
      "[TabD]\nnan-payload = \"ignore\"\n[TabE]\nabs = 0\nrel = 0\n[TabA2]\nallow = \"0.5%\"\n",
      "[TabA]\nulp = 1\n[\"TabE[1]\"]\nabs = 1e30\n[\"TabC[*]\"]\nrel = 1\n",
      "[\"Tab*\"]\nrel = 1e-7\n",
      "",
      "[TabA1]\nabs = -1\n",
      "[TabA1]\nabs = nan\n",
      "[TabA1]\nabs = \"small\"\n",
      "[TabA1]\nulp = 1.5\n",
      "[TabA1]\nnan-payload = \"sometimes\"\n",
      "[TabA1]\nallow = \"101%\"\n",
      "[TabA1]\nallow = -3\n",
      "[TabA1]\nspeed = 3\n",
      "[TabQ]\nabs = 1\n",
      "TabA1 = 3\n",
      "[\"TabC[*]\"]\nabs = 1\n[\"TabC[1*]\"]\nabs = 2\n",
      "[TabA1]\nabs = 1\n[TabA1]\nrel = 1\n",
      "[TabA1\nabs = 1\n",
      "[TabA1]\nabs = 1e-6 x\n",
      "\n\n\n[\"TabC[2]\"]\nallow = [1, 2]\n",
  };
  Seeds seeds;
  // Seeds are named by their place in the list, so a new text belongs at the end; put in earlier,
  // it would rename every seed after it.
  for (std::size_t n = 0; n < files.size(); ++n) seeds.emplace_back("rules-" + std::to_string(n), bytesOf(files[n]));
  return seeds;
}

}  // namespace

// Builds all the sets in memory first and writes them at the end. Exits with 2 on wrong usage and
// 1 when a step throws.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  try {
    const std::filesystem::path directory = argv[1];
    // Many of the numbers follow from the record sizes. Record 1 holds 39 floats, 156 bytes, at
    // offsets 4 to 159, so a cut at 3 falls in its leading word and one at 104 in its values.
    // Record 9 is 6084 bytes, so 6080 is one float short; record 26 is 156 bytes, so 157 is one
    // too many.
    Seeds recordFiles = {
        {"sample", testsupport::sampleFile()},
        {"sample-27-records", testsupport::sampleFile(27)},
        {"subrecords-80", testsupport::sampleInSubrecordsOf(80)},
        {"subrecords-7", testsupport::sampleInSubrecordsOf(7)},
        {"empty", {}},
        {"cut-in-first-leading-word", testsupport::sampleCutAt(3)},
        {"cut-in-first-values", testsupport::sampleCutAt(104)},
        {"cut-in-last-trailing-word", testsupport::sampleCutAt(testsupport::sampleFile().size() - 2)},
        {"25-records", testsupport::sampleFile(25)},
        {"record-9-short", withLeadingWord(9, 6080)},
        {"record-1-claims-2-gib", withLeadingWord(1, 0x7fffffffU)},
        {"record-1-claims-2-gib-continued", withLeadingWord(1, 0xffffffffU)},
        {"record-26-one-byte-more", withLeadingWord(26, 157)},
        {"record-4-continued-last", withLeadingWord(4, 152 | CONTINUED)},
        {"surplus-and-empty-subrecords", withSurplusAndEmptySubrecords()},
        {"big-endian-length-words", reframed([](std::uint32_t w, bool) { return word(w, 4, true); })},
        {"eight-byte-length-words", reframed([](std::uint32_t w, bool) { return word(w & ~CONTINUED, 8); })},
        {"written-swapped-in-subrecords", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_FRAMING, 4000)},
        {"written-swapped-eight-byte", testsupport::sampleFileIn(co2dta::recfile::SWAPPED_EIGHT_BYTE_FRAMING)},
        {"written-negative-in-subrecords", testsupport::sampleFileIn(co2dta::recfile::NEGATIVE_FRAMING, 4000)},
        {"written-raw-values", testsupport::sampleFileIn(co2dta::recfile::RAW_FRAMING)},
        // Continued sub-records marked by a negative length instead of bit 31.
        {"negative-length-subrecords", reframed([](std::uint32_t w, bool leading) {
           const std::uint32_t length = w & ~CONTINUED;
           const bool marked = (w & CONTINUED) != 0;
           // Only the leading word of a continued sub-record is negated: 4000 becomes 0xfffff060,
           // which is -4000 in two's complement. Trailing words and last sub-records keep the
           // plain length.
           return word(marked && leading ? 0U - length : length, 4);
         })},
    };
    // The sample written in every framing, in sub-records where the framing has them.
    for (const co2dta::recfile::Framing& framing : testsupport::foreignFramings()) {
      std::string name = "framing-" + co2dta::recfile::framingSpelling(framing);
      // The spelling of a framing may hold commas, which become dashes because the name is used as
      // a file name.
      std::replace(name.begin(), name.end(), ',', '-');
      // Passes 4000 only to framings that can split a record, and 0 to the others.
      recordFiles.emplace_back(name, testsupport::sampleFileIn(framing, framing.splitsRecords() ? 4000 : 0));
    }
    const std::string sampleText = dumpText(testsupport::sampleRecords());
    const std::string specialText = dumpText(specialRecords());
    // "errors" puts its malformed lines in front of the whole sample, so there is valid text after
    // them as well.
    const Seeds texts = {
        {"sample", bytesOf(sampleText)},
        {"special-values", bytesOf(specialText)},
        {"rewritten", bytesOf(rewrittenText(specialText))},
        {"cut", bytesOf(sampleText.substr(0, 5000))},
        {"errors", bytesOf("TabA1(0) 0x00000000\nTabQ(1) 0x0\nTabC[1](1) 0x3f800000 1\nTabA1(1) 0x3f80000 1\n"
                           "TabA1(1) 0x3f800000 2\nTabA1(1) 0x3f800000 1 more\nTabA1(1)\n" +
                           sampleText)},
    };
    const std::filesystem::path scratch = directory / "scratch";
    // Has to run before netcdfSeeds, which writes its files there. It also creates DIRECTORY
    // itself when that does not exist yet.
    std::filesystem::create_directories(scratch);
    // refsSeeds puts its options byte in front of every entry of recordFiles, so the loop that
    // adds the framings has to be finished by now.
    const std::vector<std::pair<std::string, Seeds>> sets = {
        {"record-files", recordFiles},
        {"fuzz_write_text", texts},
        {"fuzz_write_netcdf", netcdfSeeds(scratch)},
        {"fuzz_diff", diffSeeds()},
        {"fuzz_plot", plotSeeds()},
        {"fuzz_refs", refsSeeds(recordFiles)},
        {"fuzz_report", reportSeeds()},
        {"fuzz_tolerances", toleranceSeeds()},
    };
    // The NetCDF seeds have been read back into memory by this point, so their files can go, and
    // no scratch directory is left among the sets.
    std::filesystem::remove_all(scratch);
    for (const auto& [set, seeds] : sets) {
      // The name of a set is its directory under DIRECTORY. Only scratch is ever removed, so a
      // seed that is renamed or dropped leaves its earlier file in place.
      std::filesystem::create_directories(directory / set);
      for (const auto& [name, bytes] : seeds) testsupport::writeFile(directory / set / name, bytes);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
