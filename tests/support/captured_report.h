// Runs a statement in-process and keeps the fatal report it writes, instead of
// letting the report end the test process.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "co2dta/diag/fatal.h"
#include "recfile/unit_table.h"

namespace testsupport {

struct FatalReport {
  std::string text;
  int status = 0;
};

// While alive, the context's fatal reports are kept instead of ending the
// process; the failing statement is left by an exception that carries the report.
class CapturedReports final : public co2dta::diag::ReportSink {
 public:
  explicit CapturedReports(co2dta::recfile::UnitContext& context);
  ~CapturedReports() override;
  CapturedReports(const CapturedReports&) = delete;
  CapturedReports& operator=(const CapturedReports&) = delete;

  void write(std::string_view bytes) override;
  [[noreturn]] void end(const co2dta::diag::IoFailure& failure, int status) override;

 private:
  co2dta::recfile::UnitContext& context_;
  co2dta::diag::ReportSink* previous_;
  std::string text_;
};

// Runs the work; the report it ended with, or nothing if it completed. Every
// unit of the context still connected afterwards is closed, so that the next
// case starts clean.
std::optional<FatalReport> runCapturingReport(co2dta::recfile::UnitContext& context, const std::function<void()>& work);

}  // namespace testsupport
