// Replacing a file: what is never replaced, what only with force, links
// followed to the file they lead to, modes and owners kept, and no temporary
// file left behind whatever happens.
#include "co2dta/recfile/replacing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::ReplaceOptions;
using co2dta::recfile::ReplacingFile;
using testsupport::directoryEntries;
using testsupport::makeSocket;
using testsupport::ScratchDir;

// Uses lstat, so a symbolic link is described itself rather than the file it leads to. It throws
// on failure, so no test compares the zeros of an unfilled struct.
struct stat lstatOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info;
}

// Opening with "wb" truncates an existing file in place, so its inode, mode and other names stay.
// The ASSERT macros need a void function, and a failing one leaves only this helper, not the test
// that called it.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(std::fclose(file), 0);
}

std::string readText(const std::filesystem::path& path) {
  const std::vector<std::byte> bytes = testsupport::readFile(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The replacing file for the target, which the test needs made.
std::unique_ptr<ReplacingFile> replacingFile(const std::filesystem::path& target, ReplaceOptions options = {}) {
  co2dta::Result<std::unique_ptr<ReplacingFile>> file = ReplacingFile::create(target, options);
  // Throwing ends the test with the reason, so callers can use the pointer without checking it for
  // null.
  if (!file) throw std::runtime_error("cannot replace " + target.string() + ": " + file.failure().message);
  return std::move(file.value());
}

// Replaces the target with the text through ReplacingFile.
void replace(const std::filesystem::path& target, const std::string& text, ReplaceOptions options = {}) {
  // The text goes to the temporary file's stream; the target changes only at the commit. The
  // object is dropped on return, so callers can list the directory right afterwards and expect no
  // temporary file.
  const std::unique_ptr<ReplacingFile> file = replacingFile(target, options);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file->stream()), text.size());
  const co2dta::Result<co2dta::Done> committed = file->commit();
  ASSERT_TRUE(committed) << committed.failure().message;
}

// How ReplacingFile refuses the target: the error number, whether it is
// never replaced, whether force would replace it; nothing when it takes it.
struct Refusal {
  // The flags are two separate answers. Both are false for a refusal that is not final but that
  // force would not lift either, as for a link to nothing.
  int code = 0;
  bool never = false;
  bool forced = false;
  bool operator==(const Refusal&) const = default;
};

// Lets a failed comparison print the error text and the flags instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
  return out << std::strerror(refusal.code) << (refusal.never ? ", never replaced" : "")
             << (refusal.forced ? ", replaced with force" : "");
}

// Checks the form of each refusal on the way: it is marked as refused, carries the path as the
// caller gave it and not where a link leads, and names that path in its message. A target that is
// taken gives nullopt, which equals no Refusal; the file made for it is dropped on return,
// uncommitted.
std::optional<Refusal> refusal(const std::filesystem::path& target, ReplaceOptions options = {}) {
  const co2dta::Result<std::unique_ptr<ReplacingFile>> file = ReplacingFile::create(target, options);
  if (file) return std::nullopt;
  const co2dta::Failure& failure = file.failure();
  EXPECT_TRUE(failure.refused) << failure.message;
  EXPECT_EQ(failure.path, target);
  EXPECT_EQ(failure.report(), failure.message + "\n");
  EXPECT_NE(failure.message.find(target.string()), std::string::npos) << failure.message;
  return Refusal{failure.code, co2dta::recfile::neverReplaced(failure), co2dta::recfile::forceReplaces(failure)};
}

const Refusal NOT_A_REGULAR_FILE{EINVAL, true, false};
const Refusal A_DIRECTORY{EISDIR, true, false};
// Holds the same values as NOT_A_REGULAR_FILE, so a comparison cannot tell the two apart; the name
// only says which case a test is about.
const Refusal AN_OPEN_DESCRIPTOR{EINVAL, true, false};
const Refusal A_DANGLING_LINK{ENOENT, false, false};
const Refusal OTHER_NAMES{EMLINK, false, true};
const Refusal WRITE_PROTECTED{EACCES, false, true};

struct SpecialTarget {
  const char* name;
  Refusal refused;
  // Should leave errno set when it returns false, as the skip message prints it.
  std::function<bool(const std::filesystem::path&)> make;  // false when this system cannot make it
};

