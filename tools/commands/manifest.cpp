// co2dat manifest: one line for every file below a directory, saying which
// exact tables a run used: its path, size, SHA-256, framing and whether the
// utility loads it; and check --manifest, which verifies a directory against
// such a listing as sha256sum -c does.
//
// The listing, stable for scripts: a first line "# co2dat manifest 1", then
// one line a file in sorted path order, five fields apart by one blank:
//   SHA256 SIZE FRAMING LOADS PATH
// SHA256 64 lower-case hex digits, SIZE in bytes ("-" for both when the file
// cannot be read), FRAMING the framing the whole file reads in (as --framing
// names it) or "cannot-tell", LOADS "loads", "does-not-load" or
// "cannot-read", and PATH relative to the directory, to the end of the line,
// with control characters, bytes that are not UTF-8 and backslashes as
// octal escapes (\012, \134).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "co2dta/recfile/framing.h"
#include "findings/check.h"
#include "findings/file_tree.h"
#include "recfile/sha256.h"
#include "tools/commands/check.h"
#include "tools/commands/commands.h"
#include "tools/shared/batch.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using co2dta::findings::TreeFile;

// Writes a listing of a directory tree and verifies a tree against one. For a listing, describe
// turns each walked file into a ManifestLine, and the command's callback prints the lines. For
// verifying, readManifest parses the listing into a map by path, and verifyManifest merges that
// map with a fresh walk and hashes the files found on both sides. Both directions pass their work
// through runInOrder as a source of items, a step run for each item and a step that prints the
// result. Only hash and size are compared; the framing and loads fields are read past.
constexpr std::string_view MANIFEST_HEADER = "# co2dat manifest 1";
constexpr std::string_view CANNOT_TELL = "cannot-tell";

// The defaults are already the finished line of an unreadable file, so describe can return early
// with nothing but error set. A non-empty error is what the callback takes as the mark of such a
// file.
struct ManifestLine {
  std::string sha256 = "-";
  std::string size = "-";
  std::string framing = std::string(CANNOT_TELL);
  std::string loads = "cannot-read";
  std::string error;  // why the file cannot be read
};

ManifestLine describe(const TreeFile& file) {
  ManifestLine line;
  if (!file.error.empty()) {
    line.error = file.error;
    return line;
  }
  const std::optional<co2dta::recfile::FileDigest> digest = co2dta::recfile::fileSha256(file.path);
  const co2dta::findings::CheckFindings found = co2dta::findings::checkFile(file.path);
  // Both the hash and the check must succeed before any field is filled in, so a line never pairs
  // a real hash with cannot-read.
  if (!digest || found.verdict == co2dta::findings::Verdict::CANNOT_LOOK) {
    line.error = found.error.empty() ? "cannot read " + shownName(file.path) : found.error;
    return line;
  }
  line.sha256 = digest->sha256;
  line.size = std::to_string(digest->bytes);
  line.loads = found.verdict == co2dta::findings::Verdict::LOADS ? "loads" : "does-not-load";
  // Finding no framing is an ordinary result here: the messages of resolveFraming are dropped and
  // the field stays cannot-tell.
  std::ostringstream unused;
  if (const std::optional<co2dta::recfile::Framing> framing =
          resolveFraming("manifest", std::string(co2dta::recfile::AUTO_FRAMING_NAME), file.path, unused)) {
    line.framing = co2dta::recfile::framingName(*framing);
  }
  return line;
}

// The path as escaped writes it, read back; nothing for a stray backslash.
std::optional<std::string> unescaped(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    int value = 0;
    for (std::size_t d = 1; d <= 3; ++d) {
      // The bound refuses an escape cut short by the end of the text, such as \01.
      if (i + d >= text.size() || text[i + d] < '0' || text[i + d] > '7') {
        return std::nullopt;
      }
      // For \134 the value goes 1, then 1*8+3 = 11, then 11*8+4 = 92, which is the backslash.
      value = value * 8 + (text[i + d] - '0');
    }
    // Three octal digits reach 0777, but a byte ends at 0377 (255), so \400 is refused rather than
    // cut down to another character.
    if (value > 0377) {
      return std::nullopt;
    }
    name += static_cast<char>(value);
    // Skips the three digits; the loop's own increment steps over the backslash.
    i += 3;
  }
  return name;
}

// Both fields stay text as listed, since an unreadable file has "-" in place of a number.
struct Listed {
  std::string sha256;
  std::string size;
};

