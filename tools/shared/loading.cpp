/*
 * Takes a command from a file name to a loaded file, or to one message and an exit status.
 * loadStep is the centre: it either looks and loads in one go through lookAndLoadForCommand, or
 * settles the framing first and then calls loadForCommand. openAndLoad puts the opening of the
 * output before that. Refusals come back as an empty optional with the line already written, while
 * a load that failed is a value for loadStep to judge. The framing options built at the end supply
 * the names that the loading functions take.
 */
#include "tools/shared/loading.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "co2dta/tables/layout.h"
#include "findings/foreign_file.h"
#include "findings/framing_resolution.h"
#include "findings/input_refusal.h"
#include "recfile/input_file.h"
#include "tools/shared/command.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

// An empty line means there is no evidence worth telling, and nothing is printed.
void sayEvidence(std::string_view command, const std::string& file, const co2dta::findings::FramingDecision& decision,
                 std::ostream& err) {
  if (const std::string line = co2dta::findings::takenByValuesLine(file, decision); !line.empty()) {
    err << "co2dat " << command << ": " << line << '\n';
  }
}

}  // namespace

std::optional<co2dta::LoadResult> loadForCommand(std::string_view command, const std::string& file, std::ostream& err,
                                                 const co2dta::recfile::Framing& framing) {
  // The refusal is decided before co2dta::load gets the file. A result that comes back may still
  // hold a failed load; nothing comes back when the file was refused.
  const co2dta::recfile::InputFile input(file);
  const std::string refusal = co2dta::findings::inputRefusal(file, input);
  if (!refusal.empty()) {
    err << "co2dat " << command << ": " << refusal << '\n';
    return std::nullopt;
  }
  return co2dta::load(file, framing);
}

std::optional<co2dta::findings::LookedLoad> lookAndLoadForCommand(std::string_view command, const std::string& name,
                                                                  const std::string& file, std::ostream& err,
                                                                  std::string_view option,
                                                                  const co2dta::recfile::RecordVisitor& visit) {
  // Left empty, this asks lookAndLoad to find the framing itself. The name should have passed
  // framingValidator, since one that framingNamed does not know would leave it empty too, just as
  // auto does.
  std::optional<co2dta::recfile::Framing> framing;
  if (name != co2dta::recfile::AUTO_FRAMING_NAME) {
    framing = co2dta::recfile::framingNamed(name);
  }
  co2dta::findings::LookedLoadResult looked = co2dta::findings::lookAndLoad(file, framing, option, visit);
  if (!looked) {
    err << "co2dat " << command << ": " << looked.failure().message << '\n';
    return std::nullopt;
  }
  if (const std::optional<co2dta::findings::FramingDecision>& decision = looked.value().decision) {
    sayEvidence(command, file, *decision, err);
  }
  return looked.value();
}

std::optional<co2dta::findings::LookedLoad> loadStep(const LoadStep& step, CommandRun& run, int& ended) {
  // Set first, so that each early return for a refused file already carries the right status.
  ended = status::TROUBLE;
  std::optional<co2dta::findings::LookedLoad> looked;
  if (step.way == LoadWay::LOOKED) {
    looked = lookAndLoadForCommand(step.command, step.framing, step.file, run.err, step.option, step.visit);
  } else {
    // DIRECT ignores the step's framing name and always takes the native one.
    const std::optional<co2dta::recfile::Framing> framing =
        step.way == LoadWay::DIRECT ? co2dta::recfile::NATIVE_FRAMING
                                    : resolveFraming(step.command, step.framing, step.file, run.err, step.option);
    if (!framing) {
      return std::nullopt;
    }
    std::optional<co2dta::LoadResult> load = loadForCommand(step.command, step.file, run.err, *framing);
    if (load) {
      // There was no look on this path, so the members between the framing and the load, and the
      // one after it, stay empty.
      looked = co2dta::findings::LookedLoad{*framing, std::nullopt, {}, {}, std::move(*load), nullptr};
    }
  }
  if (!looked) {
    return std::nullopt;
  }
  // With KEEP a failed load passes through to the end and ended becomes OK, so such a caller must
  // test the load itself.
  if (!looked->load && step.failed != FailedLoad::KEEP) {
    const bool shown = step.failed == FailedLoad::SHOW;
    (shown ? run.out : run.err) << shownReport(looked->load.failure());
    ended = shown ? status::OK : status::LOAD_FAILED;
    return std::nullopt;
  }
  ended = status::OK;
  return looked;
}

