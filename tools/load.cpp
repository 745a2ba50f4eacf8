#include "tools/load.h"

#include <cstdlib>
#include <utility>

#include "diag/fatal.h"
#include "diag/statement.h"
#include "loader/co2_loader.h"
#include "recfile/unit_table.h"

namespace co2dat {
namespace {

struct LoadFailed {
  int status;
};

// Keeps the report and leaves the failing statement by an exception, so that
// the loader's fatal end becomes an answer.
class KeptReport final : public diag::ReportSink {
 public:
  KeptReport() : previous_(diag::setReportSink(this)) {}
  ~KeptReport() override { diag::setReportSink(previous_); }
  KeptReport(const KeptReport&) = delete;
  KeptReport& operator=(const KeptReport&) = delete;

  void write(std::string_view bytes) override { text_.append(bytes); }
  [[noreturn]] void end(int status) override { throw LoadFailed{status}; }

  std::string take() { return std::exchange(text_, {}); }

 private:
  diag::ReportSink* previous_;
  std::string text_;
};

// The code a report names: in the headline for a layer code, after " - " in
// the second line for a host error.
std::int32_t reportedCode(const std::string& report) {
  constexpr std::string_view LAYER = "FIO-F-";
  if (report.compare(0, LAYER.size(), LAYER) == 0 && report.size() > LAYER.size() && report[LAYER.size()] != '/') {
    return static_cast<std::int32_t>(std::strtol(report.c_str() + LAYER.size(), nullptr, 10));
  }
  const auto host = report.find("\nFIO-F-/");
  const auto end = report.find('\n', host + 1);
  const auto dash = report.rfind(" - ", end);
  if (host == std::string::npos || dash == std::string::npos || dash < host) {
    return 0;
  }
  return static_cast<std::int32_t>(std::strtol(report.c_str() + dash + 3, nullptr, 10));
}

}  // namespace

std::optional<std::string> loaderField(std::string_view path) {
  if (!path.empty() && path.back() == ' ') {
    return std::nullopt;
  }
  std::string field = !path.empty() && path.front() == ' ' ? "./" + std::string(path) : std::string(path);
  if (field.size() < loader::NAME_FIELD_LENGTH) {
    field.resize(loader::NAME_FIELD_LENGTH, ' ');
  }
  return field;
}

LoadOutcome loadCapturingReport(const std::string& field) {
  LoadOutcome outcome;
  {
    KeptReport kept;
    try {
      loader::Co2Loader::run(field);
      outcome.loaded = true;
    } catch (const LoadFailed&) {
      outcome.report = kept.take();
      outcome.code = reportedCode(outcome.report);
      outcome.statement = std::string(diag::statementContext().statementName);
      if (const recfile::UnitConnection* unit = recfile::findUnit(loader::CO2_UNIT); unit != nullptr) {
        outcome.record = unit->nextRecord - 1;
      }
    }
  }
  recfile::unitTable().flushAndCloseAll();
  return outcome;
}

}  // namespace co2dat
