// process_end_probe normal STATUS | fatal: leaves units connected and ends
// the process one of its two ways, so that a test sees what each end does
// with them. Run in a directory holding co2.dat, it connects unit 100 to
// co2.dat as the loader does, unit 10 to written.txt with bytes waiting in its
// buffer, and units 6 and 0 to standard output (bytes waiting) and standard
// error; it registers an exit handler, then ends through
// co2dta::recfile::endNormally(STATUS) or through co2dta::recfile::raiseIoError(217) for a CLOSE of
// unit 10. The exit handler, run after endNormally has done its work and
// before the C library flushes the streams at exit, writes what it finds
// straight to file descriptor 1, after whatever endNormally flushed there.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "co2dta/diag/fatal.h"
#include "co2dta/diag/statement.h"
#include "recfile/unit_table.h"

namespace {

constexpr const char* WAITING_IN_FILE = "waiting in the buffer of unit 10";
constexpr const char* WAITING_ON_OUTPUT = "waiting in the buffer of standard output\n";

constinit co2dta::recfile::UnitContext context;
int co2Descriptor = -1;
int writtenDescriptor = -1;

std::string yesNo(bool value) { return value ? "yes" : "no"; }

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

void connectStream(std::int32_t unit, std::FILE* stream, const char* path) {
  auto connection = std::make_unique<co2dta::recfile::UnitConnection>();
  connection->unit = unit;
  connection->stream = stream;
  connection->path = std::make_unique<char[]>(std::strlen(path) + 1);
  std::strcpy(connection->path.get(), path);
  context.units.insert(std::move(connection));
}

void reportWhatIsLeft() {
  // Looked at before anything is opened here, which could take the descriptors again.
  const bool co2Closed = !isOpen(co2Descriptor);
  const bool writtenClosed = !isOpen(writtenDescriptor);
  std::ifstream written("written.txt");
  const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  const bool anyUnit = context.units.find(100) != nullptr || context.units.find(10) != nullptr ||
                       context.units.find(6) != nullptr || context.units.find(0) != nullptr;
  const std::string findings =
      "units left connected: " + yesNo(anyUnit) + "\nco2.dat closed: " + yesNo(co2Closed) +
      "\nwritten.txt closed: " + yesNo(writtenClosed) + "\nwritten.txt complete: " + yesNo(content == WAITING_IN_FILE) +
      "\nstandard output open: " + yesNo(isOpen(1)) + "\nstandard error open: " + yesNo(isOpen(2)) + "\n";
  (void)!::write(1, findings.data(), findings.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bool fatal = argc > 1 && std::strcmp(argv[1], "fatal") == 0;
  const int status = argc > 2 ? std::atoi(argv[2]) : 0;
  static const char field[] = "co2.dat";
  co2dta::recfile::openUnit(context, 100, field, co2dta::recfile::Form::UNFORMATTED, co2dta::recfile::OpenStatus::OLD);
  co2Descriptor = ::fileno(context.units.find(100)->stream);

  std::FILE* written = std::fopen("written.txt", "w");
  if (written == nullptr) {
    return 2;
  }
  writtenDescriptor = ::fileno(written);
  std::fputs(WAITING_IN_FILE, written);
  connectStream(10, written, "written.txt");

  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  std::fputs(WAITING_ON_OUTPUT, stdout);
  connectStream(6, stdout, "stdout");
  connectStream(0, stderr, "stderr");

  std::atexit(&reportWhatIsLeft);
  if (fatal) {
    static const char source[] = "process_end_probe";
    context.statement.at(source, static_cast<std::int32_t>(std::strlen(source)), 9);
    context.statement.begin("CLOSE", 10);
    co2dta::recfile::raiseIoError(context, 217);
  }
  co2dta::recfile::endNormally(context, status);
}
