/*
 * Turns the findings of a check into one document of nested objects and arrays. A file that could
 * not be looked at gets a short document that ends with its error. Any other gets the full set of
 * keys, with null where there is nothing to tell, so a reader need not ask whether a key is there.
 * Texts that may quote the utility go through reportInUtf8 on the way.
 */
#include "findings/check_document.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "co2dta/diag/fatal.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/tables/layout.h"
#include "findings/diff_document.h"

namespace co2dta::findings {
namespace {

using Object = Document::Object;

// The failure must be present, as it is taken without asking. Record 0 gives null for both record
// and table, and a number past CO2_RECORDS keeps its record but has no table.
Document failureDocument(const CheckFindings& found) {
  const LoadFailure& failure = *found.failure;
  const std::int64_t record = failure.record;
  const std::optional<std::int64_t> offset = found.failureOffset;
  return Object{
      {"statement", failure.statement},
      {"code", failure.code},
      {"record", record >= 1 ? Document(record) : nullptr},
      {"table",
       record >= 1 && record <= CO2_RECORDS ? Document(tableOfRecord(static_cast<int>(record)).name()) : nullptr},
      {"offset", offset ? Document(*offset) : nullptr},
      {"headline", diag::reportInUtf8(failure.headline())},
      {"cause", diag::reportInUtf8(found.cause)},
  };
}

// No framings give an empty array, not null.
Document framingsDocument(const std::vector<recfile::Framing>& framings) {
  Document names = Document::array();
  for (const recfile::Framing& framing : framings) {
    names.push_back(recfile::framingName(framing));
  }
  return names;
}

}  // namespace

Document checkDocument(const CheckFindings& found) {
  Document document = Object{{"file", found.file}};
  document["kind"] = found.kind.empty() ? Document() : Document(found.kind);
  // The enumerators' own numbers are written, so changing them in Verdict changes what readers of
  // the document see.
  document["status"] = static_cast<int>(found.verdict);
  if (found.verdict == Verdict::CANNOT_LOOK) {
    document["loads"] = nullptr;
    document["error"] = diag::reportInUtf8(found.error);
    return document;
  }
  document["loads"] = found.verdict == Verdict::LOADS;
  document["predicted"] = found.predicted;
  document["verdict"] = found.verdictText();
  // Null keeps a file that was not mapped apart from one that is truly empty, whose size is 0.
  document["size"] = found.mapped ? Document(found.size) : nullptr;
  document["records"] = found.mapped ? Document(found.records) : nullptr;
  if (found.failure) {
    document["failure"] = failureDocument(found);
    addReportFields(document, found.report);
  } else {
    document["failure"] = nullptr;
    document["report"] = nullptr;
    document["report_bytes_hex"] = nullptr;
    document["report_encoding"] = nullptr;
  }
  document["foreign"] = found.foreign ? Document(Object{{"kind", contentKindName(found.foreign->kind)},
                                                        {"text", found.foreign->text},
                                                        {"command", found.foreign->command}})
                                      : nullptr;
  const WideValues& wide = found.wideValues;
  document["wide_values"] = wide.wide ? Document(Object{{"values", wide.asDoubles.values},
                                                        {"implausible", wide.asDoubles.implausible},
                                                        {"text", wide.text},
                                                        {"command", wide.command}})
                                      : nullptr;
  // These may quote the utility's texts, which are EUC-JP under LANG=japan; the document's text is UTF-8.
  document["framing"] = found.framing ? Document(diag::reportInUtf8(found.framing->text)) : nullptr;
  // These three stay null without a finding. With one, framing_found may still be null, when no
  // single framing was settled on, while the candidates are then an array.
  document["framing_found"] = nullptr;
  document["framing_candidates"] = nullptr;
  document["framing_evidence"] = nullptr;
  if (found.framing) {
    const FramingFinding& framing = *found.framing;
    document["framing_found"] = framing.framing ? Document(recfile::framingName(*framing.framing)) : nullptr;
    document["framing_candidates"] = framingsDocument(framing.candidates);
    // Empty evidence leaves the null set above, so an array here has at least one entry.
    if (!framing.evidence.empty()) {
      Document evidence = Document::array();
      for (const FramingEvidence& read : framing.evidence) {
        evidence.push_back(Object{{"framing", recfile::framingName(read.framing)},
                                  {"loads", read.loads},
                                  {"values", read.tally.values},
                                  {"implausible", read.tally.implausible}});
      }
      document["framing_evidence"] = std::move(evidence);
    }
  }
  Document warnings = Document::array();
  for (const std::string& warning : found.warnings) {
    warnings.push_back(warning);
  }
  document["warnings"] = std::move(warnings);
  return document;
}

}  // namespace co2dta::findings
