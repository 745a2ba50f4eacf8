// The files of a directory tree, in the order every command that takes a
// tree goes through them, and the work on many files at once with its
// results taken in that order whatever the number of workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace co2dta::findings {

struct TreeFile {
  std::string relative;  // the path below the root, '/' between its parts
  std::string path;      // root/relative, to be opened
  std::string error;     // a directory that could not be read: why; empty for a file
};

struct TreeOptions {
  std::string namePattern;   // a shell pattern the file's own name matches, as find -name; empty: every file
  bool followLinks = false;  // symbolic links followed, as find -L; otherwise neither listed nor entered
};

// The regular files below a root, one at a time in the order of their
// relative paths byte by byte, and the directories below it that cannot be
// read (with why) where their files would be. A directory met again below
// itself through a link is reported as one that cannot be read, not
// entered. Holds one directory's entries for each level it is down, never
// the whole tree.
class TreeWalk {
 public:
  TreeWalk(const std::filesystem::path& root, TreeOptions options);

  // The next file, or nothing at the end.
  std::optional<TreeFile> next();

 private:
  using Identity = std::pair<std::uint64_t, std::uint64_t>;  // device and inode
  struct Entry {
    std::string key;  // the name, a directory's with '/' after it, so that keys sort as paths do
    std::string name;
    bool directory = false;
    Identity identity;
  };
  struct Level {
    std::string relative;
    std::vector<Entry> entries;
    std::size_t at = 0;
    Identity identity;
  };
  // Reads the directory into a new level; what to report when it cannot be read.
  std::optional<TreeFile> enter(const std::string& relative, const Identity& identity);

  std::filesystem::path root_;
  TreeOptions options_;
  std::vector<Level> levels_;
  std::vector<Identity> ancestors_;
  std::optional<TreeFile> rootError_;
};

// One path of the union of two trees: the file of that relative path below
// each root that has one.
struct TreePath {
  std::string relative;
  std::optional<TreeFile> a;
  std::optional<TreeFile> b;
};

// The paths of two trees, one at a time in TreeWalk's order, those of the
// same relative path paired; a directory that cannot be read comes where its
// files would, on its side.
class PairedPaths {
 public:
  PairedPaths(const std::string& a, const std::string& b, const TreeOptions& options);

  // The next path, or nothing at the end.
  std::optional<TreePath> operator()();

 private:
  TreeWalk a_;
  TreeWalk b_;
  std::optional<TreeFile> nextA_;
  std::optional<TreeFile> nextB_;
};

// Every file TreeWalk gives, in its order, in memory.
std::vector<TreeFile> listTree(const std::filesystem::path& root, const TreeOptions& options = {});

// The number of workers when none is asked for: the processors this process may run on.
unsigned availableProcessors();

// Runs work(item) for each item source() gives, on `workers` threads, and
// hands each item and its result to take(item, result) on the calling
// thread in the order source gave them, as soon as it and all before it are
// done; source is called under a lock, one call at a time. At most sixteen
// results a worker wait, so memory follows the workers, not the items. Once
// stop is set, no new item is begun, and the run ends after the items
// already begun; returns the number of results taken.
template <typename Item, typename Result>
std::size_t runInOrder(const std::function<std::optional<Item>()>& source, unsigned workers,
                       const std::function<Result(const Item&)>& work,
                       const std::function<void(const Item&, Result&&)>& take, const std::atomic<bool>& stop) {
  workers = std::max(1U, workers);
  const std::size_t window = static_cast<std::size_t>(workers) * 16;
  std::mutex mutex;
  std::condition_variable resultReady;  // for the caller: the result it waits for, or the end
  std::condition_variable roomFree;     // for the workers: an item they may begin, or the end
  std::map<std::size_t, std::pair<Item, Result>> done;
  std::size_t next = 0;   // the number of the next item to begin
  std::size_t taken = 0;  // the number of the next item to take
  std::size_t running = 0;
  bool exhausted = false;  // source has given its last item
  bool ended = false;
  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomFree.wait(lock, [&] { return ended || exhausted || stop || next < taken + window; });
      std::optional<Item> item;
      if (!ended && !exhausted && !stop) {
        item = source();
        exhausted = !item;
      }
      if (!item) {
        break;
      }
      const std::size_t number = next++;
      ++running;
      lock.unlock();
      Result result = work(*item);
      lock.lock();
      --running;
      done.emplace(number, std::pair<Item, Result>{std::move(*item), std::move(result)});
      if (number == taken || running == 0) {
        resultReady.notify_one();
      }
    }
    if (running == 0) {
      resultReady.notify_one();
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back(worker);
  }
  std::unique_lock lock(mutex);
  for (;;) {
    resultReady.wait(lock, [&] { return done.contains(taken) || ((stop || exhausted) && running == 0); });
    auto found = done.find(taken);
    if (found == done.end()) {
      break;
    }
    std::pair<Item, Result> result = std::move(found->second);
    done.erase(found);
    lock.unlock();
    take(result.first, std::move(result.second));
    lock.lock();
    ++taken;
    roomFree.notify_one();
  }
  ended = true;
  lock.unlock();
  roomFree.notify_all();
  threads.clear();
  return taken;
}

}  // namespace co2dta::findings
