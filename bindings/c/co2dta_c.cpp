/*
 * Puts a C interface over the C++ loader and checker, handing results out as opaque heap objects
 * that the caller releases with the matching free function. A load or a check clears its out
 * pointers, runs the C++ call inside a try block, and turns a failure or an exception into a
 * return code plus an object describing it. The accessors then read that object, taking a null
 * handle as an empty one. Two static objects stand in when memory runs out, so the free functions
 * compare against their addresses before deleting.
 */
#include "co2dta/co2dta_c.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/tables/layout.h"
#include "findings/check.h"

static_assert(CO2DTA_NA == co2dta::NA && CO2DTA_NB == co2dta::NB && CO2DTA_NASQ == co2dta::NASQ);
// A group is handed out as one array: its tables lie one after another, each of them contiguous.
static_assert(sizeof(co2dta::TableGroup<co2dta::Vector<co2dta::NA>>) == co2dta::SET_SIZE * sizeof(float) * co2dta::NA);
static_assert(sizeof(co2dta::TableGroup<co2dta::Vector<co2dta::NB>>) == co2dta::SET_SIZE * sizeof(float) * co2dta::NB);
static_assert(sizeof(co2dta::TableGroup<co2dta::Matrix>) == co2dta::SET_SIZE * sizeof(float) * co2dta::NASQ);
// TabA1 and TabA2 are separate members rather than a TableGroup, so their adjacency needs its own
// check: a caller given TabA1's address may run on into TabA2.
static_assert(offsetof(co2dta::Co2TableSet, TabA2) ==
              offsetof(co2dta::Co2TableSet, TabA1) + sizeof(float) * co2dta::NA);

// Owns a copy of the loaded set; pointers from co2dta_table point into it and die with
// co2dta_tables_free.
struct co2dta_tables {
  co2dta::Co2TableSet set;
};

// Holds its texts as strings so that the accessors can return c_str() pointers, which stay valid
// until the failure is freed.
struct co2dta_failure {
  int code = 0;
  std::string statement;
  long long record = 0;
  int line = 0;
  std::string report;
  std::string headline;
};

struct co2dta_check_result {
  int status = 0;
  std::string verdict;
  int code = 0;
  long long record = 0;
  std::string cause;
  std::string report;
  std::string framing;
  std::string fix;
};

namespace {

// Handed out when not even a failure can be allocated; never freed.
co2dta_failure outOfMemory{ENOMEM, "", 0, 0, "co2dta_load: out of memory\n", "co2dta_load: out of memory"};

// Reads the code before giving up ownership. With a null out the unique_ptr still owns the failure
// and frees it, and the caller gets the code alone.
int handOver(std::unique_ptr<co2dta_failure> failure, co2dta_failure** out) {
  const int code = failure->code;
  if (out != nullptr) {
    *out = failure.release();
  }
  return code;
}

int handOverOutOfMemory(co2dta_failure** out) {
  if (out != nullptr) {
    *out = &outOfMemory;
  }
  return ENOMEM;
}

// A failure of this interface rather than of the loader: a report of one line.
int handOverMessage(int code, const char* message, co2dta_failure** out) noexcept {
  // Building the strings can itself run out of memory. This runs inside the catch handlers of
  // co2dta_load, where a second exception would otherwise escape, so it falls back to the static
  // failure.
  try {
    auto failure = std::make_unique<co2dta_failure>();
    failure->code = code;
    failure->headline = std::string("co2dta_load: ") + message;
    failure->report = failure->headline + "\n";
    return handOver(std::move(failure), out);
  } catch (...) {
    return handOverOutOfMemory(out);
  }
}

int loadFile(const char* path, co2dta_tables** tables, co2dta_failure** failure) {
  const co2dta::LoadResult result = co2dta::load(path);
  if (result) {
    *tables = new co2dta_tables{result.tables()};
    return 0;
  }
  const co2dta::LoadFailure& failed = result.failure();
  // An empty statement means the load was refused before any statement ran, so there is no record
  // or line to pass on, just the message.
  if (failed.statement.empty()) {
    return handOverMessage(failed.code, failed.message.c_str(), failure);
  }
  // The texts are copied because result, which owns the originals, ends with this function.
  auto handed = std::make_unique<co2dta_failure>();
  handed->code = failed.code;
  handed->statement = failed.statement;
  handed->record = failed.record;
  handed->line = failed.line;
  handed->report = failed.report();
  handed->headline = failed.headline();
  return handOver(std::move(handed), failure);
}

const char* text(const co2dta_failure* failure, std::string co2dta_failure::*member) {
  return failure != nullptr ? (failure->*member).c_str() : "";
}

// Handed out when not even findings can be allocated; never freed.
co2dta_check_result checkOutOfMemory{2, "co2dta_check: out of memory", 0, 0, "", "", "", ""};

// Code and record stay 0, and cause and report empty, when the check found no failure; framing and
// fix are likewise filled together or not at all.
std::unique_ptr<co2dta_check_result> checkResult(const co2dta::findings::CheckFindings& found) {
  auto result = std::make_unique<co2dta_check_result>();
  // The enumerator's number becomes the C status, so renumbering Verdict changes what C callers
  // see.
  result->status = static_cast<int>(found.verdict);
  result->verdict = found.verdict == co2dta::findings::Verdict::CANNOT_LOOK ? found.error : found.verdictText();
  if (found.failure) {
    result->code = found.failure->code;
    result->record = found.failure->record;
    result->cause = found.cause;
    result->report = found.report;
  }
  // Two tests: whether there are framing findings, and whether these settled on a framing.
  if (found.framing && found.framing->framing) {
    result->framing = co2dta::recfile::framingName(*found.framing->framing);
    result->fix = found.framing->fixCommand;
  }
  return result;
}

int handOverCheck(std::unique_ptr<co2dta_check_result> result, co2dta_check_result** out) {
  const int status = result->status;
  if (out != nullptr) {
    *out = result.release();
  }
  return status;
}

// Findings of status 2 that say only what went wrong.
int handOverCheckMessage(const std::string& message, co2dta_check_result** out) noexcept {
  // If even this short result cannot be allocated, the static one takes its place and the status
  // is still 2.
  try {
    auto result = std::make_unique<co2dta_check_result>();
    result->status = 2;
    result->verdict = "co2dta_check: " + message;
    return handOverCheck(std::move(result), out);
  } catch (...) {
    if (out != nullptr) {
      *out = &checkOutOfMemory;
    }
    return 2;
  }
}

const char* checkText(const co2dta_check_result* result, std::string co2dta_check_result::*member) {
  return result != nullptr ? (result->*member).c_str() : "";
}

}  // namespace

