/*
 * Names a foreign file and builds the command that reads it. The foreignFile overloads feed one
 * another: a path alone is opened, the open file is probed for its kind, and the kind selects
 * words that are joined with the path. The two that probe give nothing for a record file or one
 * that is not open; the one given a kind answers without looking at the file.
 */
#include "findings/foreign_file.h"

#include "findings/words.h"

namespace co2dta::findings {

using recfile::ContentKind;

std::string_view contentKindName(ContentKind kind) {
  switch (kind) {
    case ContentKind::RECORDS:
      return "records";
    case ContentKind::NETCDF_CLASSIC:
      return "netcdf-classic";
    case ContentKind::NETCDF_HDF5:
      return "netcdf-4";
    case ContentKind::TABLE_TEXT:
      return "table-text";
    case ContentKind::GZIP:
      return "gzip";
    case ContentKind::XZ:
      return "xz";
    case ContentKind::ZSTD:
      return "zstd";
    case ContentKind::BZIP2:
      return "bzip2";
  }
  // Reached only by a value outside the enumerators, as each of those returns above.
  return "records";
}

namespace {

// What the kind is, with its article, and what its command is run for.
struct KindWords {
  std::string_view is;
  std::string_view reader;  // the command's start, before the file's name: empty for co2dat write
  std::string_view purpose;
};

KindWords wordsOf(ContentKind kind) {
  switch (kind) {
    case ContentKind::NETCDF_CLASSIC:
      return {"a NetCDF file (classic format)", "", "make the record file of its tables"};
    case ContentKind::NETCDF_HDF5:
      return {"a NetCDF-4 (HDF5) file", "", "make the record file of its tables"};
    case ContentKind::TABLE_TEXT:
      return {"text of table values as co2dat dump writes it", "", "make the record file of its values"};
    case ContentKind::GZIP:
      return {"compressed with gzip", "gzip -dc", "get what it holds"};
    case ContentKind::XZ:
      return {"compressed with xz", "xz -dc", "get what it holds"};
    case ContentKind::ZSTD:
      return {"compressed with zstd", "zstd -dc", "get what it holds"};
    case ContentKind::BZIP2:
      return {"compressed with bzip2", "bzip2 -dc", "get what it holds"};
    // RECORDS shares the last return with values outside the enumerators; its empty reader would
    // select co2dat write, so callers must not pass it.
    case ContentKind::RECORDS:
      break;
  }
  return {"a record file", "", ""};
}

}  // namespace

ForeignFile foreignFile(const std::filesystem::path& path, ContentKind kind) {
  const KindWords words = wordsOf(kind);
  ForeignFile found;
  found.kind = kind;
  const std::string word = shellWord(path.native());
  found.what = shownName(path.native()) + " is " + std::string(words.is) + ", not a record file";
  // An empty reader selects co2dat write, which names its output with -o; the decompressors write
  // to standard output and are redirected, so x.gz gives "gzip -dc x.gz > co2.dat".
  found.command = words.reader.empty() ? "co2dat write " + word + " -o co2.dat"
                                       : std::string(words.reader) + " " + word + " > co2.dat";
  found.purpose = words.purpose;
  found.text = found.what + "; run " + found.command + " to " + found.purpose;
  return found;
}

std::optional<ForeignFile> foreignFile(const std::filesystem::path& path, const recfile::InputFile& input) {
  // Tested before the descriptor and size are used; the caller has to report a file that did not
  // open.
  if (input.status() != recfile::InputFile::OPEN) {
    return std::nullopt;
  }
  const ContentKind kind = recfile::contentKindOf(input.descriptor(), input.info().st_size);
  if (kind == ContentKind::RECORDS) {
    return std::nullopt;
  }
  return foreignFile(path, kind);
}

std::optional<ForeignFile> foreignFile(const std::filesystem::path& path) {
  // The file is open only for this call; the result owns its strings and outlives it.
  const recfile::InputFile input(path);
  return foreignFile(path, input);
}

}  // namespace co2dta::findings
