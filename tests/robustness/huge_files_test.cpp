// Records of gigabytes, made as sparse files so that they cost no disk: the
// loader takes the values it wants and passes over the rest by seeking, so
// the real program's peak memory is that of a small file, whatever the
// records or their length words claim; co2dat records maps them the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "co2dta/recfile/format.h"
#include "co2dta/recfile/record_writer.h"
#include "co2dta/tables/co2dta.h"
#include "loader/co2_loader.h"
#include "loader/load_context.h"
#include "tests/robustness/file_stamp.h"
#include "tests/robustness/framing_model.h"
#include "tests/support/captured_report.h"
#include "tests/support/co2_files.h"
#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace {

using testsupport::ScratchDir;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30U;
constexpr std::uint32_t CONTINUED = co2dta::recfile::CONTINUATION_FLAG;

// Address space for the payload of one huge record: never touched beyond the
// values written into its start, so it costs no memory.
class HugePayload {
 public:
  HugePayload(std::uint64_t size, std::span<const float> values) : size_(size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    data_ = static_cast<std::byte*>(memory);
    written_ = values.size_bytes();
    std::memcpy(data_, values.data(), written_);
  }
  ~HugePayload() { ::munmap(data_, size_); }
  HugePayload(const HugePayload&) = delete;
  HugePayload& operator=(const HugePayload&) = delete;

  [[nodiscard]] std::span<const std::byte> bytes() const { return {data_, size_}; }
  // The bytes from offset on that hold values; the rest of the payload is a hole.
  [[nodiscard]] std::size_t valueBytesFrom(const std::byte* at) const {
    const auto offset = static_cast<std::size_t>(at - data_);
    return offset < written_ ? written_ - offset : 0;
  }
  [[nodiscard]] bool holds(const std::byte* at) const { return at >= data_ && at < data_ + size_; }

 private:
  std::uint64_t size_;
  std::byte* data_ = nullptr;
  std::size_t written_ = 0;
};

// Writes a file through the project's writer, leaving holes where a huge
// payload has no values, so that the file is sparse.
class SparseFileSink final : public co2dta::recfile::ByteSink {
 public:
  SparseFileSink(const std::filesystem::path& path, const HugePayload& payload)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), payload_(payload) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
  }
  ~SparseFileSink() override { ::close(fd_); }
  SparseFileSink(const SparseFileSink&) = delete;
  SparseFileSink& operator=(const SparseFileSink&) = delete;

  co2dta::Result<co2dta::Done> append(std::span<const std::byte> bytes) override {
    std::size_t present = bytes.size();
    if (!bytes.empty() && payload_.holds(bytes.data()))
      present = std::min(present, payload_.valueBytesFrom(bytes.data()));
    if (present > 0 && ::pwrite(fd_, bytes.data(), present, end_) != static_cast<ssize_t>(present)) {
      return co2dta::Result<co2dta::Done>(co2dta::Failure::platform(errno, {}, "pwrite"));
    }
    end_ += static_cast<off_t>(bytes.size());
    return co2dta::Result<co2dta::Done>(co2dta::Done{});
  }

  // Gives the file its full length, the hole at its end included.
  void finish() {
    if (::ftruncate(fd_, end_) != 0) throw std::system_error(errno, std::generic_category(), "ftruncate");
  }

 private:
  int fd_;
  const HugePayload& payload_;
  off_t end_ = 0;
};

void appendWord(co2dta::recfile::ByteSink& sink, std::uint32_t word) {
  std::byte bytes[4];
  testsupport::putWord(bytes, 0, word);
  ASSERT_TRUE(sink.append(bytes));
}

struct HugeFile {
  const char* name;
  int hugeRecord;           // the record of the file that is huge
  std::uint64_t hugeBytes;  // its payload
  // Writes the huge record, whose payload begins with the values the loader takes.
  std::function<void(co2dta::recfile::ByteSink&, std::span<const std::byte>)> writeHuge;
};

// Names a case in test output.
void PrintTo(const HugeFile& file, std::ostream* out) { *out << file.name; }

void byTheWriter(co2dta::recfile::ByteSink& sink, std::span<const std::byte> payload) {
  ASSERT_TRUE(co2dta::recfile::RecordWriter(sink).writeRecord(payload));
}

