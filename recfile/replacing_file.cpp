#include "co2dta/recfile/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace co2dta::recfile {
namespace {

// The failure of a call of the platform on the file, with errno as it stands.
Failure failed(const std::filesystem::path& file, std::string what) {
  return Failure::platform(errno, file, std::move(what));
}

mode_t creationMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The mode a newly created file gets: what open(2) would give with 0666.
mode_t creationMode() { return 0666 & ~creationMask(); }

// The temporary file's mode while it is written: the owner's alone, and
// writable, whatever the final mode (0444 for a write-protected target or
// under umask 0222), so that a writer given its name can open it again. The
// final mode is set just before the rename.
constexpr mode_t WRITING_MODE = S_IRUSR | S_IWUSR;

// The temporary files not yet renamed or removed, where a signal handler can
// find them: a fixed table, claimed and released with atomic operations only,
// so that removePendingTemporaryFiles may run at any moment.
class PendingFiles {
 public:
  // Claims a slot for the path; -1 when the table is full or the path too long.
  int add(const std::string& path) {
    if (path.size() >= PATH_BYTES) {
      return -1;
    }
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      int expected = FREE;
      if (slots_[slot].state.compare_exchange_strong(expected, CLAIMED)) {
        std::memcpy(slots_[slot].path.data(), path.c_str(), path.size() + 1);
        slots_[slot].state.store(PENDING);
        return static_cast<int>(slot);
      }
    }
    return -1;
  }

  // Releases the slot: its file has been renamed or removed.
  void remove(int slot) {
    if (slot >= 0) {
      slots_[static_cast<std::size_t>(slot)].state.store(FREE);
    }
  }

  // Unlinks the file of every claimed slot.
  void unlinkAll() noexcept {
    for (Slot& slot : slots_) {
      if (slot.state.load() == PENDING) {
        (void)::unlink(slot.path.data());
      }
    }
  }

 private:
  static constexpr int FREE = 0;
  static constexpr int CLAIMED = 1;
  static constexpr int PENDING = 2;
  static constexpr std::size_t PATH_BYTES = PATH_MAX;

  struct Slot {
    std::atomic<int> state{FREE};
    std::array<char, PATH_BYTES> path{};
  };
  static_assert(std::atomic<int>::is_always_lock_free, "the table is read from signal handlers");

  std::array<Slot, 32> slots_{};
};

PendingFiles pendingFiles;

// Holds back every signal while a temporary file and its entry in the table
// come into being together, so a handler never misses the one or removes a
// file that is not ours.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// The file a target names once its symbolic links are followed, and its state.
struct ResolvedTarget {
  std::filesystem::path path;
  bool exists = false;
  struct stat info {};
};

// Links followed at most, as the kernel's own limit for a path.
constexpr int MAX_LINKS = 40;

// Whether the link is one of the kernel's links to an open descriptor
// (/proc/self/fd/1, which /dev/stdout leads to): what it names is whatever
// the descriptor is, perhaps a file another program has open for its output,
// never a file to replace by name.
bool descriptorLink(const std::filesystem::path& link) {
  const std::filesystem::path directory = link.parent_path();
  if (directory == "/dev/fd") {
    return true;
  }
  if (directory.filename() != "fd" && directory.filename() != "fdinfo") {
    return false;
  }
  const std::filesystem::path process = directory.parent_path();
  const std::string owner = process.filename().string();
  return process.parent_path() == "/proc" &&
         (owner == "self" || owner == "thread-self" ||
          (!owner.empty() && owner.find_first_not_of("0123456789") == std::string::npos));
}

