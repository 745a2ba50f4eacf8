// libFuzzer target: co2dat write on any bytes as a NetCDF file, in-process.
// Status 0 or 1, or for a NetCDF-4 image 2 with the one line that says the
// library crashed or hung reading it in write's child process (each counted,
// and the counts printed at the end); on 1 and 2 no output and no temporary
// file appear. A file that is read
// writes a co2.dat that loads and holds the values the NetCDF library itself
// reads from the file, each where the layout puts it (TabC[k](i,j) at
// TabC[k-1, j-1, i-1], TabB[k](i) at TabB[k-1, i-1]); that co2.dat exports
// to a file that reads back to the same values.
#include <netcdf.h>
#include <netcdf_mem.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/tables/layout.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tools/netcdf/netcdf_tables.h"
#include "tools/shared/child_process.h"

namespace {

using co2dta::TableInfo;

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The values of each variable as the NetCDF library reads them from the
// bytes; what went wrong, as a finding, in problem().
class NetcdfImage {
 public:
  explicit NetcdfImage(std::span<const std::uint8_t> bytes) : image_(bytes.begin(), bytes.end()) {
    if (nc_open_mem("input.nc", NC_NOWRITE, image_.size(), image_.data(), &ncid_) != NC_NOERR) {
      problem_ = "write read a file that the NetCDF library does not open";
      open_ = false;
    }
  }
  ~NetcdfImage() {
    if (open_) (void)nc_close(ncid_);
  }
  NetcdfImage(const NetcdfImage&) = delete;
  NetcdfImage& operator=(const NetcdfImage&) = delete;

  [[nodiscard]] const std::string& problem() const { return problem_; }

  [[nodiscard]] std::vector<float> values(const std::string& name, std::size_t count) {
    std::vector<float> values(count);
    int varid = 0;
    if (problem_.empty() && (nc_inq_varid(ncid_, name.c_str(), &varid) != NC_NOERR ||
                             nc_get_var_float(ncid_, varid, values.data()) != NC_NOERR)) {
      problem_ = "write read " + name + ", which the NetCDF library does not";
    }
    return values;
  }

 private:
  std::vector<std::uint8_t> image_;
  int ncid_ = 0;
  bool open_ = true;
  std::string problem_;
};

// How the tables differ from the variables of the NetCDF file; empty when they do not.
std::string differenceFromFile(std::span<const std::uint8_t> bytes, const co2dta::Co2TableSet& tables) {
  NetcdfImage file(bytes);
  for (const co2dta::GroupLayout& group : co2dta::CO2_GROUPS) {
    const std::span<const TableInfo> members = co2dta::selectTables(group.name);
    const std::size_t tableSize = static_cast<std::size_t>(members.front().size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      const TableInfo& table = members[k];
      // A group without brackets is one variable per table.
      const std::string variable = group.bracketedNames ? std::string(group.name) : std::string(table.name());
      const std::vector<float> values =
          file.values(variable, group.bracketedNames ? tableSize * members.size() : tableSize);
      if (!file.problem().empty()) return file.problem();
      const std::size_t first = group.bracketedNames ? k * tableSize : 0;
      const std::span<const float> loaded = co2dta::tableValues(tables, table);
      for (int i = 1; i <= table.rows; ++i) {
        for (int j = 1; j <= table.columns; ++j) {
          const std::size_t at = first + static_cast<std::size_t>((j - 1) * table.rows + (i - 1));
          if (!sameBits(values[at], loaded[table.offset(i, j)])) {
            return std::string(table.name()) + "(" + std::to_string(i) + "," + std::to_string(j) +
                   ") differs from the file's " + variable;
          }
        }
      }
    }
  }
  return {};
}

// The inputs on which write's child process crashed or hung inside the
// NetCDF library, which the target counts and does not fail on.
struct LibraryFailures {
  std::size_t crashed = 0;
  std::size_t hung = 0;
  std::size_t comparisonsLost = 0;  // the target's own second reading crashed or hung
};
LibraryFailures failures;

void printFailures() {
  std::fprintf(stderr,
               "fuzz_write_netcdf: the NetCDF library crashed on %zu inputs and hung on %zu in write's child process; "
               "%zu comparisons lost to a crash or hang of the target's own reading\n",
               failures.crashed, failures.hung, failures.comparisonsLost);
}

// What holds for every input: the library's time limit shortened below
// libFuzzer's -timeout, the counts printed at the end, and, in a child
// process, a sanitizer's report of a fault that is the child's end and no
// finding of the target, whose input libFuzzer would otherwise save as a crash.
const bool setUp = [] {
  ::setenv("CO2DAT_TEST_NETCDF_LIMIT_MS", "2000", 1);
  std::atexit(printFailures);
  ::pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
  return true;
}();

}  // namespace