// The manifest's files by path; nothing, with a message on err, for a file that is not a manifest.
std::optional<std::map<std::string, Listed>> readManifest(const std::string& manifest, std::ostream& err) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) {
    err << "co2dat check: cannot open " << shownName(manifest) << ": " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  std::map<std::string, Listed> listed;
  std::string text;
  for (std::int64_t number = 1; std::getline(in, text); ++number) {
    // Reports the fault with its line number and yields std::nullopt, which converts to the
    // function's return type, so "return bad(...)" both prints the message and ends the reading.
    const auto bad = [&](const std::string& why) {
      err << "co2dat check: " << shownName(manifest) << " line " << number << ": " << why
          << " (not a listing of co2dat manifest)\n";
      return std::nullopt;
    };
    if (number == 1) {
      if (text != MANIFEST_HEADER) {
        return bad("the first line is not \"" + std::string(MANIFEST_HEADER) + "\"");
      }
      continue;
    }
    std::istringstream fields(text);
    std::string sha256;
    std::string size;
    std::string framing;
    std::string loads;
    // Extraction stops right before the blank after LOADS, and get takes exactly that one. A path
    // that itself begins with blanks therefore keeps them: "loads", two blanks and "a" give the
    // path " a".
    if (!(fields >> sha256 >> size >> framing >> loads) || fields.get() != ' ') {
      return bad("fewer than five fields");
    }
    std::string rest;
    std::getline(fields, rest);
    const std::optional<std::string> path = unescaped(rest);
    if (!path || path->empty()) {
      return bad("a path that is empty or badly escaped");
    }
    // The insertion happens inside this condition, and only when the hash has passed its test.
    // emplace leaves an existing entry alone and reports false, which is how a path listed twice
    // is found.
    if ((sha256.size() != 64 && sha256 != "-") || !listed.emplace(*path, Listed{sha256, size}).second) {
      return bad(sha256.size() != 64 && sha256 != "-" ? "a SHA-256 that is not 64 hex digits" : "a path listed twice");
    }
  }
  // getline ends the loop on a read error as well as at the end of the file; bad tells the two
  // apart, so a half-read listing is not taken for a whole one.
  if (in.bad()) {
    err << "co2dat check: cannot read " << shownName(manifest) << ": " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  return listed;
}

}  // namespace

// Prints one line for each path found on either side, then the totals. A manifest that cannot be
// read or a directory that is not one ends the command before anything is hashed.
int verifyManifest(const std::string& manifest, const std::string& directory, const BatchOptions& options,
                   CommandRun& run) {
  const std::optional<std::map<std::string, Listed>> listed = readManifest(manifest, run.err);
  if (!listed) {
    return status::TROUBLE;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    run.err << "co2dat check: " << shownName(directory) << " is not a directory\n";
    return status::TROUBLE;
  }
  const std::vector<TreeFile> present = co2dta::findings::listTree(directory, options.treeOptions());
  // Every path either side, in sorted order: those present and those listed.
  struct Entry {
    std::string relative;
    const TreeFile* file = nullptr;
    const Listed* listed = nullptr;
  };
  // Merges two sorted sequences, so the walk must give its files in the order std::string's <
  // gives the map. With a and c listed and b and c present, the entries are a (listed only), b
  // (present only) and c (both). The entries hold pointers into present and listed, which must
  // therefore stay unchanged until the run is over.
  std::vector<Entry> entries;
  auto next = listed->begin();
  for (const TreeFile& file : present) {
    for (; next != listed->end() && next->first < file.relative; ++next) {
      entries.push_back({next->first, nullptr, &next->second});
    }
    const bool same = next != listed->end() && next->first == file.relative;
    entries.push_back({file.relative, &file, same ? &next->second : nullptr});
    // A file that is not listed leaves next in place, since that listed path may still match a
    // later file.
    next = same ? std::next(next) : next;
  }
  for (; next != listed->end(); ++next) {
    entries.push_back({next->first, nullptr, &next->second});
  }
  enum Outcome { UNCHANGED, CHANGED, MISSING, NEW, UNREADABLE };
  struct Verified {
    Outcome outcome = UNCHANGED;
    std::string line;
  };
  // Indexed by Outcome, so another outcome needs a larger array and a further term in the progress
  // sum below.
  std::int64_t counts[5] = {0, 0, 0, 0, 0};
  const StopOnSignal signals;
  FileProgress progress(run.err, "verifying", entries.size(), progressShown(options));
  std::size_t begun = 0;
  const std::size_t decided = co2dta::findings::runInOrder<std::size_t, Verified>(
      [&]() { return begun < entries.size() ? std::optional<std::size_t>(begun++) : std::nullopt; }, options.workers(),
      [&](const std::size_t& i) {
        const Entry& entry = entries[i];
        const std::string name = escaped(entry.relative);
        if (entry.file == nullptr) {
          return Verified{MISSING, name + ": MISSING\n"};
        }
        // This test comes before the one for a read error, so a file that is not listed counts as
        // NEW even when it cannot be read.
        if (entry.listed == nullptr) {
          return Verified{NEW, name + ": NEW\n"};
        }
        if (!entry.file->error.empty()) {
          return Verified{UNREADABLE, name + ": cannot be read: " + entry.file->error + "\n"};
        }
        const std::optional<co2dta::recfile::FileDigest> digest = co2dta::recfile::fileSha256(entry.file->path);
        if (!digest) {
          return Verified{UNREADABLE, name + ": cannot be read\n"};
        }
        // A file listed as unreadable has "-" in both fields and can never match here; once it is
        // readable with 12 bytes it shows as CHANGED, "- bytes listed, 12 now".
        if (digest->sha256 == entry.listed->sha256 && std::to_string(digest->bytes) == entry.listed->size) {
          return Verified{UNCHANGED, name + ": OK\n"};
        }
        return Verified{CHANGED,
                        name + ": CHANGED (" +
                            (std::to_string(digest->bytes) == entry.listed->size
                                 ? std::string("same size, other bytes")
                                 : entry.listed->size + " bytes listed, " + std::to_string(digest->bytes) + " now") +
                            ")\n"};
      },
      [&](const std::size_t&, Verified&& verified) {
        // The counts have no lock, so this step relies on runInOrder handing over one result at a
        // time.
        ++counts[verified.outcome];
        run.out << verified.line;
        progress.update(static_cast<std::size_t>(counts[0] + counts[1] + counts[2] + counts[3] + counts[4]),
                        std::to_string(counts[CHANGED] + counts[MISSING] + counts[NEW]) + " not as listed");
      },
      signals.stop());
  progress.finish();
  run.out << decided << " files: " << counts[UNCHANGED] << " unchanged, " << counts[CHANGED] << " changed, "
          << counts[MISSING] << " missing, " << counts[NEW] << " new, " << counts[UNREADABLE] << " cannot be read"
          << (signals.stopped() ? " (interrupted)" : "") << '\n';
  // Comes after the totals, so that an interrupted run still prints what it had decided.
  signals.endLikeSignal(run.out);
  // An unreadable file outranks differences: three changed files and one unreadable give TROUBLE,
  // not NO.
  if (counts[UNREADABLE] > 0) {
    return status::TROUBLE;
  }
  return counts[CHANGED] + counts[MISSING] + counts[NEW] > 0 ? status::NO : status::OK;
}