Result<ResolvedTarget> resolve(const std::filesystem::path& target) {
  std::filesystem::path current = target;
  for (int links = 0;; ++links) {
    ResolvedTarget resolved{current};
    if (::lstat(current.c_str(), &resolved.info) != 0) {
      if (errno == ENOENT && links == 0) {
        return Result<ResolvedTarget>(resolved);
      }
      if (errno == ENOENT) {
        return Result<ResolvedTarget>(Failure::refusal(ENOENT, target,
                                                       target.string() + " is a symbolic link to " + current.string() +
                                                           ", which does not exist; nothing is written through it"));
      }
      return Result<ResolvedTarget>(failed(current, "cannot look up " + current.string()));
    }
    if (!S_ISLNK(resolved.info.st_mode)) {
      resolved.exists = true;
      return Result<ResolvedTarget>(resolved);
    }
    if (links == MAX_LINKS) {
      return Result<ResolvedTarget>(Failure::platform(ELOOP, target, "cannot follow " + target.string()));
    }
    if (descriptorLink(current)) {
      return Result<ResolvedTarget>(
          Failure::refusal(EINVAL, target,
                           target.string() + " leads to " + current.string() +
                               ", an open descriptor of the process, not a file; it is never replaced"));
    }
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(current, error);
    if (error) {
      return Result<ResolvedTarget>(
          Failure::platform(error.value(), current, "cannot read the symbolic link " + current.string()));
    }
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
}

// Whether the process may not write the file: for root, whose access no mode
// bit limits, when its owner has no write permission, as rm(1) judges it.
bool writeProtected(const std::filesystem::path& path, const struct stat& info) {
  if (::geteuid() == 0) {
    return (info.st_mode & S_IWUSR) == 0;
  }
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// A name for the temporary file: a dot, as much of the final name as fits, and
// twelve random letters and digits.
std::filesystem::path temporaryName(const std::filesystem::path& directory, const std::string& finalName,
                                    std::random_device& random) {
  static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t KEPT_NAME_BYTES = 200;
  std::string name = ".";
  name += finalName.substr(0, KEPT_NAME_BYTES);
  name += '.';
  std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
  for (int letter = 0; letter < 12; ++letter) {
    name += LETTERS[pick(random)];
  }
  return directory / name;
}

Result<Done> syncDirectory(const std::filesystem::path& directory, const std::filesystem::path& file) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Result<Done>(failed(file, file.string() + " is in place, but its directory cannot be opened to sync it"));
  }
  // Some file systems cannot sync a directory at all; they say so with EINVAL.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    (void)::close(fd);
    return Result<Done>(
        Failure::platform(error, file, file.string() + " is in place, but syncing its directory failed"));
  }
  (void)::close(fd);
  return Result<Done>(Done{});
}

std::filesystem::path directoryOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// Creates a temporary file in the directory, exclusively, under a name made
// from `name`, registered for removal on a signal; gives its stream, its path
// and its registration.
Result<std::FILE*> createTemporary(const std::filesystem::path& directory, const std::string& name,
                                   std::filesystem::path& path, int& registration) {
  std::random_device random;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    path = temporaryName(directory, name, random);
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const SignalsHeld held;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, WRITING_MODE);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) {
        continue;
      }
      return Result<std::FILE*>(failed(directory, "cannot create a temporary file in " + directory.string()));
    }
    // With a standard stream closed, the file would take its number, and what
    // the process writes there (its copy of this very file, for one) would land in it.
    if (fd <= STDERR_FILENO) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      const int error = errno;
      (void)::close(fd);
      if (moved < 0) {
        (void)::unlink(path.c_str());
        return Result<std::FILE*>(
            Failure::platform(error, directory, "cannot create a temporary file in " + directory.string()));
      }
      fd = moved;
    }
    registration = pendingFiles.add(absolute.empty() ? path.string() : absolute.string());
    if (registration < 0) {
      (void)::close(fd);
      (void)::unlink(path.c_str());
      return Result<std::FILE*>(
          Failure::platform(ENAMETOOLONG, path, "cannot keep track of the temporary file " + path.string()));
    }
  }
  const auto abandon = [&](int error, std::string what) {
    (void)::close(fd);
    (void)::unlink(path.c_str());
    pendingFiles.remove(registration);
    return Result<std::FILE*>(Failure::platform(error, path, std::move(what)));
  };
  // A umask that takes the owner's bits would leave a file that a writer given its name cannot open.
  if ((creationMask() & WRITING_MODE) != 0 && ::fchmod(fd, WRITING_MODE) != 0) {
    return abandon(errno, "cannot set the mode of " + path.string());
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    return abandon(errno, "cannot write " + path.string());
  }
  return Result<std::FILE*>(stream);
}

