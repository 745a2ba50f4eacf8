#include "findings/file_tree.h"

#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "findings/words.h"

namespace co2dta::findings {
namespace {

using Identity = std::pair<dev_t, ino_t>;

class TreeWalk {
 public:
  TreeWalk(const std::filesystem::path& root, const TreeOptions& options) : root_(root), options_(options) {}

  std::vector<TreeFile> walk() {
    struct stat status {};
    if (::stat(root_.c_str(), &status) == 0) {
      ancestors_.insert({status.st_dev, status.st_ino});
    }
    enter("");
    std::sort(found_.begin(), found_.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.relative < b.relative; });
    return std::move(found_);
  }

 private:
  void enter(const std::string& relative) {
    const std::filesystem::path directory = relative.empty() ? root_ : root_ / relative;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) {
      unreadable(relative, directory, error);
      return;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      const std::string below = relative.empty() ? name : relative + "/" + name;
      struct stat status {};
      const int found =
          options_.followLinks ? ::stat(entry.path().c_str(), &status) : ::lstat(entry.path().c_str(), &status);
      if (found != 0) {
        continue;  // gone since it was listed, or a link that leads nowhere
      }
      if (S_ISDIR(status.st_mode)) {
        const Identity identity{status.st_dev, status.st_ino};
        if (!ancestors_.insert(identity).second) {
          found_.push_back({below, entry.path().string(), "a directory that holds itself through a link"});
          continue;
        }
        enter(below);
        ancestors_.erase(identity);
      } else if (S_ISREG(status.st_mode) &&
                 (options_.namePattern.empty() || ::fnmatch(options_.namePattern.c_str(), name.c_str(), 0) == 0)) {
        found_.push_back({below, entry.path().string(), ""});
      }
    }
  }

  void unreadable(const std::string& relative, const std::filesystem::path& directory, const std::error_code& error) {
    found_.push_back({relative.empty() ? "." : relative, directory.string(),
                      "cannot read directory " + shownName(directory.string()) + ": " + error.message()});
  }

  std::filesystem::path root_;
  const TreeOptions& options_;
  std::set<Identity> ancestors_;
  std::vector<TreeFile> found_;
};

}  // namespace

std::vector<TreeFile> listTree(const std::filesystem::path& root, const TreeOptions& options) {
  return TreeWalk(root, options).walk();
}

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace co2dta::findings
