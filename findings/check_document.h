// What co2dat check finds in a file as one document: the tool writes it as
// check --json's JSON, the Python binding hands it back as check's dict; the
// keys, their order and the values are the same.
#pragma once

#include "findings/check.h"
#include "findings/document.h"

namespace co2dta::findings {

// The findings as check --json prints them. The texts that may quote the
// utility's words (EUC-JP under LANG=japan) are given in UTF-8; the file's
// name is as given, which the writer of the document makes UTF-8.
Document checkDocument(const CheckFindings& found);

}  // namespace co2dta::findings