// Where scratch files go: $TMPDIR when it names a directory, else /tmp.
std::filesystem::path temporaryDirectory() {
  const char* given = std::getenv("TMPDIR");
  std::error_code error;
  if (given != nullptr && *given != '\0' && std::filesystem::is_directory(given, error)) {
    return given;
  }
  return "/tmp";
}

}  // namespace

Result<std::unique_ptr<ScratchFile>> ScratchFile::create(std::string_view purpose) {
  std::unique_ptr<ScratchFile> file(new ScratchFile());
  Result<std::FILE*> stream =
      createTemporary(temporaryDirectory(), "co2dat-" + std::string(purpose), file->path_, file->registration_);
  if (!stream) {
    return Result<std::unique_ptr<ScratchFile>>(std::move(stream.failure()));
  }
  file->stream_ = stream.value();
  return Result<std::unique_ptr<ScratchFile>>(std::move(file));
}

ScratchFile::~ScratchFile() {
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);
  }
  (void)::unlink(path_.c_str());
  pendingFiles.remove(registration_);
}

bool neverReplaced(const Failure& failure) {
  return failure.refused && (failure.code == EISDIR || failure.code == EINVAL);
}

bool forceReplaces(const Failure& failure) {
  return failure.refused && (failure.code == EMLINK || failure.code == EACCES);
}

Result<std::unique_ptr<ReplacingFile>> ReplacingFile::create(std::filesystem::path target, ReplaceOptions options) {
  using Made = Result<std::unique_ptr<ReplacingFile>>;
  std::unique_ptr<ReplacingFile> file(new ReplacingFile(std::move(target)));
  const Result<ResolvedTarget> resolved = resolve(file->target_);
  if (!resolved) {
    return Made(resolved.failure());
  }
  file->final_ = resolved.value().path;
  const std::filesystem::path& shown = file->target_;
  const std::filesystem::path& final = file->final_;
  const std::string shownFinal =
      final == shown ? shown.string() : shown.string() + " (a symbolic link to " + final.string() + ")";
  if (resolved.value().exists) {
    const struct stat& info = resolved.value().info;
    if (!S_ISREG(info.st_mode)) {
      return Made(Failure::refusal(
          S_ISDIR(info.st_mode) ? EISDIR : EINVAL, shown,
          shownFinal + " is " + fileKindName(info.st_mode) + ", not a regular file; it is never replaced"));
    }
    if (info.st_nlink > 1 && !options.force) {
      const auto others = static_cast<std::uintmax_t>(info.st_nlink - 1);
      return Made(Failure::refusal(
          EMLINK, shown,
          shownFinal + " has " + std::to_string(others) +
              (others == 1 ? " other name (a hard link), which would" : " other names (hard links), which would") +
              " keep the old content"));
    }
    if (!options.force && writeProtected(final, info)) {
      return Made(Failure::refusal(EACCES, shown, shownFinal + " is write-protected"));
    }
    file->mode_ = info.st_mode & 07777;
    file->keepsOwner_ = info.st_uid != ::geteuid() || info.st_gid != ::getegid();
    file->owner_ = info.st_uid;
    file->group_ = info.st_gid;
  } else {
    file->mode_ = creationMode();
  }

  Result<std::FILE*> stream =
      createTemporary(directoryOf(final), final.filename().string(), file->temporary_, file->registration_);
  if (!stream) {
    // The copy is made beside the target: a directory that is not writable
    // is why the target cannot be written, which is what the user asked for.
    const std::int32_t code = stream.failure().code;
    if (code != EACCES && code != EPERM && code != EROFS) {
      return Made(std::move(stream.failure()));
    }
    return Made(Failure::platform(
        code, shown,
        "cannot write " + shownFinal + ": its directory " + directoryOf(final).string() + " is not writable"));
  }
  file->stream_ = stream.value();
  return Made(std::move(file));
}

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);
  }
  if (!committed_) {
    // Unlinked before its entry goes, so a signal in between finds nothing left.
    (void)::unlink(temporary_.c_str());
    pendingFiles.remove(registration_);
  }
}