// A first sub-record of 80 bytes, so that the values run on into a second one
// of the largest size, and a third with the rest.
void smallThenLargest(co2dta::recfile::ByteSink& sink, std::span<const std::byte> payload) {
  const std::size_t second = co2dta::recfile::MAX_SUBRECORD_BYTES;
  appendWord(sink, 80 | CONTINUED);
  ASSERT_TRUE(sink.append(payload.first(80)));
  appendWord(sink, 80);
  appendWord(sink, static_cast<std::uint32_t>(second) | CONTINUED);
  ASSERT_TRUE(sink.append(payload.subspan(80, second)));
  appendWord(sink, static_cast<std::uint32_t>(second) | CONTINUED);
  const auto third = static_cast<std::uint32_t>(payload.size() - 80 - second);
  appendWord(sink, third);
  ASSERT_TRUE(sink.append(payload.subspan(80 + second)));
  appendWord(sink, third | CONTINUED);
}

// Writes the 26 records of the sample, the huge one in place of its record.
void writeHugeFile(const std::filesystem::path& path, const HugeFile& huge) {
  const std::vector<float> values =
      testsupport::sampleRecord(huge.hugeRecord, testsupport::valuesTaken(huge.hugeRecord));
  const HugePayload payload(huge.hugeBytes, values);
  SparseFileSink sink(path, payload);
  co2dta::recfile::RecordWriter writer(sink);
  for (int r = 1; r <= testsupport::CO2_RECORDS; ++r) {
    if (r == huge.hugeRecord) {
      huge.writeHuge(sink, payload.bytes());
    } else {
      ASSERT_TRUE(writer.writeValues(testsupport::sampleRecord(r, testsupport::valuesTaken(r))));
    }
  }
  sink.finish();
}

struct ChildRun {
  int exitStatus = -1;
  int signal = 0;
  long peakKib = 0;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  const std::vector<std::byte> bytes = testsupport::readFile(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Runs the program in the directory through peak_rss, which takes its peak resident memory from wait4.
ChildRun runMeasured(const std::filesystem::path& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments = {}) {
  const std::filesystem::path out = directory / "stdout.txt";
  const std::filesystem::path err = directory / "stderr.txt";
  const std::filesystem::path measured = directory / "peak.txt";
  const std::string meter = testsupport::builtProgram("peak_rss").string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 || ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::setenv("LANG", "C", 1);
    std::vector<std::string> argv = {meter, measured.string(), program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execv(meter.c_str(), pointers.data());
    ::_exit(126);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("peak_rss failed");
  ChildRun run;
  std::istringstream(slurp(measured)) >> run.exitStatus >> run.signal >> run.peakKib;
  run.out = slurp(out);
  run.err = slurp(err);
  for (const auto& file : {out, err, measured}) std::filesystem::remove(file);
  return run;
}

// Hands the file's bytes, mapped read-only, to the work: only the pages it looks at are read.
template <typename Work>
auto withMappedFile(const std::filesystem::path& path, Work work) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  auto result = work(std::span(static_cast<const std::byte*>(mapped), size));
  ::munmap(mapped, size);
  return result;
}

// The loader in-process on the file, checked against the framing model.
std::string loadInProcessAgainstModel(const std::filesystem::path& path) {
  const robustness::ModelOutcome model = withMappedFile(path, robustness::modelLoad);
  const std::string field = testsupport::nameField(path.string());
  co2dta::tableSet() = {};
  const auto report = testsupport::runCapturingReport(co2dta::loader::utilityContext().units,
                                                      [&] { co2dta::loader::Co2Loader::run(field); });
  if (!model.loaded) return "the model does not load it";
  if (report) return "reported " + report->text;
  return robustness::compareTables(model);
}

// The record lines that co2dat records must print for the file: ordinal, offset, bytes, sub-records, agreement.
std::string expectedRecordLines(const std::filesystem::path& path) {
  const std::vector<robustness::ModelRecord> records = withMappedFile(path, robustness::modelWholeRecords);
  std::ostringstream lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    lines << i + 1 << ' ' << records[i].offset << ' ' << records[i].payloadBytes << ' ' << records[i].subrecords << ' '
          << (records[i].trailingWordsAgree ? "agree" : "disagree") << '\n';
  }
  return lines.str();
}

// The record lines of co2dat records' table, their columns joined by single blanks.
std::string recordLines(const std::string& listing) {
  std::istringstream in(listing);
  std::ostringstream lines;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::uint64_t ordinal = 0;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint64_t subrecords = 0;
    std::string agreement;
    if (fields >> ordinal >> offset >> bytes >> subrecords >> agreement) {
      lines << ordinal << ' ' << offset << ' ' << bytes << ' ' << subrecords << ' ' << agreement << '\n';
    }
  }
  return lines.str();
}

// The most a program may peak above its peak on the small sample. A claim of
// gigabytes passes it by hundreds of megabytes; the sanitizers' allocator
// alone moves a peak of some 70 MB by up to a megabyte from run to run, so
// the bound grows with the small peak.
long peakBoundKib(long smallPeakKib) { return smallPeakKib + std::max(1024L, smallPeakKib / 16); }

