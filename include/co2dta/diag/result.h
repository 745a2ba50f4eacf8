// The one way a call of the libraries says it failed: it gives a Result,
// which holds its value or the Failure that says why. Every module stands on
// this one, so a failure made deep in the record file layer reaches the
// program or binding that shows it unchanged, with the path, the call and the
// error number it was made with, and is rendered there once.
//
//   co2dta::Result<co2dta::recfile::RecordMap> map = co2dta::recfile::mapRecordFile(path, {});
//   if (!map) std::fputs(map.failure().report().c_str(), stderr);
//
// What the libraries do not report this way: a caller's misuse of a call
// (std::logic_error and its kind, which a correct program never meets) and
// memory running out (std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "co2dta/diag/fatal.h"
#include "co2dta/export.h"

namespace co2dta {

namespace diag {
// The length of the name field the utility's loader gives its OPEN.
inline constexpr std::size_t NAME_FIELD_LENGTH = 180;
}  // namespace diag

// Why a call of the library failed: for a load, the failing statement as
// le_escreve_co2 reports it; for what is refused before any statement (a
// name the loader cannot open as given, a target a write may not replace)
// or fails outside the statements (a call of the platform), no statement but
// a message.
class CO2DTA_API Failure {
 public:
  // Keeps a copy of everything the failure's report says; path is the file the load was given.
  Failure(const diag::IoFailure& failure, std::filesystem::path path);
  // A failure that is no statement's: the platform's error number that says
  // why, the file, and the message that is its whole report.
  Failure(std::int32_t code, std::filesystem::path path, std::string message);

  // A call of the platform that failed with the error number while doing
  // `action` ("cannot write out.dat"): the message is the action, a colon and
  // the platform's text for the error (an error number of 0 is taken as EIO).
  static Failure platform(int error, std::filesystem::path path, std::string action);
  // What the call would not take, and the error number that says why
  // (EISDIR, EINVAL, ...), with the message that is the whole report.
  static Failure refusal(std::int32_t code, std::filesystem::path path, std::string message);

  std::int32_t code = 0;       // below 200 the platform's error number, else the layer's own code
  std::string statement;       // OPEN, REWIND, unformatted read, CLOSE; empty when no statement failed
  std::int32_t unit = 0;       // 100
  std::int64_t record = 0;     // the record the report names; 0 when the unit is not connected
  std::int32_t line = 0;       // the loader's source line of the statement
  std::filesystem::path path;  // the file the call was given
  std::string message;         // for a failure that is no statement's: what failed and why; else empty
  // For a failed call of the platform: what was being done, as the message
  // begins before the platform's text for the code; else empty.
  std::string action;
  // Whether the call refused what it was given rather than failed doing it.
  bool refused = false;

  // The report exactly as le_escreve_co2 writes it to standard error for this
  // failure; for one that is no statement's, its message on a line.
  [[nodiscard]] std::string report() const;
  // The report as le_escreve_co2 writes it when the same bytes are its file
  // `asFile` (co2.dat: the file in its working directory).
  [[nodiscard]] std::string report(std::string_view asFile) const;
  // The report's headline, without its newline: the last line before the file
  // line, e.g. FIO-F-217/unformatted read/unit=100/attempt to read past end of
  // file; the message for a failure that is no statement's.
  [[nodiscard]] std::string headline() const;
  // Whether the file could not be connected at all (the OPEN statement failed).
  [[nodiscard]] bool openFailed() const;

 private:
  [[nodiscard]] std::string render(std::optional<std::string_view> asFile) const;

  bool connected_ = false;
  bool formatted_ = false;
  std::int64_t nextRecord_ = 0;
  std::string connectedPath_;
  std::optional<std::string> openFileText_;
  std::string layerText_;
  std::string sourceName_;
};

// What a call of the library gives: its value, or why it failed. Tests true when the value is there.
template <typename Value>
class Result {
 public:
  explicit Result(Value value) : outcome_(std::move(value)) {}
  explicit Result(Failure failure) : outcome_(std::move(failure)) {}

  [[nodiscard]] explicit operator bool() const noexcept { return outcome_.index() == 0; }
  // The value; throws std::bad_variant_access when the call failed.
  [[nodiscard]] const Value& value() const { return std::get<Value>(outcome_); }
  [[nodiscard]] Value& value() { return std::get<Value>(outcome_); }
  // Why the call failed; throws std::bad_variant_access when it succeeded.
  [[nodiscard]] const Failure& failure() const { return std::get<Failure>(outcome_); }
  [[nodiscard]] Failure& failure() { return std::get<Failure>(outcome_); }

 private:
  std::variant<Value, Failure> outcome_;
};

// The value of a call that gives nothing but its success.
struct Done {};

// The name field the utility's loader is given for the path: the path, with
// "./" in front if it begins with a blank, padded with blanks to the loader's
// 180 characters; nothing when it ends in a blank.
CO2DTA_API std::optional<std::string> loaderField(std::string_view path);

}  // namespace co2dta