// The NetCDF library's reader of the classic formats allocates what a damaged
// header claims (up to 4 GiB for a name) before it checks the claim against
// the file. Here an allocation above 1 GiB fails, as it may on any machine:
// the library's NC_ENOMEM, which write reports. (Made, the memory would go
// untouched; under AddressSanitizer its shadow alone takes seconds to clear.)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }

// The HDF5 library under NetCDF-4 leaves a few blocks allocated when it gives
// up on a damaged file, and with them what the NetCDF library's open had
// built for the file. Neither library keeps frame pointers, so their leaks
// are told apart by the library that allocated them alone; they are not
// write's, whose one dataset is closed by its own destructor.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\nleak:libnetcdf.so\n"; }

// The signature of an HDF5 file, which a NetCDF-4 file is.
constexpr std::string_view HDF5_SIGNATURE = "\x89HDF\r\n\x1a\n";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool hdf5 =
      std::string_view(reinterpret_cast<const char*>(data), std::min(size, HDF5_SIGNATURE.size())) == HDF5_SIGNATURE;
  const std::filesystem::path& scratch = fuzzing::scratchDirectory();
  static const std::filesystem::path input = scratch / "tables.nc";
  static const std::filesystem::path made = scratch / "made.dat";
  static const std::filesystem::path exported = scratch / "exported.nc";
  const std::span<const std::uint8_t> bytes(data, size);
  fuzzing::writeWhole(input, std::as_bytes(bytes));
  std::filesystem::remove(made);
  const robustness::FileStamp before = robustness::fileStamp(input);

  const fuzzing::CommandResult write = fuzzing::runCo2dat({"write", input.string(), "-o", made.string()});
  if (robustness::fileStamp(input) != before) fuzzing::fail("the NetCDF file changed");
  if (write.status != 0) {
    const std::string libraryFailed = "co2dat write: the NetCDF library failed reading " + input.string() + ": it ";
    const bool childFailed = hdf5 && write.status == 2 && write.err.starts_with(libraryFailed) &&
                             std::count(write.err.begin(), write.err.end(), '\n') == 1;
    if (write.status != 1 && !childFailed) fuzzing::fail("status " + std::to_string(write.status) + ": " + write.err);
    if (childFailed)
      ++(write.err.find(": it did not finish within ") != std::string::npos ? failures.hung : failures.crashed);
    if (!write.out.empty()) fuzzing::fail("output written from a NetCDF file that was not read: " + write.err);
    if (std::filesystem::exists(made)) fuzzing::fail("a file was made from a NetCDF file with errors: " + write.err);
    if (fuzzing::temporaryLeft()) fuzzing::fail("a temporary file was left");
    return 0;
  }
  if (!co2tool::looksLikeNetcdf(input)) return 0;  // read as text

  const co2dta::LoadResult loaded = co2dta::load(made.string());
  if (!loaded) fuzzing::fail("the file made does not load: " + loaded.failure().report());
  // A NetCDF-4 image is read again as write read it, in a child process: the
  // library may fault on a path of its own that write's reading did not take.
  if (!hdf5) {
    if (const std::string difference = differenceFromFile(bytes, loaded.tables()); !difference.empty()) {
      fuzzing::fail(difference);
    }
  } else {
    const co2tool::ChildEnd compared =
        co2tool::runInChild([&] { return differenceFromFile(bytes, loaded.tables()); }, std::chrono::seconds(2));
    if (compared.how != co2tool::ChildEnd::How::HANDED_BACK) {
      ++failures.comparisonsLost;
    } else if (!compared.bytes.empty()) {
      fuzzing::fail(compared.bytes);
    }
  }

  const fuzzing::CommandResult exporting = fuzzing::runCo2dat({"export", made.string(), "-o", exported.string()});
  if (exporting.status != 0) fuzzing::fail("the file made does not export: " + exporting.err);
  auto back = std::make_unique<co2dta::Co2TableSet>();
  if (const std::vector<std::string> problems = co2tool::readNetcdfTables(exported, *back); !problems.empty()) {
    fuzzing::fail("the export does not read back: " + problems.front());
  }
  for (const TableInfo& table : co2dta::CO2_TABLES) {
    const std::span<const float> x = co2dta::tableValues(loaded.tables(), table);
    const std::span<const float> y = co2dta::tableValues(*back, table);
    for (std::size_t v = 0; v < x.size(); ++v) {
      if (!sameBits(x[v], y[v])) fuzzing::fail(std::string(table.name()) + " reads back otherwise from its export");
    }
  }
  return 0;
}
