// InputFile: what stands at a path is classified before anything is opened,
// a regular file alone is opened, and the open file has one owner.
#include "recfile/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "tests/support/co2_files.h"

namespace {

using co2dta::recfile::InputFile;
using testsupport::Standing;

// The descriptors the process holds open.
std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator itself holds a descriptor on /proc/self/fd while it runs, so the result is one
  // higher than what the caller has open. That extra is the same at each call, so the tests
  // compare two counts and never use one alone.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A null kind means that nothing could be looked at, so looked() must be false. The error is
// nonzero only where the status is CANNOT_OPEN; being the wrong kind of file is no system error.
struct StandingCase {
  const char* name;
  Standing standing;
  InputFile::Status status;
  int error;
  const char* kind;
};

TEST(InputFile, ClassifiesWhatStandsAtThePathAndOpensOnlyARegularFile) {
  const StandingCase cases[] = {
      {"file", Standing::FILE, InputFile::OPEN, 0, "a regular file"},
      {"nothing", Standing::NOTHING, InputFile::CANNOT_OPEN, ENOENT, nullptr},
      {"dangling", Standing::DANGLING_LINK, InputFile::CANNOT_OPEN, ENOENT, nullptr},
      {"directory", Standing::DIRECTORY, InputFile::NOT_REGULAR, 0, "a directory"},
      // A FIFO without a writer: opened, even non-blocking for reading, it would be held open.
      {"fifo", Standing::FIFO, InputFile::NOT_REGULAR, 0, "a FIFO (named pipe)"},
  };
  const testsupport::ScratchDir dir;
  for (const StandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    const std::vector<std::byte> bytes = testsupport::sampleFile(2);
    testsupport::makeStanding(path, c.standing, bytes);
    // Counted after the path is set up, so that a descriptor the setup might keep is part of the
    // baseline and only those of InputFile make a difference.
    const std::size_t before = openDescriptors();
    InputFile input(path);
    EXPECT_EQ(input.status(), c.status);
    EXPECT_EQ(input.error(), c.error);
    // A dangling link counts as nothing there: the link exists, but what it points to cannot be
    // looked at.
    EXPECT_EQ(input.looked(), c.kind != nullptr);
    if (c.kind != nullptr) {
      EXPECT_EQ(input.kindName(), c.kind);
    }
    const bool open = c.status == InputFile::OPEN;
    // Checked while input is still alive: one descriptor more for the regular file, none for the
    // others, even for a moment's classification that forgot to close.
    EXPECT_EQ(openDescriptors(), before + (open ? 1 : 0));
    EXPECT_EQ(input.descriptor() >= 0, open);
    EXPECT_EQ(input.streamSize(), open ? static_cast<std::int64_t>(bytes.size()) : -1);
  }
}

// On Linux, open() on a socket's path fails with ENXIO. NOT_REGULAR instead of CANNOT_OPEN
// therefore shows that the kind was settled before any attempt to open.
TEST(InputFile, ASocketIsClassifiedWithoutBeingOpened) {
  const testsupport::ScratchDir dir;
  testsupport::makeSocket(dir / "socket");
  const InputFile input(dir / "socket");
  EXPECT_EQ(input.status(), InputFile::NOT_REGULAR);
  EXPECT_EQ(input.descriptor(), -1);
  EXPECT_TRUE(S_ISSOCK(input.info().st_mode));
}

TEST(InputFile, TheOpenFileHasOneOwnerThatClosesIt) {
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "file", testsupport::sampleFile(1));
  const std::size_t before = openDescriptors();
  {
    InputFile first(dir / "file");
    // The stream is asked for before the move, so that the moves below have to carry a stream
    // along as well as a descriptor.
    ASSERT_NE(first.stream(), nullptr);
    InputFile second(std::move(first));
    // What a move leaves behind is the point here.
    EXPECT_EQ(first.descriptor(), -1);   // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(first.stream(), nullptr);  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    InputFile third(dir / "file");
    // One descriptor for the file now in second and one for third; the stream made from first adds
    // none of its own.
    EXPECT_EQ(openDescriptors(), before + 2);
    // The assignment has to close the file that third opened itself before taking over the other;
    // a leak would leave the count at before + 2.
    third = std::move(second);
    EXPECT_EQ(openDescriptors(), before + 1);
    // The stream made before the move reads the file from its start.
    EXPECT_EQ(std::fgetc(third.stream()), static_cast<int>(testsupport::sampleFile(1).front()));
  }
  // All three objects are gone, but only third still owned a file; the two moved from had nothing
  // to close.
  EXPECT_EQ(openDescriptors(), before);
}

TEST(InputFile, AFileThatDoesNotOpenSaysWhy) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root opens a file of mode 000";
  }
  const testsupport::ScratchDir dir;
  testsupport::writeFile(dir / "file", testsupport::sampleFile(1));
  std::filesystem::permissions(dir / "file", std::filesystem::perms::none);
  const InputFile input(dir / "file");
  EXPECT_EQ(input.status(), InputFile::CANNOT_OPEN);
  EXPECT_EQ(input.error(), EACCES);
  // Mode 000 forbids opening the file, not looking at it, which needs only search permission on
  // the directory. So the kind is known although the open failed.
  EXPECT_TRUE(input.looked());
  EXPECT_EQ(input.kindName(), "a regular file");
}

}  // namespace