// Each target is tried directly, through a link and through a link to that link, with and without
// force. All six tries must give the same refusal, so neither force nor a detour gets round it.
TEST(ReplacingFile, NeverReplacesWhatIsNotARegularFileNorWritesThroughALinkToIt) {
  const SpecialTarget targets[] = {
      {"FIFO", NOT_A_REGULAR_FILE, [](const auto& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
      // A copy of /dev/null's major and minor numbers, made in the scratch directory.
      {"character device", NOT_A_REGULAR_FILE,
       [](const auto& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"socket", NOT_A_REGULAR_FILE,
       [](const auto& path) {
         makeSocket(path);
         return true;
       }},
      {"directory", A_DIRECTORY, [](const auto& path) { return std::filesystem::create_directory(path); }},
  };
  for (const SpecialTarget& target : targets) {
    SCOPED_TRACE(target.name);
    // A new directory for each target keeps the names free and lets the listing at the end be
    // exact.
    const ScratchDir dir;
    const std::filesystem::path special = dir / "special";
    // Making a device node usually takes privileges, so a target that cannot be made is skipped
    // with a note instead of failing the test.
    if (!target.make(special)) {
      std::printf("skipped the %s: %s\n", target.name, std::strerror(errno));
      continue;
    }
    std::filesystem::create_symlink("special", dir / "link");
    std::filesystem::create_symlink("link", dir / "link-to-link");
    const struct stat before = lstatOf(special);
    for (const char* name : {"special", "link", "link-to-link"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(refusal(dir / name), target.refused);
      EXPECT_EQ(refusal(dir / name, {.force = true}), target.refused);
    }
    // The same inode shows that no new file was renamed over the target; the mode includes the
    // file type, and st_rdev holds a device's numbers.
    const struct stat after = lstatOf(special);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link", "link-to-link", "special"}));
  }
}

// On Linux these names lead through /proc/self/fd to whatever the process has open, which may be a
// terminal, a pipe or a redirected file. The refusal has to be the same for all of them, so the
// test does not depend on how its output is connected.
TEST(ReplacingFile, RefusesALinkToADescriptorOfTheProcess) {
  for (const char* target : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/2"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(refusal(target), AN_OPEN_DESCRIPTOR);
  }
  const ScratchDir dir;
  std::filesystem::create_symlink("/dev/stdout", dir / "out");
  EXPECT_EQ(refusal(dir / "out"), AN_OPEN_DESCRIPTOR);
}

TEST(ReplacingFile, ReplacesTheFileALinkLeadsToInItsOwnDirectory) {
  const ScratchDir dir;
  std::filesystem::create_directories(dir / "shared" / "data");
  std::filesystem::create_directory(dir / "run");
  writeText(dir / "shared" / "data" / "co2.dat", "old");
  ::chmod((dir / "shared" / "data" / "co2.dat").c_str(), 0640);
  // run/co2.dat -> ../shared/current -> data/co2.dat: relative links, each from its own directory.
  std::filesystem::create_symlink("data/co2.dat", dir / "shared" / "current");
  std::filesystem::create_symlink("../shared/current", dir / "run" / "co2.dat");

  {
    const auto file = replacingFile(dir / "run" / "co2.dat");
    // Each link's text is joined to the directory of the link and not tidied: run/co2.dat becomes
    // run/../shared/current, then run/../shared/data/co2.dat. Paths compare by their parts, so the
    // expected one must contain the ".." as well.
    EXPECT_EQ(file->finalPath(), dir / "run" / "../shared/data/co2.dat");
    // Compares the directories themselves, since their spellings differ. The temporary file has to
    // be beside the real file, not beside the link, because a rename works only within one file
    // system.
    EXPECT_TRUE(std::filesystem::equivalent(file->temporaryPath().parent_path(), dir / "shared" / "data"));
    ASSERT_EQ(std::fwrite("new", 1, 3, file->stream()), 3U);
    EXPECT_TRUE(file->commit());
  }
  // The block above has ended, so the object is gone and a temporary file it left would show in
  // the listings below. The links must still be links with their old texts: only the file at the
  // end of the chain is replaced.
  EXPECT_EQ(readText(dir / "shared" / "data" / "co2.dat"), "new");
  EXPECT_EQ(lstatOf(dir / "shared" / "data" / "co2.dat").st_mode & 07777, 0640U);
  EXPECT_EQ(std::filesystem::read_symlink(dir / "run" / "co2.dat"), "../shared/current");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "shared" / "current"), "data/co2.dat");
  EXPECT_EQ(directoryEntries(dir / "run"), (std::vector<std::string>{"co2.dat"}));
  EXPECT_EQ(directoryEntries(dir / "shared" / "data"), (std::vector<std::string>{"co2.dat"}));

  // A link to nothing is not written through: the file would appear where the link says, unasked.
  std::filesystem::create_symlink("../shared/absent.dat", dir / "run" / "dangling.dat");
  EXPECT_EQ(refusal(dir / "run" / "dangling.dat"), A_DANGLING_LINK);
  EXPECT_FALSE(std::filesystem::exists(dir / "shared" / "absent.dat"));
}

TEST(ReplacingFile, AFileWithOtherNamesOrWriteProtectedOnlyWithForce) {
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  std::filesystem::create_hard_link(dir / "co2.dat", dir / "other-name.dat");
  EXPECT_EQ(refusal(dir / "co2.dat"), OTHER_NAMES);
  // Replacing puts a new file under one name only, so the other name keeps the old content. This
  // parting of the two names is what force agrees to.
  replace(dir / "co2.dat", "new", {.force = true});
  EXPECT_EQ(readText(dir / "co2.dat"), "new");
  EXPECT_EQ(readText(dir / "other-name.dat"), "old");

  // No write permission for anyone: refused even for root, as rm asks before removing it.
  ::chmod((dir / "co2.dat").c_str(), 0444);
  // The forced replacement left co2.dat with a single name, so the refusal is now about the mode
  // and not about other names.
  EXPECT_EQ(refusal(dir / "co2.dat"), WRITE_PROTECTED);
  EXPECT_EQ(readText(dir / "co2.dat"), "new");
  replace(dir / "co2.dat", "newer", {.force = true});
  EXPECT_EQ(readText(dir / "co2.dat"), "newer");
  EXPECT_EQ(lstatOf(dir / "co2.dat").st_mode & 07777, 0444U);
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "other-name.dat"}));
}