Result<Done> ReplacingFile::applyAttributes(int fd) {
  if (keepsOwner_) {
    // What the process may not give, it does not give: without the owner, no
    // set-user-ID bit; without the group, no set-group-ID bit.
    if (::fchown(fd, owner_, group_) != 0) {
      mode_ &= ~static_cast<mode_t>(S_ISUID);
      if (::fchown(fd, static_cast<uid_t>(-1), group_) != 0) {
        mode_ &= ~static_cast<mode_t>(S_ISGID);
      }
    }
  }
  if (::fchmod(fd, mode_) != 0) {
    return Result<Done>(failed(temporary_, "cannot set the mode of " + temporary_.string()));
  }
  return Result<Done>(Done{});
}

Result<Done> ReplacingFile::commit() {
  std::FILE* stream = std::exchange(stream_, nullptr);
  if (stream == nullptr || committed_) {
    throw std::logic_error("ReplacingFile committed twice");
  }
  errno = 0;
  const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  const int flushError = errno;
  if (!flushed) {
    (void)std::fclose(stream);
    return Result<Done>(Failure::platform(flushError, final_, "cannot write " + final_.string()));
  }
  // A writer given the path may have made the file anew; the one under the
  // name is the one that counts.
  int fd = ::fileno(stream);
  int reopened = -1;
  struct stat written {};
  struct stat named {};
  if (::fstat(fd, &written) != 0 || ::lstat(temporary_.c_str(), &named) != 0) {
    const int error = errno;
    (void)std::fclose(stream);
    return Result<Done>(Failure::platform(error, final_, "cannot write " + final_.string()));
  }
  auto settled = [&]() -> Result<Done> {
    if (written.st_dev != named.st_dev || written.st_ino != named.st_ino) {
      if (!S_ISREG(named.st_mode)) {
        return Result<Done>(Failure::platform(
            EINVAL, temporary_, "the temporary file " + temporary_.string() + " is no longer a regular file"));
      }
      reopened = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (reopened < 0) {
        return Result<Done>(failed(temporary_, "cannot open " + temporary_.string()));
      }
      fd = reopened;
    }
    if (Result<Done> applied = applyAttributes(fd); !applied) {
      return applied;
    }
    if (::fsync(fd) != 0) {
      return Result<Done>(failed(final_, "cannot write " + final_.string()));
    }
    return Result<Done>(Done{});
  }();
  if (reopened >= 0) {
    (void)::close(reopened);
  }
  if (!settled) {
    (void)std::fclose(stream);
    return settled;
  }
  if (std::fclose(stream) != 0) {
    return Result<Done>(failed(final_, "cannot write " + final_.string()));
  }
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    return Result<Done>(failed(final_, "cannot replace " + final_.string()));
  }
  committed_ = true;
  pendingFiles.remove(registration_);
  return syncDirectory(directoryOf(final_), final_);
}

std::string fileKindName(mode_t mode) {
  if (S_ISREG(mode)) {
    return "a regular file";
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO (named pipe)";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "a file of an unknown kind";
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

void removePendingTemporaryFiles() noexcept { pendingFiles.unlinkAll(); }

}  // namespace co2dta::recfile
