// libFuzzer target: co2dat write on any bytes as a NetCDF file, in-process.
// Status 0 or 1, never otherwise; on 1 no output appears. A file that is read
// writes a co2.dat that loads and holds the values the NetCDF library itself
// reads from the file, each where the layout puts it (TabC[k](i,j) at
// TabC[k-1, j-1, i-1], TabB[k](i) at TabB[k-1, i-1]); that co2.dat exports
// to a file that reads back to the same values.
#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/load.h"
#include "tables/layout.h"
#include "tests/fuzz/fuzz_command.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/robustness/file_stamp.h"
#include "tools/render/netcdf_tables.h"

namespace {

using co2dta::TableInfo;

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The values of each variable as the NetCDF library reads them from the bytes.
class NetcdfImage {
 public:
  explicit NetcdfImage(std::span<const std::uint8_t> bytes) : image_(bytes.begin(), bytes.end()) {
    if (nc_open_mem("input.nc", NC_NOWRITE, image_.size(), image_.data(), &ncid_) != NC_NOERR) {
      fuzzing::fail("write read a file that the NetCDF library does not open");
    }
  }
  ~NetcdfImage() { (void)nc_close(ncid_); }
  NetcdfImage(const NetcdfImage&) = delete;
  NetcdfImage& operator=(const NetcdfImage&) = delete;

  [[nodiscard]] std::vector<float> values(const std::string& name, std::size_t count) const {
    std::vector<float> values(count);
    int varid = 0;
    if (nc_inq_varid(ncid_, name.c_str(), &varid) != NC_NOERR ||
        nc_get_var_float(ncid_, varid, values.data()) != NC_NOERR) {
      fuzzing::fail("write read " + name + ", which the NetCDF library does not");
    }
    return values;
  }

 private:
  std::vector<std::uint8_t> image_;
  int ncid_ = 0;
};

// Compares the tables with the variables of the NetCDF file.
void compareWithFile(std::span<const std::uint8_t> bytes, const co2dta::Co2TableSet& tables) {
  const NetcdfImage file(bytes);
  for (const co2dta::GroupLayout& group : co2dta::CO2_GROUPS) {
    const std::span<const TableInfo> members = co2dta::selectTables(group.name);
    const std::size_t tableSize = static_cast<std::size_t>(members.front().size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      const TableInfo& table = members[k];
      // A group without brackets is one variable per table.
      const std::string variable = group.bracketedNames ? std::string(group.name) : std::string(table.name());
      const std::vector<float> values =
          file.values(variable, group.bracketedNames ? tableSize * members.size() : tableSize);
      const std::size_t first = group.bracketedNames ? k * tableSize : 0;
      const std::span<const float> loaded = co2dta::tableValues(tables, table);
      for (int i = 1; i <= table.rows; ++i) {
        for (int j = 1; j <= table.columns; ++j) {
          const std::size_t at = first + static_cast<std::size_t>((j - 1) * table.rows + (i - 1));
          if (!sameBits(values[at], loaded[table.offset(i, j)])) {
            fuzzing::fail(std::string(table.name()) + "(" + std::to_string(i) + "," + std::to_string(j) +
                          ") differs from the file's " + variable);
          }
        }
      }
    }
  }
}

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
  // A damaged HDF5 image reaches memory faults inside the HDF5 library itself
  // (an overlapping copy in its global heap reader, for one), which are not
  // this program's to mend; the NetCDF-4 files are left to the test suites
  // and the classic formats, which the NetCDF library parses itself, fuzzed.
  const std::string_view head(reinterpret_cast<const char*>(data), std::min(size, HDF5_SIGNATURE.size()));
  if (head == HDF5_SIGNATURE) return 0;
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
    if (write.status != 1) fuzzing::fail("status " + std::to_string(write.status) + ": " + write.err);
    if (std::filesystem::exists(made)) fuzzing::fail("a file was made from a NetCDF file with errors: " + write.err);
    if (fuzzing::temporaryLeft()) fuzzing::fail("a temporary file was left");
    return 0;
  }
  if (!co2tool::looksLikeNetcdf(input)) return 0;  // read as text

  const co2dta::LoadResult loaded = co2dta::load(made.string());
  if (!loaded) fuzzing::fail("the file made does not load: " + loaded.failure().report());
  compareWithFile(bytes, loaded.tables());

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
