// Writing a file so that it is never seen half-written: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete and on disk.
//
// What is never replaced: anything that is not a regular file (a device, a
// FIFO, a socket, a directory). A symbolic link is followed, and the file it
// leads to is replaced in its own directory, so the link stays a link. Unless
// forced, a file with other hard links (which would keep the old content) and
// a write-protected file are refused too. An existing file's permission bits,
// and its owner and group where the process may set them, pass to the new
// file; a new file gets 0666 less the umask.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "co2dta/diag/result.h"
#include "co2dta/export.h"

namespace co2dta::recfile {

// How a target that its protection or its other names guard is treated.
struct CO2DTA_API ReplaceOptions {
  // Replace a write-protected file, or one with other hard links, all the same.
  bool force = false;
};

// Whether ReplacingFile refused the target as one it never replaces, force
// or not: something that is not a regular file (EISDIR for a directory,
// EINVAL for the rest), or a link to a descriptor the process holds
// (/dev/stdout, /proc/self/fd/N: EINVAL).
CO2DTA_API bool neverReplaced(const Failure& failure);
// Whether ReplacingFile refused the target as one ReplaceOptions::force would
// have it replace: a file with other hard links (EMLINK) or write-protected
// (EACCES; for its owner, when the process is root).
CO2DTA_API bool forceReplaces(const Failure& failure);

class CO2DTA_API ReplacingFile {
 public:
  // Checks the target and creates the temporary file next to the file it
  // names, exclusively, under a name no one can predict, readable and
  // writable by its owner alone until commit gives it the final mode. Fails
  // refused for a target it must not replace (as neverReplaced and
  // forceReplaces say, and ENOENT for a symbolic link to nothing), else with
  // the platform's error when the target cannot be looked up or the
  // temporary file cannot be made.
  [[nodiscard]] static Result<std::unique_ptr<ReplacingFile>> create(std::filesystem::path target,
                                                                     ReplaceOptions options = {});
  // Removes the temporary file unless commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // The stream to write the contents to.
  [[nodiscard]] std::FILE* stream() const { return stream_; }
  // The temporary file, for a writer that takes a path instead of the
  // stream. It exists, empty, and its owner may open it for writing; a
  // writer that makes the file anew under this name is allowed.
  [[nodiscard]] const std::filesystem::path& temporaryPath() const { return temporary_; }
  // The file that commit replaces: the target, or the file its links lead to.
  [[nodiscard]] const std::filesystem::path& finalPath() const { return final_; }
  // Flushes and closes the stream, gives the temporary file its final mode
  // and owner, syncs it to disk, renames it onto the final file and syncs the
  // directory; fails naming what failed, with the platform's error, and
  // then leaves no temporary file behind. Once only.
  [[nodiscard]] Result<Done> commit();

 private:
  explicit ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {}
  // Gives the open temporary file the owner, group and mode the final file is to have.
  [[nodiscard]] Result<Done> applyAttributes(int fd);

  std::filesystem::path target_;
  std::filesystem::path final_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  int registration_ = -1;
  mode_t mode_ = 0;
  bool keepsOwner_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool committed_ = false;
};

// A temporary file of the process's own for bytes that go elsewhere once
// complete (standard output, for a writer that must read its file back):
// made in the system's temporary directory ($TMPDIR, else /tmp) exclusively,
// under a name no one can predict, readable and writable by its owner alone,
// and removed when it goes or a signal comes (removePendingTemporaryFiles).
class ScratchFile {
 public:
  // Fails with the platform's error when the file cannot be made.
  [[nodiscard]] static Result<std::unique_ptr<ScratchFile>> create(std::string_view purpose);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  [[nodiscard]] std::FILE* stream() const { return stream_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFile() = default;

  std::filesystem::path path_;
  std::FILE* stream_ = nullptr;
  int registration_ = -1;
};

// What kind of file the mode says, with its article: "a directory", "a
// character device", "a block device", "a FIFO (named pipe)", "a socket",
// "a regular file".
CO2DTA_API std::string fileKindName(mode_t mode);

// Whether the two paths name the same existing file (links and all).
CO2DTA_API bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes every temporary file of a ReplacingFile not yet committed or
// destroyed. Async-signal-safe: a handler of SIGINT or SIGTERM calls it before
// the signal ends the process.
CO2DTA_API void removePendingTemporaryFiles() noexcept;

}  // namespace co2dta::recfile
