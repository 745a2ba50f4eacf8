/*
 * Builds byte images of record files in memory, spoils them in chosen ways, and reads or fills a
 * table set by the same record order. Sample values state their own record and position, so a
 * misplaced value shows where it came from. Records pass through RecordFileBuilder, where the
 * project's writer frames each one before its bytes are appended; the helpers that spoil a file
 * then work on a copy of those bytes. One visitor, forEachTableValue, holds the mapping from
 * record values to table elements for both comparing and filling. The rest makes the files, links,
 * sockets and directories that tests put on disk.
 */
#include "tests/support/co2_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "co2dta/recfile/record_writer.h"

namespace testsupport {
namespace {

// Top bit of a leading word: another sub-record of the same record follows. The other 31 bits are
// the payload length, so 0x80000008 means 8 bytes here and more to come.
constexpr std::uint32_t CONTINUED = 0x8000'0000U;

// Calls visit(name, r, p, element) for every element of every table: its
// name, the record r and value number p it comes from, and a function that
// gives the element of a table set.
template <typename Visit>
void forEachTableValue(Visit visit) {
  const int na = co2dta::NA;
  for (int j = 1; j <= na; ++j) {
    // The accessor is generic and returns a reference, so one visitor serves tableMismatches,
    // which reads a const set, and tablesOf, which assigns through it.
    visit(
        "TabA1(" + std::to_string(j) + ")", 1, j, [j](auto& t) -> auto& { return t.TabA1.values[j - 1]; });
    visit(
        "TabA2(" + std::to_string(j) + ")", 2, j, [j](auto& t) -> auto& { return t.TabA2.values[j - 1]; });
  }
  for (int k = 1; k <= co2dta::SET_SIZE; ++k) {
    const std::string set = "[" + std::to_string(k) + "]";
    for (int j = 1; j <= co2dta::NB; ++j) {
      // Record numbers run on from group to group: TabB[1] is record 3 and TabB[6] is record 8,
      // after which TabC starts at 8 + 1 = 9.
      visit(
          "TabB" + set + "(" + std::to_string(j) + ")", 2 + k, j,
          [ k, j ](auto& t) -> auto& { return t.TabB[k].values[j - 1]; });
    }
    // The record lists a matrix with its second index running fastest; the
    // table holds it with the first index fastest.
    for (int i = 1; i <= na; ++i) {
      for (int j = 1; j <= na; ++j) {
        // With na = 39, element (2,1) is value 39 + 1 = 40 of its record but lies at index 1 of
        // the table; element (1,2) is value 2 and lies at index 39. Swapping the two formulas
        // would transpose the matrix.
        visit(
            "TabC" + set + "(" + std::to_string(i) + "," + std::to_string(j) + ")", 8 + k, (i - 1) * na + j,
            [ k, i, j, na ](auto& t) -> auto& { return t.TabC[k].values[(i - 1) + na * (j - 1)]; });
      }
    }
    for (int j = 1; j <= na; ++j) {
      visit(
          "TabD" + set + "(" + std::to_string(j) + ")", 14 + k, j,
          [ k, j ](auto& t) -> auto& { return t.TabD[k].values[j - 1]; });
      visit(
          "TabE" + set + "(" + std::to_string(j) + ")", 20 + k, j,
          [ k, j ](auto& t) -> auto& { return t.TabE[k].values[j - 1]; });
    }
  }
}

// The offsets of the first leading word and the last trailing word of record r.
std::pair<std::size_t, std::size_t> recordWords(std::span<const std::byte> file, int record) {
  // Lengths are read from the file itself, so split records and changed value counts are followed
  // correctly, which sampleRecordOffset cannot do.
  std::size_t pos = 0;
  for (int r = 1;; ++r) {
    const std::size_t first = pos;
    bool continued = true;
    std::size_t trailing = 0;
    while (continued) {
      // A leading word needs four bytes. Asking for record 27 of the 26-record sample arrives here
      // with pos at the file's end and throws.
      if (pos + 4 > file.size()) throw std::out_of_range("the file ends before record " + std::to_string(record));
      const std::uint32_t lead = wordAt(file, pos);
      continued = (lead & CONTINUED) != 0;
      // The trailing word follows the payload, and the next leading word follows that. A first
      // record of 39 values has 156 payload bytes, so its trailing word is at 160 and the next
      // record begins at 164.
      trailing = pos + 4 + (lead & ~CONTINUED);
      pos = trailing + 4;
    }
    if (r == record) return {first, trailing};
  }
}

}  // namespace

// Each bound is the last record of a group: 39 values up to record 2, 38 up to 8, 1521 up to 14,
// then 39 again.
int valuesTaken(int record) {
  if (record <= 2) return co2dta::NA;
  if (record <= 8) return co2dta::NB;
  if (record <= 14) return co2dta::NASQ;
  return co2dta::NA;
}

// Record and position stay separable while p is below 10000; value 40 of record 9 is 90040. The
// largest value of the 26 records is 260039, well within the integers a float holds exactly, so
// comparing for equality is sound.
float sampleValue(int record, int p) { return static_cast<float>(10000 * record + p); }

std::vector<float> sampleRecord(int record, int count) {
  std::vector<float> values(static_cast<std::size_t>(count));
  for (int p = 1; p <= count; ++p) values[static_cast<std::size_t>(p - 1)] = sampleValue(record, p);
  return values;
}

Records sampleRecords(int records) {
  Records all;
  for (int r = 1; r <= records; ++r) all.push_back(sampleRecord(r, valuesTaken(r)));
  return all;
}

RecordFileBuilder::RecordFileBuilder(std::uint32_t maxSubrecordBytes)
    : framing_(co2dta::recfile::NATIVE_FRAMING), maxSubrecordBytes_(maxSubrecordBytes) {}

RecordFileBuilder::RecordFileBuilder(const co2dta::recfile::Framing& framing, std::uint64_t maxSubrecordBytes)
    : framing_(framing), maxSubrecordBytes_(maxSubrecordBytes) {}

// The record is framed into a sink of its own, so a refused record throws before anything is added
// to bytes_.
RecordFileBuilder& RecordFileBuilder::values(std::span<const float> values) {
  co2dta::recfile::MemorySink sink;
  if (!co2dta::recfile::RecordWriter(sink, framing_, maxSubrecordBytes_).writeValues(values)) {
    throw std::runtime_error("the writer refused a record of " + std::to_string(values.size()) + " values");
  }
  return raw(sink.bytes());
}

// Takes a payload by its byte count, so a record need not hold a whole number of floats.
RecordFileBuilder& RecordFileBuilder::bytes(std::span<const std::byte> payload) {
  co2dta::recfile::MemorySink sink;
  if (!co2dta::recfile::RecordWriter(sink, framing_, maxSubrecordBytes_).writeRecord(payload)) {
    throw std::runtime_error("the writer refused a record of " + std::to_string(payload.size()) + " bytes");
  }
  return raw(sink.bytes());
}

RecordFileBuilder& RecordFileBuilder::raw(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The word goes in least significant byte first through putWord, whatever framing the builder was
// given.
RecordFileBuilder& RecordFileBuilder::rawWord(std::uint32_t word) {
  std::byte bytes[4];
  putWord(bytes, 0, word);
  return raw(bytes);
}

std::vector<std::byte> fileOf(const Records& records, std::uint32_t maxSubrecordBytes) {
  RecordFileBuilder builder(maxSubrecordBytes);
  for (const std::vector<float>& values : records) builder.values(values);
  return builder.build();
}

std::vector<std::byte> sampleFile(int records) { return fileOf(sampleRecords(records)); }

std::vector<std::byte> sampleInSubrecordsOf(std::uint32_t maxSubrecordBytes) {
  return fileOf(sampleRecords(), maxSubrecordBytes);
}

// Only the chosen record changes length. Records before it keep the offsets sampleRecordOffset
// gives, while later ones shift by four bytes for each value added or dropped.
std::vector<std::byte> sampleWithValues(int record, int count) {
  Records records = sampleRecords();
  records[static_cast<std::size_t>(record - 1)] = sampleRecord(record, count);
  return fileOf(records);
}

std::vector<std::byte> sampleWithSplitRecord(int record, std::uint32_t maxSubrecordBytes) {
  return sampleWithRecord(record, [&](RecordFileBuilder& builder) {
    // The inner builder has already framed the record, so its bytes are appended raw; passing them
    // to bytes() would wrap them in a second pair of length words.
    builder.raw(RecordFileBuilder(maxSubrecordBytes).values(sampleRecord(record, valuesTaken(record))).build());
  });
}

std::vector<std::byte> sampleWithRecord(int record, const std::function<void(RecordFileBuilder&)>& write) {
  RecordFileBuilder builder;
  for (int r = 1; r <= CO2_RECORDS; ++r) {
    if (r == record) {
      // The callback may append nothing, which drops the record, or several records, which shifts
      // the later ones. For a record number outside 1..26 it is not called and the plain sample
      // results.
      write(builder);
    } else {
      builder.values(sampleRecord(r, valuesTaken(r)));
    }
  }
  return builder.build();
}

std::vector<std::byte> cutAt(std::vector<std::byte> bytes, std::size_t size) {
  // A size beyond the current length extends the file with zero bytes instead of failing.
  bytes.resize(size);
  return bytes;
}

std::vector<std::byte> sampleCutAt(std::size_t size) { return cutAt(sampleFile(), size); }

std::vector<co2dta::recfile::Framing> foreignFramings() {
  std::vector<co2dta::recfile::Framing> foreign;
  for (const co2dta::recfile::Framing& framing : co2dta::recfile::ALL_FRAMINGS) {
    if (framing != co2dta::recfile::NATIVE_FRAMING) {
      foreign.push_back(framing);
    }
  }
  return foreign;
}

std::vector<std::byte> sampleFileIn(const co2dta::recfile::Framing& framing, std::uint64_t maxSubrecordBytes,
                                    int records) {
  RecordFileBuilder builder(framing, maxSubrecordBytes);
  for (int r = 1; r <= records; ++r) builder.values(sampleRecord(r, valuesTaken(r)));
  return builder.build();
}

std::size_t sampleRecordOffset(int record) {
  std::size_t offset = 0;
  // Counts two length words of four bytes and four bytes a value, so it holds only for the native
  // framing with unsplit records. Record 2 begins at 164, record 3 at 328 and record 4 at 488.
  for (int r = 1; r < record; ++r) offset += 8 + 4 * static_cast<std::size_t>(valuesTaken(r));
  return offset;
}

std::size_t leadingWordOffset(std::span<const std::byte> file, int record) { return recordWords(file, record).first; }

std::size_t trailingWordOffset(std::span<const std::byte> file, int record) { return recordWords(file, record).second; }

std::vector<std::byte> withLeadingWord(std::vector<std::byte> file, int record, std::uint32_t word) {
  putWord(file, leadingWordOffset(file, record), word);
  return file;
}

std::vector<std::byte> withTrailingWord(std::vector<std::byte> file, int record, std::uint32_t word) {
  // The offset is found through the record's leading words. To spoil both words of one record, set
  // the trailing word first, because a changed leading length would send this search elsewhere.
  putWord(file, trailingWordOffset(file, record), word);
  return file;
}

std::string tableMismatches(const co2dta::Co2TableSet& tables, const Records& records) {
  std::string found;
  int count = 0;
  forEachTableValue([&](const std::string& name, int record, int p, auto element) {
    const float actual = element(tables);
    // The records must include each one the tables are filled from, with at least valuesTaken
    // values in it; the lookup does not check.
    const float expected = records[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(p - 1)];
    const auto actualBits = std::bit_cast<std::uint32_t>(actual);
    const auto expectedBits = std::bit_cast<std::uint32_t>(expected);
    // Bits are compared because a NaN differs from itself as a float and 0 equals -0. The count
    // rises at each mismatch, but only five are written out: seven mismatches give five lines and
    // "2 more".
    if (actualBits != expectedBits && ++count <= 5) {
      found += name + " holds " + std::to_string(actualBits) + ", record " + std::to_string(record) + " value " +
               std::to_string(p) + " is " + std::to_string(expectedBits) + "\n";
    }
  });
  if (count > 5) found += std::to_string(count - 5) + " more\n";
  return found;
}

co2dta::Co2TableSet tablesOf(const Records& records) {
  co2dta::Co2TableSet tables{};
  forEachTableValue([&](const std::string& /*name*/, int record, int p, auto element) {
    element(tables) = records[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(p - 1)];
  });
  return tables;
}

void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::byte> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators take the bytes as they are, where formatted extraction would skip
  // white space.
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset) {
  std::uint32_t word = 0;
  // Starts at the highest byte, since the word is stored least significant first: 9C 00 00 00
  // reads as 156. The caller must ensure that four bytes are there from offset on.
  for (int i = 3; i >= 0; --i)
    word = word << 8U | std::to_integer<std::uint32_t>(bytes[offset + static_cast<std::size_t>(i)]);
  return word;
}

void putWord(std::span<std::byte> bytes, std::size_t offset, std::uint32_t word) {
  // The inverse of wordAt, with the same need for four bytes from offset on.
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::byte>(word >> (8 * i));
}

void makeStanding(const std::filesystem::path& path, Standing standing, std::span<const std::byte> bytes) {
  switch (standing) {
    case Standing::NOTHING:
      return;
    case Standing::FILE:
      writeFile(path, bytes);
      return;
    case Standing::DIRECTORY:
      std::filesystem::create_directory(path);
      return;
    case Standing::FIFO:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path.string());
      return;
    case Standing::DANGLING_LINK:
      // For co2.dat the link names gone-co2.dat beside it, and dangles only while no test creates
      // that file.
      std::filesystem::create_symlink(path.parent_path() / ("gone-" + path.filename().string()), path);
      return;
  }
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "co2dta-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a modifiable string, and
  // path_ is taken only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory, and without the owner's write and
  // search rights its entries could not be removed. Errors are discarded because a destructor must
  // not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> directoryEntries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  // Directory iteration has no specified order, so tests can compare the list only once it is
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

void makeSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A length equal to the array is refused too, because strcpy also writes the terminating null.
  if (path.string().size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path too long: " + path.string());
  }
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // The error text is taken before close, which may overwrite errno. It is used only when the bind
  // failed.
  const std::string reason = std::strerror(errno);
  if (fd >= 0) {
    ::close(fd);
  }
  if (!bound) {
    throw std::runtime_error("cannot make a socket at " + path.string() + ": " + reason);
  }
}

}  // namespace testsupport
