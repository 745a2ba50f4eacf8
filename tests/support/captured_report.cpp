/*
 * Turns a fatal report into an exception: the installed sink gathers its text, end throws it with
 * the status, and runCapturingReport catches it and returns it as a value.
 */
#include "tests/support/captured_report.h"

#include "recfile/unit_table.h"

namespace testsupport {

CapturedReports::CapturedReports(co2dta::recfile::UnitContext& context)
    : context_(context), previous_(context.reportSink) {
  context.reportSink = this;
}

CapturedReports::~CapturedReports() { context_.reportSink = previous_; }

void CapturedReports::write(std::string_view bytes) { text_.append(bytes); }

void CapturedReports::end(const co2dta::diag::IoFailure& /*failure*/, int status) {
  FatalReport report{std::move(text_), status};
  // A moved-from string has unspecified contents, so it is cleared to start the next report empty.
  text_.clear();
  throw report;
}

std::optional<FatalReport> runCapturingReport(co2dta::recfile::UnitContext& context,
                                              const std::function<void()>& work) {
  CapturedReports capture(context);
  std::optional<FatalReport> result;
  try {
    work();
  } catch (FatalReport& report) {
    result = std::move(report);
  }
  context.units.flushAndCloseAll();
  return result;
}

}  // namespace testsupport