class HugeFiles : public ::testing::TestWithParam<HugeFile> {
 protected:
  static void SetUpTestSuite() {
    ::setenv("LANG", "C", 1);
    ScratchDir dir;
    testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
    smallFilePeakKib = runMeasured(testsupport::builtProgram("le_escreve_co2"), dir.path()).peakKib;
#ifdef CO2DTA_HAVE_CO2DAT
    smallMapPeakKib = runMeasured(testsupport::builtProgram("co2dat"), dir.path(), {"records", "co2.dat"}).peakKib;
#endif
  }
  static long smallFilePeakKib;
  static long smallMapPeakKib;
};

long HugeFiles::smallFilePeakKib = 0;
long HugeFiles::smallMapPeakKib = 0;

TEST_P(HugeFiles, LoadInTheMemoryOfASmallFileAndStaySparse) {
  const HugeFile& huge = GetParam();
  ScratchDir dir;
  const std::filesystem::path file = dir / "co2.dat";
  writeHugeFile(file, huge);

  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  ASSERT_GT(static_cast<std::uint64_t>(status.st_size), huge.hugeBytes);
  ASSERT_LT(std::int64_t{status.st_blocks} * 512, 1 << 20) << "the file system keeps no holes";

  EXPECT_EQ(loadInProcessAgainstModel(file), "");

  const robustness::FileStamp before = robustness::fileStamp(file);
  const ChildRun run = runMeasured(testsupport::builtProgram("le_escreve_co2"), dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_LE(run.peakKib, peakBoundKib(smallFilePeakKib)) << "a small file peaks at " << smallFilePeakKib << " KiB";
  EXPECT_EQ(robustness::fileStamp(file), before);

#ifdef CO2DTA_HAVE_CO2DAT
  const ChildRun map = runMeasured(testsupport::builtProgram("co2dat"), dir.path(), {"records", "co2.dat"});
  EXPECT_EQ(map.exitStatus, 0) << map.err;
  EXPECT_EQ(recordLines(map.out), expectedRecordLines(file));
  EXPECT_LE(map.peakKib, peakBoundKib(smallMapPeakKib)) << "a small file maps in " << smallMapPeakKib << " KiB";
  EXPECT_EQ(robustness::fileStamp(file), before);
#endif
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_LT(std::int64_t{status.st_blocks} * 512, 1 << 20);
}

INSTANTIATE_TEST_SUITE_P(Records, HugeFiles,
                         ::testing::Values(HugeFile{"FirstRecordOf3GiBInSubrecords", 1, 3 * GiB, byTheWriter},
                                           HugeFile{"MatrixRecordOf2AndAHalfGiB", 9, 5 * GiB / 2, byTheWriter},
                                           HugeFile{"LastRecordOf3GiB", 26, 3 * GiB, byTheWriter},
                                           HugeFile{"ValuesRunningIntoALargestSubrecord", 1, 3 * GiB,
                                                    smallThenLargest}),
                         [](const ::testing::TestParamInfo<HugeFile>& info) { return std::string(info.param.name); });

// Length words that claim gigabytes past the end of a 40 KB file: the failure
// they lead to, with no more memory than a good file.
TEST(ClaimedGigabytes, FailAtOnceInTheMemoryOfASmallFile) {
  ::setenv("LANG", "C", 1);
  struct Claim {
    int record;
    std::uint32_t word;
    int failingRecord;
  };
  const Claim claims[] = {{1, 0x7fffffffU, 2}, {1, 0xffffffffU, 1}, {9, 0xfffffff0U, 9}, {25, 0x7fffffffU, 26}};
  const std::filesystem::path program = testsupport::builtProgram("le_escreve_co2");
  ScratchDir dir;
  testsupport::writeFile(dir / "co2.dat", testsupport::sampleFile());
  const long smallPeak = runMeasured(program, dir.path()).peakKib;
  for (const Claim& claim : claims) {
    SCOPED_TRACE("record " + std::to_string(claim.record) + " claiming " + std::to_string(claim.word));
    const std::vector<std::byte> file =
        testsupport::withLeadingWord(testsupport::sampleFile(), claim.record, claim.word);
    testsupport::writeFile(dir / "co2.dat", file);
    const robustness::ModelOutcome model = robustness::modelLoad(file);
    ASSERT_FALSE(model.loaded);
    ASSERT_EQ(model.record, claim.failingRecord);
    const ChildRun run = runMeasured(program, dir.path());
    EXPECT_EQ(run.exitStatus, 127);
    EXPECT_EQ(run.err, robustness::expectedReport(model, "co2.dat"));
    EXPECT_LE(run.peakKib, peakBoundKib(smallPeak));
  }
}

}  // namespace