extern "C" {

int co2dta_check(const char* path, co2dta_check_result** result) {
  if (result != nullptr) {
    *result = nullptr;
  }
  if (path == nullptr) {
    return handOverCheckMessage("the path is NULL", result);
  }
  try {
    // bad_alloc derives from std::exception, so its handler has to come first to be reached.
    return handOverCheck(checkResult(co2dta::findings::checkFile(path)), result);
  } catch (const std::bad_alloc&) {
    return handOverCheckMessage("out of memory", result);
  } catch (const std::exception& error) {
    return handOverCheckMessage(error.what(), result);
  } catch (...) {
    return handOverCheckMessage("an unknown exception left the check", result);
  }
}

const char* co2dta_check_verdict(const co2dta_check_result* result) {
  return checkText(result, &co2dta_check_result::verdict);
}

int co2dta_check_code(const co2dta_check_result* result) { return result != nullptr ? result->code : 0; }

long long co2dta_check_record(const co2dta_check_result* result) { return result != nullptr ? result->record : 0; }

const char* co2dta_check_cause(const co2dta_check_result* result) {
  return checkText(result, &co2dta_check_result::cause);
}

const char* co2dta_check_report(const co2dta_check_result* result) {
  return checkText(result, &co2dta_check_result::report);
}

const char* co2dta_check_framing(const co2dta_check_result* result) {
  return checkText(result, &co2dta_check_result::framing);
}

const char* co2dta_check_fix(const co2dta_check_result* result) { return checkText(result, &co2dta_check_result::fix); }

// Null is fine here, since delete ignores it; the static result was never allocated and must be
// skipped.
void co2dta_check_free(co2dta_check_result* result) {
  if (result != &checkOutOfMemory) {
    delete result;
  }
}

// Returns 0 with *tables set, or a nonzero code with *tables null. A null failure argument is
// allowed, a null tables argument is EINVAL.
int co2dta_load(const char* path, co2dta_tables** tables, co2dta_failure** failure) {
  if (tables != nullptr) {
    *tables = nullptr;
  }
  if (failure != nullptr) {
    *failure = nullptr;
  }
  if (path == nullptr || tables == nullptr) {
    return handOverMessage(EINVAL, path == nullptr ? "the path is NULL" : "the tables argument is NULL", failure);
  }
  try {
    return loadFile(path, tables, failure);
  } catch (const std::bad_alloc&) {
    // Goes straight to the static failure instead of trying to allocate a message while memory is
    // short.
    return handOverOutOfMemory(failure);
  } catch (const std::exception& error) {
    // An exception carries no error number, so EIO stands for it.
    return handOverMessage(EIO, error.what(), failure);
  } catch (...) {
    return handOverMessage(EIO, "an unknown exception left the loader", failure);
  }
}

const float* co2dta_table(const co2dta_tables* tables, const char* name) {
  if (tables == nullptr || name == nullptr) {
    return nullptr;
  }
  // A group name selects several tables and yields the first one's address, the rest following on:
  // in TabB, the second table starts 38 floats later. Matrices have their first index fastest, so
  // element (2, 3) lies at 1 + 39 * 2 = 79.
  const std::span<const co2dta::TableInfo> selected = co2dta::selectTables(name);
  return selected.empty() ? nullptr : co2dta::tableValues(tables->set, selected.front()).data();
}

int co2dta_failure_code(const co2dta_failure* failure) { return failure != nullptr ? failure->code : 0; }

const char* co2dta_failure_statement(const co2dta_failure* failure) {
  return text(failure, &co2dta_failure::statement);
}

long long co2dta_failure_record(const co2dta_failure* failure) { return failure != nullptr ? failure->record : 0; }

int co2dta_failure_line(const co2dta_failure* failure) { return failure != nullptr ? failure->line : 0; }

const char* co2dta_failure_report(const co2dta_failure* failure) { return text(failure, &co2dta_failure::report); }

const char* co2dta_failure_headline(const co2dta_failure* failure) { return text(failure, &co2dta_failure::headline); }

void co2dta_tables_free(co2dta_tables* tables) { delete tables; }

void co2dta_failure_free(co2dta_failure* failure) {
  if (failure != &outOfMemory) {
    delete failure;
  }
}

}  // extern "C"