void buildManifestCommand(CLI::App& subcommand, CommandRun& run) {
  struct Options {
    std::string directory;
    BatchOptions batch;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = &subcommand;
  command->add_option("DIR", options->directory, "The directory to list")->required();
  addBatchOptions(*command, options->batch);
  command->footer(helpFooter("co2dat manifest runs/ > runs.manifest && co2dat check --manifest runs.manifest runs/",
                             "0 every file listed, 2 bad usage, a directory or file that cannot be read\n"
                             "(listed as cannot-read), or an output that cannot be written"));
  command->callback([options, &run] {
    std::error_code error;
    if (!std::filesystem::is_directory(options->directory, error)) {
      run.err << "co2dat manifest: " << shownName(options->directory) << " is not a directory\n";
      run.status = status::TROUBLE;
      return;
    }
    // One unreadable file does not stop the listing; it is remembered here and decides the status
    // at the end.
    bool unreadable = false;
    run.out << MANIFEST_HEADER << '\n';
    const StopOnSignal signals;
    const bool shown = progressShown(options->batch);
    std::size_t total = 0;
    // Walks the whole tree once just to count it. Without a progress line the condition is false
    // at once, and total stays 0.
    for (co2dta::findings::TreeWalk counted(options->directory, options->batch.treeOptions());
         shown && counted.next();) {
      ++total;  // for the progress line alone
    }
    FileProgress progress(run.err, "listing", total, shown);
    std::size_t done = 0;
    co2dta::findings::TreeWalk files(options->directory, options->batch.treeOptions());
    const std::size_t listed = co2dta::findings::runInOrder<TreeFile, ManifestLine>(
        [&]() { return files.next(); }, options->batch.workers(), [&](const TreeFile& file) { return describe(file); },
        [&](const TreeFile& file, ManifestLine&& line) {
          // The reason goes to err alone; the file still gets its line in the listing, with the
          // defaults of ManifestLine.
          if (!line.error.empty()) {
            unreadable = true;
            run.err << "co2dat manifest: " << line.error << '\n';
          }
          run.out << line.sha256 << ' ' << line.size << ' ' << line.framing << ' ' << line.loads << ' '
                  << escaped(file.relative) << '\n';
          progress.update(++done, "");
        },
        signals.stop());
    progress.finish();
    if (signals.stopped()) {
      // The listing itself cannot say that it is cut short; its reader's shell sees the signal.
      run.err << "co2dat manifest: interrupted: the listing stops after " << listed << " files\n";
    }
    signals.endLikeSignal(run.out);
    run.status = unreadable ? status::TROUBLE : status::OK;
  });
}

}  // namespace co2tool