// Sets the umask for the scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which is kept here for the destructor to put back. The
  // mask belongs to the whole process, so without this it would leak into later tests.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  // A copy would restore the mask a second time, at the wrong moment.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(ReplacingFile, KeepsTheModeOfAnExistingFileAndGivesANewOneWhatCpWould) {
  const ScopedUmask mask(027);
  const ScratchDir dir;
  replace(dir / "new.dat", "new");
  // A new file starts from 0666, and the umask 027 takes away group write and all bits for others,
  // which leaves 0640.
  EXPECT_EQ(lstatOf(dir / "new.dat").st_mode & 07777, 0640U);

  // The umask does not narrow a mode the file already has. The temporary
  // file is its owner's alone, and writable, until the commit gives it the
  // final mode: a writer given its name may open it again, even to replace a
  // write-protected file.
  for (const mode_t mode : {0600U, 0604U, 0664U, 02755U, 0444U}) {
    SCOPED_TRACE(mode);
    writeText(dir / "old.dat", "old");
    ::chmod((dir / "old.dat").c_str(), mode);
    // The braces set force, which the round with mode 0444 needs; without it that file would be
    // refused.
    const auto file = replacingFile(dir / "old.dat", {true});
    EXPECT_EQ(lstatOf(file->temporaryPath()).st_mode & 07777, 0600U);
    const int reopened = ::open(file->temporaryPath().c_str(), O_RDWR);
    EXPECT_GE(reopened, 0) << std::strerror(errno);
    ::close(reopened);
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(lstatOf(dir / "old.dat").st_mode & 07777, mode);
  }

  // A umask that takes the owner's own bits leaves the temporary file writable all the same.
  const ScopedUmask all(0777);
  const auto file = replacingFile(dir / "masked.dat");
  EXPECT_EQ(lstatOf(file->temporaryPath()).st_mode & 07777, 0600U);
  EXPECT_TRUE(file->commit());
  // 0666 without the bits of 0777 is 0: the new file gets no permissions at all, though its
  // temporary file had 0600 until the commit.
  EXPECT_EQ(lstatOf(dir / "masked.dat").st_mode & 07777, 0U);
}

