// Streams whose platform calls fail on demand, so that the host-error reports
// of the record file layer are tested with real error numbers.
//
// Installed as the stream opener of co2dta::recfile::openUnit, it opens the file itself
// and hands openUnit a stream (glibc fopencookie) whose calls go through to
// the file until the fault strikes. A fault is written KIND:N:ERROR and makes
// the Nth call of that kind, counted from 1, fail with ERROR, a name such as
// EIO or a decimal number; written KIND:N+:ERROR it makes the Nth call and
// every later one fail. The kinds:
//
//   open    an opening since the opener was installed; openUnit opens "r+"
//           first and falls back to "r", so open:1 leaves a read-only
//           connection behind and open:1+ makes the open fail
//   read    a read of the stream from its file; the stream reads one buffer
//           (BUFSIZ bytes) at a time, so read:2 fails at byte 8192
//   seek    a repositioning of the stream's file: a rewind, or a move over
//           unread bytes that lie beyond its buffer
//   close   the stream's close; the file is released all the same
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
  int nth = 1;          // the call of that kind that fails
  bool onward = false;  // every later call fails as well
  int error = 0;        // the platform's error number it fails with
};

// Reads a fault written KIND:N:ERROR or KIND:N+:ERROR; nothing when the text is not one.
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
