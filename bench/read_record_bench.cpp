// Microbenchmarks of co2dta::recfile::readRecord through the real openUnit on files in
// a scratch directory: many small records against a plain fread of the same
// bytes, records whose surplus is passed over, and one record of many
// sub-records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "co2dta/recfile/format.h"
#include "co2dta/recfile/record_writer.h"
#include "recfile/record_reader.h"
#include "recfile/unit_table.h"

namespace {

constexpr std::int32_t UNIT = 10;
constexpr int VALUES_TAKEN = 39;

// A file of records that lives as long as the benchmark using it.
class ScratchFile {
 public:
  ScratchFile() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "read_record_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    directory_ = pattern;
    path_ = (directory_ / "records.dat").string();
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes count records, each of payloadBytes bytes in sub-records of at most maxSubrecordBytes.
  void write(int count, std::size_t payloadBytes,
             std::uint32_t maxSubrecordBytes = co2dta::recfile::MAX_SUBRECORD_BYTES) {
    std::FILE* stream = std::fopen(path_.c_str(), "wb");
    if (stream == nullptr) {
      std::perror(path_.c_str());
      std::exit(1);
    }
    co2dta::recfile::StreamSink sink(stream, path_);
    co2dta::recfile::RecordWriter writer(sink, maxSubrecordBytes);
    std::vector<float> values(payloadBytes / co2dta::recfile::VALUE_BYTES);
    for (std::size_t p = 0; p < values.size(); ++p) {
      values[p] = static_cast<float>(p + 1);
    }
    for (int record = 0; record < count; ++record) {
      if (const co2dta::Result<co2dta::Done> written = writer.writeValues(values); !written) {
        std::fprintf(stderr, "%s\n", written.failure().message.c_str());
        std::exit(1);
      }
    }
    std::fclose(stream);
  }

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

// Sets the rates of a run that reads `records` records, `values` values of each, per iteration.
void countRates(benchmark::State& state, int records, std::size_t values) {
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(records) * static_cast<double>(values),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
}

// Reads every record of the file through readRecord, taking `taken` values of each.
void readRecords(benchmark::State& state, int records, std::size_t valuesPerRecord, std::size_t taken,
                 std::uint32_t maxSubrecordBytes = co2dta::recfile::MAX_SUBRECORD_BYTES) {
  ScratchFile file;
  file.write(records, valuesPerRecord * co2dta::recfile::VALUE_BYTES, maxSubrecordBytes);
  co2dta::recfile::UnitContext context;
  co2dta::recfile::openUnit(context, UNIT, file.path(), co2dta::recfile::Form::UNFORMATTED,
                            co2dta::recfile::OpenStatus::OLD);
  std::vector<float> destination(taken);
  for (auto _ : state) {
    co2dta::recfile::rewindUnit(context, UNIT);
    for (int record = 0; record < records; ++record) {
      co2dta::recfile::readRecord(context, UNIT, destination);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  co2dta::recfile::closeUnit(context, UNIT);
  countRates(state, records, taken);
}

// Many records of state.range(0) values, each read whole.
constexpr int SMALL_RECORDS = 65536;

void BM_SmallRecords(benchmark::State& state) {
  const auto values = static_cast<std::size_t>(state.range(0));
  readRecords(state, SMALL_RECORDS, values, values);
}

// Reads the records of BM_SmallRecords, of `values` values each, from a plain
// stream by hand, readOne taking one record and saying whether it was all there.
template <typename ReadOne>
void readByHand(benchmark::State& state, std::size_t values, ReadOne readOne) {
  ScratchFile file;
  file.write(SMALL_RECORDS, values * co2dta::recfile::VALUE_BYTES);
  std::FILE* stream = std::fopen(file.path().c_str(), "r");
  for (auto _ : state) {
    std::fseek(stream, 0, SEEK_SET);
    for (int k = 0; k < SMALL_RECORDS; ++k) {
      if (!readOne(stream)) {
        state.SkipWithError("short read");
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  std::fclose(stream);
  countRates(state, SMALL_RECORDS, values);
}

// The same bytes as BM_SmallRecords read by one plain fread per record.
void BM_PlainFread(benchmark::State& state) {
  const auto values = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> record(values * co2dta::recfile::VALUE_BYTES + 2 * co2dta::recfile::LENGTH_WORD_BYTES);
  readByHand(state, values, [&record](std::FILE* stream) {
    return std::fread(record.data(), 1, record.size(), stream) == record.size();
  });
}

// The same bytes as BM_SmallRecords read the way a reader by hand would, with
// the leading word, the values and the trailing word each read on its own.
void BM_ThreeFreads(benchmark::State& state) {
  const auto values = static_cast<std::size_t>(state.range(0));
  std::vector<float> destination(values);
  std::uint32_t lead = 0;
  std::uint32_t trail = 0;
  readByHand(state, values, [&](std::FILE* stream) {
    return std::fread(&lead, sizeof lead, 1, stream) == 1 &&
           std::fread(destination.data(), co2dta::recfile::VALUE_BYTES, values, stream) == values &&
           std::fread(&trail, sizeof trail, 1, stream) == 1;
  });
}

// Records of VALUES_TAKEN values and state.range(0) bytes of surplus, passed over.
constexpr int SURPLUS_RECORDS = 64;

void BM_Surplus(benchmark::State& state) {
  const auto surplusValues = static_cast<std::size_t>(state.range(0)) / co2dta::recfile::VALUE_BYTES;
  readRecords(state, SURPLUS_RECORDS, VALUES_TAKEN + surplusValues, VALUES_TAKEN);
}

// One record of 1 MiB of values in state.range(0) sub-records, read whole.
constexpr std::size_t LARGE_RECORD_VALUES = std::size_t{1} << 18U;

void BM_SubRecords(benchmark::State& state) {
  const auto subrecords = static_cast<std::size_t>(state.range(0));
  const auto maxSubrecordBytes =
      static_cast<std::uint32_t>(LARGE_RECORD_VALUES * co2dta::recfile::VALUE_BYTES / subrecords);
  readRecords(state, 1, LARGE_RECORD_VALUES, LARGE_RECORD_VALUES, maxSubrecordBytes);
}

}  // namespace

BENCHMARK(BM_SmallRecords)->Arg(1)->Arg(VALUES_TAKEN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFread)->Arg(1)->Arg(VALUES_TAKEN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeFreads)->Arg(1)->Arg(VALUES_TAKEN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Surplus)
    ->Arg(0)
    ->Arg(4)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubRecords)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
