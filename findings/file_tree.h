// The files of a directory tree, in the order every command that takes a
// tree goes through them, and the work on many files at once with its
// results taken in that order whatever the number of workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// The regular files below the root, sorted by their relative paths byte by
// byte, and the directories below it that cannot be read (with why), in
// the same order. A directory met again below itself through a link is
// listed as unreadable, not entered.
std::vector<TreeFile> listTree(const std::filesystem::path& root, const TreeOptions& options = {});

// The number of workers when none is asked for: the processors this process may run on.
unsigned availableProcessors();

// Runs work(i) for i in 0..count-1 on `workers` threads and hands each
// result to take(i, result) on the calling thread in order of i, as soon as
// it and all before it are done; at most sixteen results a worker wait, so
// memory follows the workers, not count. Once stop is set, no new item is
// begun, and the run ends after the items already begun; returns the number
// of results taken.
template <typename Result>
std::size_t runInOrder(std::size_t count, unsigned workers, const std::function<Result(std::size_t)>& work,
                       const std::function<void(std::size_t, Result&&)>& take, const std::atomic<bool>& stop) {
  workers = std::max(1U, workers);
  const std::size_t window = static_cast<std::size_t>(workers) * 16;
  std::mutex mutex;
  std::condition_variable resultReady;  // for the caller: the result it waits for, or the end
  std::condition_variable roomFree;     // for the workers: an item they may begin, or the end
  std::map<std::size_t, Result> done;
  std::size_t next = 0;   // the next item to begin
  std::size_t taken = 0;  // the next item to take
  std::size_t running = 0;
  bool ended = false;
  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomFree.wait(lock, [&] { return ended || next >= count || stop || next < taken + window; });
      if (ended || next >= count || stop) {
        break;
      }
      const std::size_t item = next++;
      ++running;
      lock.unlock();
      Result result = work(item);
      lock.lock();
      --running;
      done.emplace(item, std::move(result));
      if (item == taken || running == 0) {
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
    resultReady.wait(
        lock, [&] { return done.contains(taken) || taken >= count || ((stop || next >= count) && running == 0); });
    auto found = done.find(taken);
    if (found == done.end()) {
      break;
    }
    Result result = std::move(found->second);
    done.erase(found);
    lock.unlock();
    take(taken, std::move(result));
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