TEST(ReplacingFile, RootKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  ASSERT_EQ(::chown((dir / "co2.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir / "co2.dat").c_str(), 0640), 0);
  // The process runs as root, so a new file would belong to root; the owner, group and mode
  // checked below must have been carried over from the old file.
  replace(dir / "co2.dat", "new");
  const struct stat info = lstatOf(dir / "co2.dat");
  EXPECT_EQ(info.st_uid, 65534U);
  EXPECT_EQ(info.st_gid, 65534U);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(ReplacingFile, TemporaryFileIsBesideTheTargetUnderANameNoOneCanGuess) {
  const ScratchDir dir;
  std::vector<std::string> names;
  // Each object is dropped before the next is made, so its name is free again. Names that still
  // differ must come from the varying part, not from avoiding a file that is there.
  for (int file = 0; file < 3; ++file) {
    const auto replacing = replacingFile(dir / "co2.dat");
    EXPECT_EQ(replacing->temporaryPath().parent_path(), dir.path());
    names.push_back(replacing->temporaryPath().filename());
  }
  for (const std::string& name : names) {
    // The name is a dot, the target's name, a dot and 12 more characters: 9 + 12 = 21 for co2.dat.
    ASSERT_EQ(name.size(), std::string(".co2.dat.").size() + 12) << name;
    EXPECT_EQ(name.rfind(".co2.dat.", 0), 0U) << name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // Dropped without a commit, each took its temporary file with it.
  EXPECT_TRUE(directoryEntries(dir.path()).empty());

  // The name of a very long target is shortened to fit the file system's limit.
  const std::string longName(250, 'n');
  replace(dir / longName, "long");
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{longName}));
}

TEST(ReplacingFile, AWriterThatMakesTheTemporaryFileAnewStillGetsTheFinalModeAndName) {
  const ScratchDir dir;
  writeText(dir / "out.nc", "old");
  ::chmod((dir / "out.nc").c_str(), 0644);
  const auto file = replacingFile(dir / "out.nc");
  const std::filesystem::path temporary = file->temporaryPath();
  // From here on the object's own stream refers to a file without a name. O_EXCL below makes sure
  // that the writer's file is a new one, so the commit can succeed only by going by the temporary
  // path, and the 0644 must be given to the file found there.
  ASSERT_EQ(::unlink(temporary.c_str()), 0);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "netcdf", 6), 6);
  ::close(fd);
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(readText(dir / "out.nc"), "netcdf");
  EXPECT_EQ(lstatOf(dir / "out.nc").st_mode & 07777, 0644U);
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"out.nc"}));
}

TEST(ReplacingFile, PendingTemporaryFilesAreRemovedOnDemandAndCommittedOnesAreNot) {
  const ScratchDir dir;
  writeText(dir / "kept.dat", "old");
  const auto first = replacingFile(dir / "a.dat");
  const auto second = replacingFile(dir / "kept.dat");
  {
    const auto done = replacingFile(dir / "done.dat");
    EXPECT_TRUE(done->commit());
  }
  // The four are kept.dat, done.dat and the temporary files for a.dat and kept.dat; a.dat itself
  // does not exist yet.
  EXPECT_EQ(directoryEntries(dir.path()).size(), 4U);
  // Takes no argument, so the pending files must be on record for the whole process. Both objects
  // are still alive here, which shows that this call removed their files and not their
  // destructors.
  co2dta::recfile::removePendingTemporaryFiles();
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"done.dat", "kept.dat"}));
  EXPECT_EQ(readText(dir / "kept.dat"), "old");
}

TEST(ReplacingFile, AFailedCommitLeavesTheTargetAndNoTemporaryFile) {
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  {
    const auto file = replacingFile(dir / "co2.dat");
    ASSERT_EQ(std::fwrite("new", 1, 3, file->stream()), 3U);
    // Another process took the temporary file away before the commit.
    std::filesystem::remove(file->temporaryPath());
    const co2dta::Result<co2dta::Done> committed = file->commit();
    ASSERT_FALSE(committed);
    // A system error during the commit is not a refusal. The failure names the target the caller
    // asked for, not the temporary file that was actually gone.
    const co2dta::Failure& failure = committed.failure();
    EXPECT_FALSE(failure.refused);
    EXPECT_EQ(failure.code, ENOENT);
    EXPECT_EQ(failure.path, dir / "co2.dat");
    EXPECT_EQ(failure.action, "cannot write " + (dir / "co2.dat").string());
    EXPECT_EQ(failure.message, failure.action + ": " + std::strerror(ENOENT));
  }
  // Checked after the block, when the object has been destroyed too: the target is listed alone
  // and still has its old text.
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat"}));
  EXPECT_EQ(readText(dir / "co2.dat"), "old");
}

}  // namespace