std::optional<OpenedAndLoaded> openAndLoad(const LoadStep& step, const OutputOptions& output,
                                           const std::string& described, OutputKind kind, CommandRun& run, int& ended) {
  // Opened before the load, so a refused output ends the command without the input being loaded.
  // The input is named to open along with its description.
  std::unique_ptr<OutputFile> file = OutputFile::open(step.command, output, {{step.file, described}}, run, kind);
  if (file == nullptr) {
    ended = status::TROUBLE;
    return std::nullopt;
  }
  // loadStep sets ended on every path, so nothing needs setting when it returns nothing.
  std::optional<co2dta::findings::LookedLoad> looked = loadStep(step, run, ended);
  if (!looked) {
    return std::nullopt;
  }
  return OpenedAndLoaded{std::move(file), std::move(*looked)};
}

std::optional<co2dta::recfile::Framing> resolveFraming(std::string_view command, const std::string& name,
                                                       const std::string& file, std::ostream& err,
                                                       std::string_view option) {
  // Comes before the name is considered, so a foreign file is refused even when the command names
  // a framing outright.
  if (const std::optional<co2dta::findings::ForeignFile> foreign = co2dta::findings::foreignFile(file)) {
    err << "co2dat " << command << ": " << foreign->text << '\n';
    return std::nullopt;
  }
  if (name != co2dta::recfile::AUTO_FRAMING_NAME) {
    return co2dta::recfile::framingNamed(name);
  }
  const co2dta::findings::FramingResult resolved = co2dta::findings::resolveFraming(file, option);
  if (!resolved) {
    err << "co2dat " << command << ": " << resolved.failure().message << '\n';
    return std::nullopt;
  }
  sayEvidence(command, file, resolved.value(), err);
  return resolved.value().framing;
}

// The list of names serves both the refusal message and the help text, with auto first when
// allowed: "auto,native,..." or "native,..." without it.
CLI::Validator framingValidator(bool allowAuto) {
  std::string names = allowAuto ? std::string(co2dta::recfile::AUTO_FRAMING_NAME) : std::string();
  for (const co2dta::recfile::NamedFraming& named : co2dta::recfile::NAMED_FRAMINGS) {
    names += (names.empty() ? "" : ",") + std::string(named.name);
  }
  // The lambda holds its own copy of names, because the validator outlives this call. An empty
  // string accepts the value, which is left unchanged.
  return CLI::Validator(
      [allowAuto, names](std::string& value) {
        if ((allowAuto && value == co2dta::recfile::AUTO_FRAMING_NAME) || co2dta::recfile::framingNamed(value)) {
          return std::string();
        }
        return value + " not in {" + names + "} nor " + std::string(co2dta::recfile::FRAMING_SPELLING) +
               " (ORDER little-endian or big-endian, WORDS 4, 8 or raw, LONG continuation, negative or none, as in "
               "big-endian,4,negative)";
      },
      "{" + names + "} or " + std::string(co2dta::recfile::FRAMING_SPELLING) +
          " (ORDER little-endian|big-endian, WORDS 4|8, LONG continuation|negative|none; or ORDER,raw)",
      "framing");
}

CLI::Option* addFramingOption(CLI::App& command, const std::string& flags, std::string& name, const std::string& help,
                              bool allowAuto) {
  // The default in the help is what name holds at this moment, so it must be set before the call.
  // CLI11 writes the parsed value into it later, so it must also outlive the parsing.
  return command.add_option(flags, name, help + " (default " + name + ")")->check(framingValidator(allowAuto));
}

std::string shownReport(const co2dta::LoadFailure& failure) {
  const std::string name = escaped(failure.path.native());
  // When escaping changes nothing, the failure's own report is used as it is; otherwise the report
  // is made anew around the escaped name.
  return name == failure.path.native() ? failure.report() : failure.report(name);
}

}  // namespace co2tool
