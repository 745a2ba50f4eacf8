// Streams whose platform calls fail on demand, so that the host-error reports
// of the record file layer are tested with real error numbers.
//
// Installed as the stream opener of recfile::openUnit, it opens the file itself
// and hands openUnit a stream (glibc fopencookie) whose calls go through to
// the file until the fault strikes. A fault is written KIND:N:ERROR and makes
// the Nth call of that kind, counted from 1, and every later one fail with
// ERROR, a name such as EIO or a decimal number:
//
//   open:N:ERROR   the Nth opening since the opener was installed; openUnit
//                  opens "r+" first and falls back to "r", so open:1 fails
//                  the read-write opening only, and open:1 with any error
//                  makes both openings fail
//   read:N:ERROR   the stream's Nth read from its file; the stream reads one
//                  buffer (BUFSIZ bytes) at a time, so read:2 fails at byte 8192
//   seek:N:ERROR   the stream's Nth repositioning of its file: a rewind, or a
//                  move over unread bytes that lie beyond its buffer
//   close:N:ERROR  the stream's close; the file is released all the same
//
// The test program le_escreve_co2_faults runs the utility with this opener,
// taking the fault from the environment variable CO2DTA_FAULT (no fault when
// unset or empty): CO2DTA_FAULT=read:2:EIO le_escreve_co2_faults.
#pragma once

#include <optional>
#include <string_view>

namespace testsupport {

struct Fault {
  enum class Call { OPEN, READ, SEEK, CLOSE };
  Call call = Call::READ;
  int from = 1;   // the first call of that kind that fails
  int error = 0;  // the platform's error number it fails with
};

// Reads a fault written KIND:N:ERROR; nothing when the text is not one.
std::optional<Fault> parseFault(std::string_view text);

// Makes openUnit open its streams through the fault opener; with no fault the
// streams behave like plain ones. The count of openings starts afresh.
void installFaultyOpener(std::optional<Fault> fault);

// Gives openUnit back the plain opener.
void removeFaultyOpener();

// Installs the fault opener for its lifetime.
class FaultyOpener {
 public:
  explicit FaultyOpener(std::optional<Fault> fault) { installFaultyOpener(fault); }
  ~FaultyOpener() { removeFaultyOpener(); }
  FaultyOpener(const FaultyOpener&) = delete;
  FaultyOpener& operator=(const FaultyOpener&) = delete;
};

}  // namespace testsupport
