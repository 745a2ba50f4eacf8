/*
 * Walks a directory tree depth first in sorted order, and merges two such walks by relative path.
 * TreeWalk keeps a stack of open levels, each with a cursor, beside a stack of their identities;
 * next advances the top level and enters directories as it meets them. A directory that cannot be
 * read comes out as a TreeFile with an error, and the walk goes on after it. PairedPaths holds one
 * file ahead from each tree, which works only because both walks use the same order.
 */
#include "findings/file_tree.h"

#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "findings/words.h"

namespace co2dta::findings {

TreeWalk::TreeWalk(const std::filesystem::path& root, TreeOptions options) : root_(root), options_(std::move(options)) {
  struct stat status {};
  // The root is followed even if it is a link, whatever followLinks says. If this fails, enter
  // meets the error and next gives it first.
  const Identity identity = ::stat(root_.c_str(), &status) == 0 ? Identity{status.st_dev, status.st_ino} : Identity{};
  rootError_ = enter("", identity);
}

std::optional<TreeFile> TreeWalk::enter(const std::string& relative, const Identity& identity) {
  const std::filesystem::path directory = relative.empty() ? root_ : root_ / relative;
  std::error_code error;
  std::filesystem::directory_iterator listing(directory, error);
  if (error) {
    return TreeFile{relative.empty() ? "." : relative, directory.string(),
                    "cannot read directory " + shownName(directory.string()) + ": " + error.message()};
  }
  Level level{relative, {}, 0, identity};
  for (const std::filesystem::directory_entry& entry : listing) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    const int found =
        options_.followLinks ? ::stat(entry.path().c_str(), &status) : ::lstat(entry.path().c_str(), &status);
    if (found != 0) {
      continue;  // gone since it was listed, or a link that leads nowhere
    }
    // The pattern applies to file names only, so directories that do not match are still entered.
    // Without followLinks, links are neither directories nor regular files here and are left out.
    if (S_ISDIR(status.st_mode)) {
      // The slash in the key sorts a directory where the paths of its files belong: "a.txt" comes
      // before "a/", and "a/" before "a0".
      level.entries.push_back({name + "/", name, true, {status.st_dev, status.st_ino}});
    } else if (S_ISREG(status.st_mode) &&
               (options_.namePattern.empty() || ::fnmatch(options_.namePattern.c_str(), name.c_str(), 0) == 0)) {
      level.entries.push_back({name, name, false, {}});
    }
  }
  std::sort(level.entries.begin(), level.entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // Both stacks grow and shrink together; a failed listing has returned before this and pushes
  // neither.
  levels_.push_back(std::move(level));
  ancestors_.push_back(identity);
  return std::nullopt;
}

std::optional<TreeFile> TreeWalk::next() {
  if (rootError_) {
    std::optional<TreeFile> error = std::move(rootError_);
    rootError_.reset();
    return error;
  }
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.at == level.entries.size()) {
      levels_.pop_back();
      ancestors_.pop_back();
      continue;
    }
    // Copied, and the cursor moved on, before enter adds a level, which may move the stored ones.
    // The walk later resumes at the entry after this one.
    const Entry entry = level.entries[level.at++];
    const std::string relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
    if (!entry.directory) {
      return TreeFile{relative, (root_ / relative).string(), ""};
    }
    // Only the directories now open are compared, so two links to one directory elsewhere are both
    // walked, while a link back to an ancestor stops here instead of recursing without end.
    if (std::find(ancestors_.begin(), ancestors_.end(), entry.identity) != ancestors_.end()) {
      return TreeFile{relative, (root_ / relative).string(), "a directory that holds itself through a link"};
    }
    if (std::optional<TreeFile> error = enter(relative, entry.identity)) {
      return error;
    }
  }
  return std::nullopt;
}

namespace {

// Where a file comes in the order TreeWalk gives: a directory reported
// where its files would be.
std::string orderKey(const TreeFile& file) { return file.error.empty() ? file.relative : file.relative + "/"; }

}  // namespace

PairedPaths::PairedPaths(const std::string& a, const std::string& b, const TreeOptions& options)
    : a_(a, options), b_(b, options), nextA_(a_.next()), nextB_(b_.next()) {}

std::optional<TreePath> PairedPaths::operator()() {
  if (!nextA_ && !nextB_) {
    return std::nullopt;
  }
  TreePath path;
  // Equal keys make both true, and one path then carries both files. With "a" next in A and "b" in
  // B, only A is taken and B's waits.
  const bool takeA = nextA_ && (!nextB_ || orderKey(*nextA_) <= orderKey(*nextB_));
  const bool takeB = nextB_ && (!nextA_ || orderKey(*nextB_) <= orderKey(*nextA_));
  if (takeA) {
    path.relative = nextA_->relative;
    path.a = std::move(nextA_);
    nextA_ = a_.next();
  }
  if (takeB) {
    path.relative = nextB_->relative;
    path.b = std::move(nextB_);
    nextB_ = b_.next();
  }
  return path;
}

std::vector<TreeFile> listTree(const std::filesystem::path& root, const TreeOptions& options) {
  std::vector<TreeFile> files;
  TreeWalk walk(root, options);
  while (std::optional<TreeFile> file = walk.next()) {
    files.push_back(std::move(*file));
  }
  return files;
}

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than the machine has. The
  // fallback may return 0 when it cannot tell, hence the floor of one.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace co2dta::findings
