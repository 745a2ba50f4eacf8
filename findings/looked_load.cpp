/*
 * Ties a look at a file to the load that follows it. The look keeps one descriptor open and takes
 * the framing, the size or digest and the record map from it in turn, rewinding the shared stream
 * before each read of its own. The load then opens the file by name, and a last comparison of stat
 * data decides whether both saw the same file. A step that cannot go on returns a failure with an
 * errno value and one sentence.
 */
#include "findings/looked_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "co2dta/tables/layout.h"
#include "findings/block_map.h"
#include "findings/foreign_file.h"
#include "findings/input_refusal.h"
#include "findings/words.h"
#include "recfile/input_file.h"

namespace co2dta::findings {
namespace {

// Device and inode tell whether it is the same file; size and modification time, to the
// nanosecond, tell whether that file was written to in between.
bool sameFile(const struct stat& looked, const struct stat& now) {
  return looked.st_dev == now.st_dev && looked.st_ino == now.st_ino && looked.st_size == now.st_size &&
         looked.st_mtim.tv_sec == now.st_mtim.tv_sec && looked.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

LookedLoadResult refused(const std::filesystem::path& file, int code, std::string message) {
  return LookedLoadResult(LoadFailure(code, file, std::move(message)));
}

}  // namespace

LookedLoadResult lookAndLoad(const std::filesystem::path& file, const std::optional<recfile::Framing>& framing,
                             std::string_view option, const recfile::RecordVisitor& visit,
                             const std::function<void()>& betweenLookAndLoad, bool digested, const KnownMap& known) {
  // Shared, because the result hands the open input on to the caller.
  const auto looked = std::make_shared<recfile::InputFile>(file);
  recfile::InputFile& input = *looked;
  if (std::string refusal = inputRefusal(file, input); !refusal.empty()) {
    return refused(file, input.status() == recfile::InputFile::CANNOT_OPEN ? input.error() : EINVAL,
                   std::move(refusal));
  }
  if (std::optional<ForeignFile> foreign = foreignFile(file, input)) {
    return refused(file, EINVAL, std::move(foreign->text));
  }
  // Filled only when no framing was given, so one of decision and framing always has a value where
  // taken is set.
  std::optional<FramingDecision> decision;
  if (!framing) {
    FramingResult resolved = resolveFraming(file, input, option);
    if (!resolved) {
      return LookedLoadResult(resolved.failure());
    }
    decision = resolved.value();
  }
  const std::string name = shownName(file.native());
  std::FILE* stream = input.stream();
  std::optional<recfile::FileDigest> digest;
  if (stream != nullptr && ::fseeko(stream, 0, SEEK_SET) == 0) {
    if (digested) {
      digest = recfile::streamSha256(stream);
    } else if (const std::int64_t size = input.streamSize(); size >= 0) {
      digest = recfile::FileDigest{static_cast<std::uint64_t>(size), {}};
    }
  }
  // Reached with no digest when there is no stream, the rewind failed, the bytes could not be
  // digested or the size came back negative.
  if (!digest) {
    return refused(file, EIO, "cannot read " + name);
  }
  const recfile::Framing taken = decision ? decision->framing : *framing;
  recfile::RecordMap map;
  if (visit) {
    if (::fseeko(stream, 0, SEEK_SET) != 0) {
      return refused(file, EIO, "cannot read " + name);
    }
    std::optional<recfile::RecordMap> counted = known ? known(input, taken) : std::nullopt;
    if (!counted && !digested) {
      // The records the utility reads are held back until the blocks have
      // answered for the rest, so that visit sees each record once either way.
      std::vector<recfile::RecordSummary> first;
      // If mapInBlocks gives no map, first is dropped and mapRecords below starts again from the
      // beginning, telling visit itself.
      const auto keep = [&first](const recfile::RecordSummary& record) { first.push_back(record); };
      if (std::optional<recfile::RecordMap> fast = mapInBlocks(input, taken, CO2_RECORDS, keep)) {
        std::for_each(first.begin(), first.end(), visit);
        counted = *fast;
      } else if (::fseeko(stream, 0, SEEK_SET) != 0) {
        return refused(file, EIO, "cannot read " + name);
      }
    }
    map = counted
              ? *counted
              : recfile::mapRecords(stream, static_cast<std::int64_t>(digest->bytes), visit, taken, CO2_RECORD_BYTES);
  }
  if (betweenLookAndLoad) {
    betweenLookAndLoad();
  }
  // A load that fails is not a refusal: it is carried inside the result, provided the file is
  // unchanged.
  LoadResult load = co2dta::load(file, taken);
  struct stat named {};
  struct stat opened {};
  // Taken after the load, so that a change during it shows too. The path catches a file replaced
  // under the same name, the descriptor a write to the file looked at.
  if (::stat(file.c_str(), &named) != 0 || ::fstat(input.descriptor(), &opened) != 0 ||
      !sameFile(input.info(), named) || !sameFile(input.info(), opened)) {
    return refused(file, EAGAIN,
                   name +
                       " changed between the look at it and its load (another file, or other bytes); it is not "
                       "taken");
  }
  return LookedLoadResult(LookedLoad{taken, std::move(decision), std::move(*digest), map, std::move(load), looked});
}

}  // namespace co2dta::findings
