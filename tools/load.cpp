/*
 * Runs the loader so that its fatal end comes back as a LoadOutcome. KeptReport stands in as the
 * report sink: it gathers the text and throws LoadFailed from end(). loadCapturingReport catches
 * that, fills in the outcome from the statement context and the unit table, and then closes the
 * units.
 */
#include "tools/load.h"

#include <utility>

#include "diag/fatal.h"
#include "diag/statement.h"
#include "loader/co2_loader.h"
#include "recfile/unit_table.h"

namespace co2dat {
namespace {

struct LoadFailed {
  std::int32_t code;
};

// Keeps the report and leaves the failing statement by an exception, so that
// the loader's fatal end becomes an answer.
class KeptReport final : public diag::ReportSink {
 public:
  KeptReport() : previous_(diag::setReportSink(this)) {}
  // Sinks nest: the one the constructor replaced comes back here, also when an exception passes.
  ~KeptReport() override { diag::setReportSink(previous_); }
  KeptReport(const KeptReport&) = delete;
  KeptReport& operator=(const KeptReport&) = delete;

  void write(std::string_view bytes) override { text_.append(bytes); }
  [[noreturn]] void end(std::int32_t code, int /*status*/) override { throw LoadFailed{code}; }

  std::string take() { return std::exchange(text_, {}); }

 private:
  diag::ReportSink* previous_;
  std::string text_;
};

}  // namespace

std::optional<std::string> loaderField(std::string_view path) {
  if (!path.empty() && path.back() == ' ') {
    return std::nullopt;
  }
  std::string field = !path.empty() && path.front() == ' ' ? "./" + std::string(path) : std::string(path);
  // A 10-character path grows to 180; one longer than 180 is kept whole, not cut.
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
    } catch (const LoadFailed& failure) {
      outcome.report = kept.take();
      outcome.code = failure.code;
      outcome.statement = std::string(diag::statementContext().statementName);
      // Looked up before the units are closed below. A nextRecord of 5 gives record 4; with no
      // unit found, record stays 0.
      if (const recfile::UnitConnection* unit = recfile::findUnit(loader::CO2_UNIT); unit != nullptr) {
        outcome.record = unit->nextRecord - 1;
      }
    }
  }
  recfile::unitTable().flushAndCloseAll();
  return outcome;
}

}  // namespace co2dat
