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
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::RefusedTarget;
using co2dta::recfile::ReplaceOptions;
using co2dta::recfile::ReplacingFile;
using testsupport::directoryEntries;
using testsupport::makeSocket;
using testsupport::ScratchDir;

struct stat lstatOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info;
}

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

// Replaces the target with the text through ReplacingFile.
void replace(const std::filesystem::path& target, const std::string& text, ReplaceOptions options = {}) {
  ReplacingFile file(target, options);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.stream()), text.size());
  file.commit();
}

// The reason ReplacingFile gives for refusing the target, or nothing when it takes it.
std::optional<RefusedTarget::Reason> refusal(const std::filesystem::path& target, ReplaceOptions options = {}) {
  try {
    const ReplacingFile file(target, options);
    return std::nullopt;
  } catch (const RefusedTarget& refused) {
    return refused.reason();
  }
}

struct SpecialTarget {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;  // false when this system cannot make it
};

TEST(ReplacingFile, NeverReplacesWhatIsNotARegularFileNorWritesThroughALinkToIt) {
  const SpecialTarget targets[] = {
      {"FIFO", [](const auto& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
      // A copy of /dev/null's major and minor numbers, made in the scratch directory.
      {"character device", [](const auto& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"socket",
       [](const auto& path) {
         makeSocket(path);
         return true;
       }},
      {"directory", [](const auto& path) { return std::filesystem::create_directory(path); }},
  };
  for (const SpecialTarget& target : targets) {
    SCOPED_TRACE(target.name);
    const ScratchDir dir;
    const std::filesystem::path special = dir / "special";
    if (!target.make(special)) {
      std::printf("skipped the %s: %s\n", target.name, std::strerror(errno));
      continue;
    }
    std::filesystem::create_symlink("special", dir / "link");
    std::filesystem::create_symlink("link", dir / "link-to-link");
    const struct stat before = lstatOf(special);
    for (const char* name : {"special", "link", "link-to-link"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(refusal(dir / name), RefusedTarget::NOT_A_REGULAR_FILE);
      EXPECT_EQ(refusal(dir / name, {.force = true}), RefusedTarget::NOT_A_REGULAR_FILE);
    }
    const struct stat after = lstatOf(special);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link", "link-to-link", "special"}));
  }
}

TEST(ReplacingFile, RefusesALinkToADescriptorOfTheProcess) {
  for (const char* target : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/2"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(refusal(target), RefusedTarget::OPEN_DESCRIPTOR);
  }
  const ScratchDir dir;
  std::filesystem::create_symlink("/dev/stdout", dir / "out");
  EXPECT_EQ(refusal(dir / "out"), RefusedTarget::OPEN_DESCRIPTOR);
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
    ReplacingFile file(dir / "run" / "co2.dat");
    EXPECT_EQ(file.finalPath(), dir / "run" / "../shared/data/co2.dat");
    EXPECT_TRUE(std::filesystem::equivalent(file.temporaryPath().parent_path(), dir / "shared" / "data"));
    ASSERT_EQ(std::fwrite("new", 1, 3, file.stream()), 3U);
    file.commit();
  }
  EXPECT_EQ(readText(dir / "shared" / "data" / "co2.dat"), "new");
  EXPECT_EQ(lstatOf(dir / "shared" / "data" / "co2.dat").st_mode & 07777, 0640U);
  EXPECT_EQ(std::filesystem::read_symlink(dir / "run" / "co2.dat"), "../shared/current");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "shared" / "current"), "data/co2.dat");
  EXPECT_EQ(directoryEntries(dir / "run"), (std::vector<std::string>{"co2.dat"}));
  EXPECT_EQ(directoryEntries(dir / "shared" / "data"), (std::vector<std::string>{"co2.dat"}));

  // A link to nothing is not written through: the file would appear where the link says, unasked.
  std::filesystem::create_symlink("../shared/absent.dat", dir / "run" / "dangling.dat");
  EXPECT_EQ(refusal(dir / "run" / "dangling.dat"), RefusedTarget::DANGLING_LINK);
  EXPECT_FALSE(std::filesystem::exists(dir / "shared" / "absent.dat"));
}

TEST(ReplacingFile, AFileWithOtherNamesOrWriteProtectedOnlyWithForce) {
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  std::filesystem::create_hard_link(dir / "co2.dat", dir / "other-name.dat");
  EXPECT_EQ(refusal(dir / "co2.dat"), RefusedTarget::OTHER_NAMES);
  replace(dir / "co2.dat", "new", {.force = true});
  EXPECT_EQ(readText(dir / "co2.dat"), "new");
  EXPECT_EQ(readText(dir / "other-name.dat"), "old");

  // No write permission for anyone: refused even for root, as rm asks before removing it.
  ::chmod((dir / "co2.dat").c_str(), 0444);
  EXPECT_EQ(refusal(dir / "co2.dat"), RefusedTarget::WRITE_PROTECTED);
  EXPECT_EQ(readText(dir / "co2.dat"), "new");
  replace(dir / "co2.dat", "newer", {.force = true});
  EXPECT_EQ(readText(dir / "co2.dat"), "newer");
  EXPECT_EQ(lstatOf(dir / "co2.dat").st_mode & 07777, 0444U);
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "other-name.dat"}));
}

