/*
 * Opens a regular file, learns its size and hands its records to the visitor through mapRecords; a
 * file that fails before that comes back unmapped, with the problem in words.
 */
#include "findings/records.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "findings/words.h"
#include "recfile/input_file.h"

namespace co2dta::findings {

RecordListing listRecords(const std::filesystem::path& path, const recfile::RecordVisitor& visit,
                          const recfile::Framing& framing, std::span<const std::int64_t> rawRecordBytes) {
  RecordListing listing;
  const std::string name = shownName(path.native());
  recfile::InputFile input(path);
  if (input.status() == recfile::InputFile::NOT_REGULAR) {
    listing.problem = name + " is " + input.kindName() + ", not a regular file; its records are not mapped";
    return listing;
  }
  if (input.status() == recfile::InputFile::CANNOT_OPEN) {
    listing.problem = "cannot open " + name + ": " + std::strerror(input.error());
    return listing;
  }
  // Cleared so that the message below words the error of streamSize itself, or EIO when that sets
  // none.
  errno = 0;
  const std::int64_t size = input.streamSize();
  if (size < 0) {
    listing.problem = "cannot open " + name + ": " + std::strerror(errno != 0 ? errno : EIO);
    return listing;
  }
  listing.map = recfile::mapRecords(input.stream(), size, visit, framing, rawRecordBytes);
  listing.mapped = true;
  return listing;
}

}  // namespace co2dta::findings