// Sets the umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(ReplacingFile, KeepsTheModeOfAnExistingFileAndGivesANewOneWhatCpWould) {
  const ScopedUmask mask(027);
  const ScratchDir dir;
  replace(dir / "new.dat", "new");
  EXPECT_EQ(lstatOf(dir / "new.dat").st_mode & 07777, 0640U);

  // The umask does not narrow a mode the file already has. The temporary
  // file is its owner's alone, and writable, until the commit gives it the
  // final mode: a writer given its name may open it again, even to replace a
  // write-protected file.
  for (const mode_t mode : {0600U, 0604U, 0664U, 02755U, 0444U}) {
    SCOPED_TRACE(mode);
    writeText(dir / "old.dat", "old");
    ::chmod((dir / "old.dat").c_str(), mode);
    ReplacingFile file(dir / "old.dat", {true});
    EXPECT_EQ(lstatOf(file.temporaryPath()).st_mode & 07777, 0600U);
    const int reopened = ::open(file.temporaryPath().c_str(), O_RDWR);
    EXPECT_GE(reopened, 0) << std::strerror(errno);
    ::close(reopened);
    file.commit();
    EXPECT_EQ(lstatOf(dir / "old.dat").st_mode & 07777, mode);
  }

  // A umask that takes the owner's own bits leaves the temporary file writable all the same.
  const ScopedUmask all(0777);
  ReplacingFile file(dir / "masked.dat");
  EXPECT_EQ(lstatOf(file.temporaryPath()).st_mode & 07777, 0600U);
  file.commit();
  EXPECT_EQ(lstatOf(dir / "masked.dat").st_mode & 07777, 0U);
}

TEST(ReplacingFile, RootKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  ASSERT_EQ(::chown((dir / "co2.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir / "co2.dat").c_str(), 0640), 0);
  replace(dir / "co2.dat", "new");
  const struct stat info = lstatOf(dir / "co2.dat");
  EXPECT_EQ(info.st_uid, 65534U);
  EXPECT_EQ(info.st_gid, 65534U);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(ReplacingFile, TemporaryFileIsBesideTheTargetUnderANameNoOneCanGuess) {
  const ScratchDir dir;
  std::vector<std::string> names;
  for (int file = 0; file < 3; ++file) {
    const ReplacingFile replacing(dir / "co2.dat");
    EXPECT_EQ(replacing.temporaryPath().parent_path(), dir.path());
    names.push_back(replacing.temporaryPath().filename());
  }
  for (const std::string& name : names) {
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
  ReplacingFile file(dir / "out.nc");
  const std::filesystem::path temporary = file.temporaryPath();
  ASSERT_EQ(::unlink(temporary.c_str()), 0);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "netcdf", 6), 6);
  ::close(fd);
  file.commit();
  EXPECT_EQ(readText(dir / "out.nc"), "netcdf");
  EXPECT_EQ(lstatOf(dir / "out.nc").st_mode & 07777, 0644U);
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"out.nc"}));
}

TEST(ReplacingFile, PendingTemporaryFilesAreRemovedOnDemandAndCommittedOnesAreNot) {
  const ScratchDir dir;
  writeText(dir / "kept.dat", "old");
  ReplacingFile first(dir / "a.dat");
  ReplacingFile second(dir / "kept.dat");
  {
    ReplacingFile done(dir / "done.dat");
    done.commit();
  }
  EXPECT_EQ(directoryEntries(dir.path()).size(), 4U);
  co2dta::recfile::removePendingTemporaryFiles();
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"done.dat", "kept.dat"}));
  EXPECT_EQ(readText(dir / "kept.dat"), "old");
}

TEST(ReplacingFile, AFailedCommitLeavesTheTargetAndNoTemporaryFile) {
  const ScratchDir dir;
  writeText(dir / "co2.dat", "old");
  {
    ReplacingFile file(dir / "co2.dat");
    ASSERT_EQ(std::fwrite("new", 1, 3, file.stream()), 3U);
    // Another process took the temporary file away before the commit.
    std::filesystem::remove(file.temporaryPath());
    EXPECT_THROW(file.commit(), std::system_error);
  }
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat"}));
  EXPECT_EQ(readText(dir / "co2.dat"), "old");
}

}  // namespace
