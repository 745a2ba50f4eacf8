// What co2dat makes and where: outputs that are never replaced, links,
// hard links and write-protected files, modes, -o -, the file-size limit, a
// full disk and signals, and the status of a command whose standard output
// fails or whose reader goes away; and the one message for a file a command
// cannot open. co2dat runs as a separate program, as another user through
// setpriv where permissions matter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/co2_files.h"
#include "tests/support/process.h"
#include "tests/tools/co2dat_run.h"

namespace {

using co2dattest::co2dat;
using co2dattest::inDirectory;
using testsupport::directoryEntries;
using testsupport::makeSocket;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::ProcessStreams;
using testsupport::sampleFile;
using testsupport::ScratchDir;

// Uses lstat rather than stat, so a symbolic link is described itself and not the file it leads
// to. A missing file throws, which fails the running test instead of letting it compare a zeroed
// struct.
struct stat lstatOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info;
}

// Counts newline characters, not pieces of text: "a\n" gives 1, "a" without its newline gives 0. A
// message expected to have one line must therefore also contain its line end.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

ProcessStreams inputFrom(const std::filesystem::path& file) {
  ProcessStreams streams;
  streams.inputFile = file;
  return streams;
}

// The path may name something other than a regular file: the tests below pass /dev/full and the
// secondary side of a pseudo-terminal as well.
ProcessStreams outputInto(const std::filesystem::path& file) {
  ProcessStreams streams;
  streams.outputFile = file;
  return streams;
}

ProcessStreams readerGone() {
  ProcessStreams streams;
  streams.outputReaderGone = true;
  return streams;
}

// Makes one word of a /bin/sh command line. Within single quotes the shell treats no character as
// special, so only the quote itself needs care: it closes the string, adds an escaped quote and
// opens the string again. For example, it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A directory holding co2.dat (the sample) and tables.txt (its dump).
class OutputDir {
 public:
  // The dump comes from co2dat itself, so a broken dump throws here, before the body of a test has
  // looked at any output.
  OutputDir() {
    testsupport::writeFile(dir_ / "co2.dat", sampleFile());
    const ProcessResult dump = co2dat({"dump", "co2.dat"}, inDirectory(dir_.path()));
    if (dump.exitStatus != 0) throw std::runtime_error("dump failed: " + dump.err);
    // The stream is a temporary that is closed at the end of this statement, so the text is
    // completely on disk before a command reads it.
    std::ofstream(dir_ / "tables.txt") << dump.out;
  }
  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  ScratchDir dir_;
};

// The commands that make a file, with their output named.
std::vector<std::vector<std::string>> makingCommands(const std::string& output) {
  // The inputs are bare names, so a command works only when run in a directory that has tables.txt
  // and co2.dat. The first word of each is the command name, which the tests put into the expected
  // messages. The order matters too: the file-size test picks export by its index, 2.
  return {{"write", "tables.txt", "-o", output},
          {"plot", "co2.dat", "--table", "TabC[1]", "-o", output},
          {"export", "co2.dat", "-o", output},
          {"convert", "co2.dat", "-o", output, "--to", "swapped"}};
}

struct SpecialTarget {
  const char* name;
  std::function<bool(const OutputDir&)> make;  // makes "target"; false when this system cannot
  // Compared with the start of the message after "co2dat COMMAND: ", so it may stop early, as the
  // entry for the link to a FIFO does.
  std::string says;                            // what the message says of it
};

TEST(Co2datOutput, WhatIsNotARegularFileIsNeverReplaced) {
  const SpecialTarget targets[] = {
      // The system's /dev/null, as a copy of its major and minor numbers in the scratch directory.
      {"device node",
       [](const OutputDir& dir) { return ::mknod((dir / "target").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "target is a character device, not a regular file; it is never replaced"},
      {"FIFO", [](const OutputDir& dir) { return ::mkfifo((dir / "target").c_str(), 0666) == 0; },
       "target is a FIFO (named pipe), not a regular file; it is never replaced"},
      {"socket",
       [](const OutputDir& dir) {
         makeSocket(dir / "target");
         return true;
       },
       "target is a socket, not a regular file"},
      {"directory", [](const OutputDir& dir) { return std::filesystem::create_directory(dir / "target"); },
       "target is a directory, not a regular file"},
      {"link to a FIFO",
       [](const OutputDir& dir) {
         // The link is made before the FIFO exists, which symlink allows. Its relative text is
         // resolved from the directory that holds the link, so it leads to the FIFO made next to
         // it.
         std::filesystem::create_symlink("fifo", dir / "target");
         return ::mkfifo((dir / "fifo").c_str(), 0666) == 0;
       },
       "target (a symbolic link to "},
      // What /dev/stdout is: a link to the descriptor, whatever it is (here a pipe).
      {"link to standard output",
       [](const OutputDir& dir) {
         // /proc/self is resolved by the process that follows the link, so this leads to co2dat's
         // own standard output and not to that of the test.
         std::filesystem::create_symlink("/proc/self/fd/1", dir / "target");
         return true;
       },
       "target leads to /proc/self/fd/1, an open descriptor of the process, not a file; it is never replaced"},
  };
  for (const SpecialTarget& target : targets) {
    for (const std::vector<std::string>& args : makingCommands("target")) {
      SCOPED_TRACE(std::string(target.name) + ", " + args[0]);
      // A new directory for each pair of target and command, so a target damaged by one command
      // cannot affect the result of the next.
      const OutputDir dir;
      // Making a device node needs a privilege that an ordinary user lacks. Such a target is
      // passed over with a printed note and the loop goes on, whereas GTEST_SKIP would leave the
      // test and drop the targets after it.
      if (!target.make(dir)) {
        std::printf("skipped the %s: %s\n", target.name, std::strerror(errno));
        continue;
      }
      // Taken after the target is made, so the comparison at the end shows a temporary file left
      // behind as well as a target that has gone.
      const std::vector<std::string> before = directoryEntries(dir.path());
      const struct stat node = lstatOf(dir / "target");
      // Not even with --force; and a bound on the run, should the FIFO be opened.
      std::vector<std::string> argv{"/usr/bin/timeout", "60", testsupport::builtProgram("co2dat").string()};
      // The command follows timeout in the argument list, which is why runProcess is called
      // directly. If the time runs out, timeout returns 124 and the check for status 2 fails, so a
      // hang is reported as a failure.
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back("--force");
      const ProcessResult result = testsupport::runProcess(argv, inDirectory(dir.path()));
      EXPECT_EQ(result.exitStatus, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(lineCount(result.err), 1U) << result.err;
      // Searching backwards from position 0 can match only at position 0, so a result of 0 means
      // that the message starts with this text. The same form is used for prefixes throughout
      // these tests.
      EXPECT_EQ(result.err.rfind("co2dat " + args[0] + ": " + target.says, 0), 0U) << result.err;
      EXPECT_NE(result.err.find("-o - writes to standard output"), std::string::npos) << result.err;
      const struct stat after = lstatOf(dir / "target");
      // A file put in place by a rename would have another inode number even if its type and mode
      // were alike. st_mode holds the type bits as well as the permissions, and st_rdev the device
      // numbers.
      EXPECT_EQ(after.st_ino, node.st_ino);
      EXPECT_EQ(after.st_mode, node.st_mode);
      EXPECT_EQ(after.st_rdev, node.st_rdev);
      EXPECT_EQ(directoryEntries(dir.path()), before);
    }
  }
}

TEST(Co2datOutput, DashIsStandardOutput) {
  const OutputDir dir;
  const ProcessResult written = co2dat({"write", "tables.txt", "-o", "-"}, inDirectory(dir.path()));
  ASSERT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(written.err, "");
  const std::vector<std::byte> sample = sampleFile();
  // The length is passed along with the pointer because the data is binary: a string built from
  // the pointer alone would end at the first zero byte.
  EXPECT_EQ(written.out, std::string(reinterpret_cast<const char*>(sample.data()), sample.size()));

  const ProcessResult plotted = co2dat({"plot", "co2.dat", "--table", "TabA1", "-o", "-"}, inDirectory(dir.path()));
  ASSERT_EQ(plotted.exitStatus, 0) << plotted.err;
  EXPECT_EQ(plotted.out.rfind("<?xml", 0), 0U);
  EXPECT_NE(plotted.out.find("</svg>"), std::string::npos);
  // The exact listing shows that no file named "-" was made and that nothing else was left behind.
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "tables.txt"}));

  // The NetCDF file and the converted copy are made in a scratch file or in
  // memory first, then come out whole, the same bytes as -o FILE makes them.
  const ScratchDir scratch;
  ProcessOptions inScratch = inDirectory(dir.path());
  // Sends temporary files to a directory that holds nothing else, so that finding it empty at the
  // end shows they were removed.
  inScratch.environment["TMPDIR"] = scratch.path().string();
  // Standard output goes into a file in the work directory here, so that the next command can read
  // the exported bytes by name.
  testsupport::writeFile(dir / "out.nc", {});
  const ProcessResult exported = co2dat({"export", "co2.dat", "-o", "-"}, inScratch, outputInto(dir / "out.nc"));
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  // The NetCDF bytes are checked by a round trip: write reads them back and must give the same
  // output as it gave for the text dump.
  const ProcessResult back = co2dat({"write", "out.nc", "-o", "-"}, inDirectory(dir.path()));
  EXPECT_EQ(back.out, written.out) << back.err;

  // The copy made with -o FILE is the reference against which the copy sent to standard output is
  // compared.
  ASSERT_EQ(co2dat({"convert", "co2.dat", "-o", "swapped.dat", "--to", "swapped"}, inDirectory(dir.path())).exitStatus,
            0);
  const ProcessResult converted = co2dat({"convert", "co2.dat", "-o", "-", "--to", "swapped"}, inScratch);
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  const std::vector<std::byte> swapped = testsupport::readFile(dir / "swapped.dat");
  EXPECT_EQ(converted.out, std::string(reinterpret_cast<const char*>(swapped.data()), swapped.size()));
  // What was done goes to standard error, beside the file, not into it.
  EXPECT_EQ(converted.err,
            "converted co2.dat (native) to standard output (swapped): 26 records, 9900 values, each byte-swapped; "
            "read back alike\n");
  EXPECT_TRUE(directoryEntries(scratch.path()).empty());
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "out.nc", "swapped.dat", "tables.txt"}));
}

// Runs co2dat with a terminal for standard output: the secondary side of a
// new pseudo-terminal, whose primary side is read until co2dat ends.
ProcessResult co2datOnATerminal(const std::vector<std::string>& args, const std::filesystem::path& directory,
                                std::string& shown) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test. O_CLOEXEC
  // keeps the primary side out of programs the test starts. The secondary side cannot be opened
  // until grantpt and unlockpt have succeeded.
  const int primary = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (primary < 0 || ::grantpt(primary) != 0 || ::unlockpt(primary) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string secondary = ::ptsname(primary);
  // The terminal has to be read while co2dat runs. It buffers little, so a program writing some
  // 39,000 bytes with nobody reading would block, and the call that waits for that program would
  // not return.
  std::thread reader([&] {
    char chunk[4096];
    // Stops at end of file and on an error alike, since read then returns 0 or -1.
    for (ssize_t got; (got = ::read(primary, chunk, sizeof chunk)) > 0;)
      shown.append(chunk, static_cast<std::size_t>(got));
  });
  ProcessResult result;
  try {
    result = co2dat(args, inDirectory(directory), outputInto(secondary));
  } catch (...) {
    ::close(primary);
    // Destroying a std::thread that has not been joined ends the whole program, so the thread is
    // joined before the exception travels on.
    reader.join();
    throw;
  }
  // The reader ends once no one holds the secondary side open (EIO).
  reader.join();
  ::close(primary);
  // The reader thread appends to shown until it is joined, so the caller may look at that string
  // only after this function has returned.
  return result;
}

TEST(Co2datOutput, BytesAreNotWrittenToATerminalUnlessForced) {
  const OutputDir dir;
  // Without pseudo-terminals the test is skipped here, rather than failing on the exception that
  // co2datOnATerminal would throw.
  if (::posix_openpt(O_RDWR | O_NOCTTY) < 0) GTEST_SKIP() << "no pseudo-terminals here";
  const std::string refusal =
      ": standard output is a terminal; binary output is not written to one (redirect it to a file or a pipe, or "
      "give --force)\n";
  for (const std::vector<std::string>& command : makingCommands("-")) {
    SCOPED_TRACE(command[0]);
    std::string shown;
    const ProcessResult result = co2datOnATerminal(command, dir.path(), shown);
    // The plot is SVG text, so it is expected to succeed without --force, and the refusal and the
    // forced run below do not apply to it.
    if (command[0] == "plot") {
      // Text is for a person too.
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_NE(shown.find("</svg>"), std::string::npos);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "co2dat " + command[0] + refusal);
    // Refusing must come before the first byte: a terminal that had received part of the binary
    // output would show it here.
    EXPECT_EQ(shown, "");
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    std::string forcedShown;
    EXPECT_EQ(co2datOnATerminal(forced, dir.path(), forcedShown).exitStatus, 0);
    // By default a terminal turns each newline into carriage return and newline, so what arrives
    // need not equal what was written. The size is therefore checked as a lower bound and the
    // bytes are not compared.
    EXPECT_GT(forcedShown.size(), 39000U);
  }
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "tables.txt"}));
}

TEST(Co2datOutput, ALinkIsFollowedAndTheFileItLeadsToReplacedWhereItIs) {
  const OutputDir dir;
  std::filesystem::create_directories(dir / "shared");
  std::filesystem::create_directories(dir / "run");
  // Starts with content other than the plain sample, so that finding the plain sample there later
  // proves the file was replaced.
  testsupport::writeFile(dir / "shared" / "co2.dat", testsupport::sampleFile(25));
  ::chmod((dir / "shared" / "co2.dat").c_str(), 0640);
  // The relative text is resolved from run, the directory holding the link, and so leads to
  // shared/co2.dat.
  std::filesystem::create_symlink("../shared/co2.dat", dir / "run" / "co2.dat");
  const ProcessResult result = co2dat({"write", "../tables.txt", "-o", "co2.dat"}, inDirectory(dir / "run"));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testsupport::readFile(dir / "shared" / "co2.dat"), sampleFile());
  // A rename onto the name given with -o would have replaced the link by a regular file and left
  // shared/co2.dat as it was. The link must still be there, with the same text.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "run" / "co2.dat"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "run" / "co2.dat"), "../shared/co2.dat");
  // The mask 07777 drops the file type bits and keeps the permissions together with the
  // set-user-ID, set-group-ID and sticky bits.
  EXPECT_EQ(lstatOf(dir / "shared" / "co2.dat").st_mode & 07777, 0640U);
  EXPECT_EQ(directoryEntries(dir / "run"), (std::vector<std::string>{"co2.dat"}));
  // Both directories are listed, because a temporary file could have been left beside the link or
  // beside the file it leads to.
  EXPECT_EQ(directoryEntries(dir / "shared"), (std::vector<std::string>{"co2.dat"}));

  std::filesystem::create_symlink("../shared/none.dat", dir / "run" / "dangling.dat");
  const ProcessResult dangling = co2dat({"write", "../tables.txt", "-o", "dangling.dat"}, inDirectory(dir / "run"));
  EXPECT_EQ(dangling.exitStatus, 2);
  EXPECT_EQ(dangling.err,
            "co2dat write: dangling.dat is a symbolic link to ../shared/none.dat, which does not exist; nothing is "
            "written through it\n");
  // Opening a dangling link with O_CREAT would normally create the file it names. The unchanged
  // listing shows that none.dat was not made in this way.
  EXPECT_EQ(directoryEntries(dir / "shared"), (std::vector<std::string>{"co2.dat"}));
}

TEST(Co2datOutput, AHardLinkedOrWriteProtectedFileIsReplacedOnlyWithForce) {
  for (const std::vector<std::string>& command : makingCommands("out")) {
    SCOPED_TRACE(command[0]);
    const OutputDir dir;
    testsupport::writeFile(dir / "out", sampleFile(3));
    // The file now has a link count of 2, which the message reports as 1 other name, not counting
    // the one given.
    std::filesystem::create_hard_link(dir / "out", dir / "other");
    const ProcessResult linked = co2dat(command, inDirectory(dir.path()));
    EXPECT_EQ(linked.exitStatus, 2);
    EXPECT_EQ(linked.err, "co2dat " + command[0] +
                              ": out has 1 other name (a hard link), which would keep the old content; --force "
                              "replaces it all the same\n");
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    ASSERT_EQ(co2dat(forced, inDirectory(dir.path())).exitStatus, 0);
    // The four commands make different content, so the check is only that the old content is gone.
    EXPECT_NE(testsupport::readFile(dir / "out"), sampleFile(3));
    // The other name must still show the old bytes. Writing into the existing file would have
    // changed both names, so this shows that out became a new file.
    EXPECT_EQ(testsupport::readFile(dir / "other"), sampleFile(3));

    ::chmod((dir / "out").c_str(), 0444);
    // The forced run left out as a new file with a single name, so the refusal expected now can
    // come from its mode alone. It is expected when the tests run as root too, although root could
    // write to a file of mode 0444.
    const ProcessResult protectedFile = co2dat(command, inDirectory(dir.path()));
    EXPECT_EQ(protectedFile.exitStatus, 2);
    EXPECT_EQ(protectedFile.err,
              "co2dat " + command[0] + ": out is write-protected; --force replaces it all the same\n");
    ASSERT_EQ(co2dat(forced, inDirectory(dir.path())).exitStatus, 0);
    // --force gets past the write protection for this replacement but does not remove it: the new
    // file is again 0444.
    EXPECT_EQ(lstatOf(dir / "out").st_mode & 07777, 0444U);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "other", "out", "tables.txt"}));
  }
}

TEST(Co2datOutput, ANewFileGetsTheUmasksModeAnExistingOneKeepsItsOwn) {
  const OutputDir dir;
  // A new file gets 0666 without the bits of the mask. Mask 027 leaves 0640, mask 0 leaves 0666,
  // 077 leaves 0600, and 0222 leaves 0444, a file that is write-protected from the start. The
  // masks are strings because they go into a shell command.
  for (const auto& [mask, mode] :
       {std::pair{"027", 0640U}, std::pair{"0", 0666U}, std::pair{"077", 0600U}, std::pair{"0222", 0444U}}) {
    for (const std::vector<std::string>& command : makingCommands("new.dat")) {
      SCOPED_TRACE(std::string(mask) + ", " + command[0]);
      // Needed for more than newness: under mask 0222 the previous command left a file of mode
      // 0444, which the next command would refuse to replace without --force. Removing a name that
      // does not exist is not an error, so the first pass works too.
      std::filesystem::remove(dir / "new.dat");
      // The mask is set in a shell of its own, which exec then turns into co2dat. The umask
      // belongs to a process, so that of the test program stays as it is.
      std::string line =
          std::string("umask ") + mask + "; exec " + shellQuoted(testsupport::builtProgram("co2dat").string());
      for (const std::string& arg : command) line += " " + shellQuoted(arg);
      const ProcessResult result = testsupport::runProcess({"/bin/sh", "-c", line}, inDirectory(dir.path()));
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(lstatOf(dir / "new.dat").st_mode & 07777, mode);
    }
  }
  ::chmod((dir / "new.dat").c_str(), 0604);
  ASSERT_EQ(co2dat({"write", "tables.txt", "-o", "new.dat"}, inDirectory(dir.path())).exitStatus, 0);
  // With the common umask 022 a new file would get 0644, so finding 0604 shows that the mode of
  // the old file was carried over.
  EXPECT_EQ(lstatOf(dir / "new.dat").st_mode & 07777, 0604U);
}

TEST(Co2datOutput, StandardInputThatIsTheTargetIsRefused) {
  const OutputDir dir;
  // The target is tried under its own name and through a link, since comparing names would catch
  // neither: co2dat is given "-" for its input and has to recognise the file behind the
  // descriptor.
  std::filesystem::create_symlink("tables.txt", dir / "link.txt");
  const std::vector<std::byte> before = testsupport::readFile(dir / "tables.txt");
  for (const char* output : {"tables.txt", "link.txt"}) {
    SCOPED_TRACE(output);
    const ProcessResult result =
        co2dat({"write", "-", "-o", output}, inDirectory(dir.path()), inputFrom(dir / "tables.txt"));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "co2dat write: " + std::string(output) +
                              " is the text being read (on standard input); refusing to overwrite it\n");
  }
  // Opening the target for truncation would have emptied the text before it was read, so the
  // refusal must come before anything is written.
  EXPECT_EQ(testsupport::readFile(dir / "tables.txt"), before);
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "link.txt", "tables.txt"}));
}

TEST(Co2datOutput, TheFileSizeLimitEndsWithEfbigAndLeavesNothingBehind) {
  // Limits in 512-byte blocks; the NetCDF file (some 52 KB) is also cut where
  // the library would have written its definitions and where its data.
  std::vector<std::pair<std::vector<std::string>, std::string>> runs;
  // Each command is run with 4 blocks, which is 2048 bytes, less than the output of any of them.
  for (const std::vector<std::string>& command : makingCommands("out")) runs.emplace_back(command, "4");
  // Index 2 is export. 40 blocks are 20,480 bytes and 100 blocks are 51,200 bytes, the latter just
  // short of the whole file.
  for (const char* blocks : {"40", "100"}) runs.emplace_back(makingCommands("out")[2], blocks);
  for (const auto& [command, blocks] : runs) {
    SCOPED_TRACE(command[0] + ", ulimit -f " + blocks);
    const OutputDir dir;
    testsupport::writeFile(dir / "out", sampleFile(1));
    // The limit is set in a shell that exec replaces by co2dat, so it binds that process and not
    // the test program, which writes files of its own.
    std::string line = "ulimit -f " + blocks + "; exec " + shellQuoted(testsupport::builtProgram("co2dat").string());
    for (const std::string& arg : command) line += " " + shellQuoted(arg);
    const ProcessResult result = testsupport::runProcess({"/bin/sh", "-c", line}, inDirectory(dir.path()));
    // Going over the limit raises SIGXFSZ, which ends a process by default. The write fails with
    // EFBIG only if the signal is ignored, blocked or caught, so a signal of 0 shows that co2dat
    // has seen to this.
    EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "co2dat " + command[0] +
                              ": cannot write out: File too large (EFBIG: the file-size limit, ulimit -f, "
                              "is reached)\n");
    // The old file must be complete, not shortened: the failed output may have gone to another
    // file, but not into this one.
    EXPECT_EQ(testsupport::readFile(dir / "out"), sampleFile(1));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "out", "tables.txt"}));
  }
}

TEST(Co2datOutput, AFullFileSystemEndsWithEnospcAndLeavesNothingBehind) {
  const OutputDir dir;
  std::filesystem::create_directory(dir / "small");
  // A file system of 16 KiB of its own, mounted where only this process sees it.
  const std::string mount = "mount -t tmpfs -o size=16k tmpfs small";
  // unshare -m gives the shell its own mount namespace, so the mount disappears with it. This
  // needs privileges that many machines and containers do not grant, and the trial run turns that
  // into a skip rather than four failures.
  const ProcessResult probe =
      testsupport::runProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c", mount}, inDirectory(dir.path()));
  if (probe.exitStatus != 0) GTEST_SKIP() << "cannot mount a small file system here: " << probe.err;
  for (const std::vector<std::string>& command : makingCommands("small/new.dat")) {
    SCOPED_TRACE(command[0]);
    // Each run has to mount the file system again, since the one of the run before ended with its
    // namespace. The && keeps co2dat from writing to the ordinary directory if the mount fails.
    std::string line = mount + " && " + shellQuoted(testsupport::builtProgram("co2dat").string());
    for (const std::string& arg : command) line += " " + shellQuoted(arg);
    // The listing must be taken inside the namespace, because outside it small is an empty
    // directory. The status is saved first, as ls would overwrite $?. With -A names starting with
    // a dot are listed too, so a leftover temporary file would appear in result.out.
    const ProcessResult result = testsupport::runProcess(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c", line + "; status=$?; ls -A small; exit $status"},
        inDirectory(dir.path()));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "") << "left in the file system: " << result.out;
    EXPECT_EQ(result.err, "co2dat " + command[0] +
                              ": cannot write small/new.dat: No space left on device (ENOSPC: the file system is "
                              "full)\n");
  }
}

// Starts co2dat in the directory with its standard input a pipe left open, so that it waits.
pid_t startWaiting(const std::vector<std::string>& args, const std::filesystem::path& directory, int& input) {
  int in[2];
  // Close-on-exec matters for the writing end: if co2dat inherited it, its standard input would
  // not reach end of file even after the test closed its own end. The copy that dup2 makes on
  // descriptor 0 does not carry the flag, so it stays open.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv{testsupport::builtProgram("co2dat").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // These pointers lead into the strings of argv, so argv must not change from here on. The list
  // is built before the fork, which leaves the child with nothing but plain system calls to make.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    // The child leaves with _exit, so that it does not flush buffers or run exit handlers that it
    // shares with the test program.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(126);
  }
  ::close(in[0]);
  // The writing end passes to the caller, who has to close it and also wait for the returned
  // process.
  input = in[1];
  return pid;
}

// True while the directory has a name such as .out.dat.XXXX, which is how the temporary file for
// the target out.dat begins. It is of use only to tests whose output is called out.dat.
bool holdsTemporaryFile(const std::filesystem::path& directory) {
  const std::vector<std::string> names = directoryEntries(directory);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.rfind(".out.dat.", 0) == 0; });
}

TEST(Co2datOutput, ASignalWhileWritingRemovesTheTemporaryFileAndEndsTheProcessByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const OutputDir dir;
    testsupport::writeFile(dir / "out.dat", sampleFile(2));
    int input = -1;
    const pid_t pid = startWaiting({"write", "-", "-o", "out.dat"}, dir.path(), input);
    // The temporary file is made before the text is read; a bound, not a measure.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls, because a signal sent before the temporary file exists would test nothing.
    while (!holdsTemporaryFile(dir.path()) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(holdsTemporaryFile(dir.path())) << "no temporary file while co2dat waits for its text";
    // Part of the text is on its way when the signal comes.
    const std::string start = "TabA1(1) 0x461c4400 10001\n";
    // One line of the text, with the pipe left open after it, so co2dat has begun to receive its
    // input but has not seen the end of it.
    EXPECT_EQ(::write(input, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input);
    // WIFSIGNALED holds only for a process that the signal really ended. One that caught it,
    // cleaned up and then called exit with a status such as 130 would fail here. As the pipe is
    // closed after waitpid, end of input cannot have been what ended the run.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "out.dat", "tables.txt"}));
    EXPECT_EQ(testsupport::readFile(dir / "out.dat"), sampleFile(2));
  }
}

// Two SIGINTs sent back to back, as timeout -s INT sends them (the process,
// then its group) and a hurried Ctrl-C does. The second may come while the
// kernel is handing the first to its handler, which is the moment a handler
// installed to end after one signal is already gone: the runs that catch that
// moment left the temporary file behind in about a third of them.
TEST(Co2datOutput, ASecondSignalDuringTheCleanUpNeitherCutsItShortNorChangesHowTheProcessEnds) {
  // All runs share this directory, so a temporary file that one run leaves behind would still be
  // seen by the next.
  const ScratchDir dir;
  {
    // Big enough that convert is still at work once its temporary file is seen.
    std::ofstream big(dir / "big.dat", std::ios::binary);
    const std::vector<std::byte> sample = sampleFile();
    // A thousand copies of the sample one after another. The braces around this part close the
    // stream, and so complete the file, before convert is started.
    for (int copy = 0; copy < 1000; ++copy) {
      big.write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
    }
  }
  std::vector<std::string> argv{testsupport::builtProgram("co2dat").string(),
                                "convert",
                                "big.dat",
                                "--to",
                                "swapped",
                                "-o",
                                "out.dat",
                                "--force"};
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Counts the runs in which the temporary file was seen just before the signals went out. Only
  // these can show anything.
  int caught = 0;
  // Bounds, not measures: enough runs to have shown the fault every time it was there.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int run = 0; run < 40 && std::chrono::steady_clock::now() < giveUp; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A test run in the background may have SIGINT ignored, which co2dat would keep.
      (void)::signal(SIGINT, SIG_DFL);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::execv(pointers[0], pointers.data());
      ::_exit(126);
    }
    const auto runGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends in one of three ways: the temporary file is there, the time for this run is up, or the
    // child has ended. With WNOHANG, waitpid returns 0 as long as the child is still running.
    while (!holdsTemporaryFile(dir.path()) && std::chrono::steady_clock::now() < runGiveUp &&
           ::waitpid(pid, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Has to be noted before the signals are sent, since afterwards the absence of the file is the
    // expected result and no longer tells whether convert was at work.
    const bool writing = holdsTemporaryFile(dir.path());
    ::kill(pid, SIGINT);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!writing) continue;  // ended before the signals came: nothing to show
    ++caught;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    const std::vector<std::string> left = directoryEntries(dir.path());
    EXPECT_FALSE(holdsTemporaryFile(dir.path())) << testing::PrintToString(left);
    // A file left behind would make the wait in each later run end at once, before convert had
    // made its own, so further runs would say nothing.
    if (holdsTemporaryFile(dir.path())) break;
  }
  // Guards against a pass that tested nothing: at least 10 of the up to 40 runs must have been
  // caught at work. After a failure the loop may have stopped early, so the count would mean
  // little.
  if (!HasFailure()) {
    EXPECT_GE(caught, 10) << "convert ended before the signals in most runs; the file is too small for this machine";
  }
}

TEST(Co2datOutput, TheTemporaryFileIsExclusiveGivenItsModeAndSyncedBeforeTheRenameAndTheDirectoryAfter) {
  const OutputDir dir;
  const std::filesystem::path log = dir / "strace.log";
  const std::filesystem::path target = dir / "out.dat";
  // An existing file of mode 0644: the temporary file is made its owner's
  // alone and writable, and given that mode before it is synced and renamed.
  testsupport::writeFile(target, sampleFile(1));
  ::chmod(target.c_str(), 0644);
  // LeakSanitizer cannot run under a tracer; a sanitized build traces without it.
  ProcessOptions tracedOptions = inDirectory(dir.path());
  tracedOptions.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  // The log records just the calls whose order matters here, with every form of rename listed
  // since any of them may be used. The target is given by its full path so that the names in the
  // log can be matched against the same string.
  const ProcessResult traced = testsupport::runProcess(
      {"/usr/bin/strace", "-qq", "-o", log.string(), "-e", "trace=openat,fchmod,fsync,rename,renameat,renameat2",
       testsupport::builtProgram("co2dat").string(), "write", "tables.txt", "-o", target.string()},
      tracedOptions);
  if (traced.exitStatus != 0 || testsupport::readFile(target) != sampleFile()) {
    GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  }
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  // Each call as strace writes it: openat(AT_FDCWD, "PATH", FLAGS, MODE) = FD.
  const auto result = [](const std::string& call) { return call.substr(call.rfind(" = ") + 3); };
  const std::string temporaryPrefix = "openat(AT_FDCWD, \"" + (dir / ".out.dat.").string();
  // The number of expected calls found so far, in order. A branch below is tried only while step
  // has its value, so unrelated calls in between do no harm, but a call that comes too early is
  // not counted and the final number stays below 6.
  std::size_t step = 0;
  std::string temporaryName;
  std::string fd;
  std::string directoryFd;
  for (const std::string& call : calls) {
    if (step == 0 && call.rfind(temporaryPrefix, 0) == 0) {
      // The search starts behind the fixed part of the name, so it finds the quote that closes the
      // path. What lies between is the random part, expected to be 12 letters or digits.
      const std::size_t nameEnd = call.find('"', temporaryPrefix.size());
      const std::string random = call.substr(temporaryPrefix.size(), nameEnd - temporaryPrefix.size());
      EXPECT_EQ(random.size(), 12U) << call;
      EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(c) != 0; })) << call;
      // O_EXCL makes the call fail if the name already exists, and O_NOFOLLOW refuses a link in
      // its place. Mode 0600 keeps other users out until the final mode is set.
      EXPECT_NE(call.find("\", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600) = "), std::string::npos) << call;
      // Cuts the full path out of the call, without the opening words and the quotes, so that the
      // rename can be matched against exactly this file.
      temporaryName =
          call.substr(std::string("openat(AT_FDCWD, \"").size(), nameEnd - std::string("openat(AT_FDCWD, \"").size());
      fd = result(call);
      step = 1;
    } else if (step == 1 && call.rfind("fchmod(" + fd + ", 0644)", 0) == 0 && result(call) == "0") {
      // The mode is set through the descriptor, so it reaches the file that was opened whatever
      // happens to its name. Coming before the fsync, it is covered by that sync.
      step = 2;
    } else if (step == 2 && call.rfind("fsync(" + fd + ")", 0) == 0 && result(call) == "0") {
      // Were the rename to come first, a crash could leave out.dat naming a file whose data had
      // not reached the disk, with the old content gone.
      step = 3;
    } else if (step == 3 && call.rfind("rename", 0) == 0 && call.find('"' + temporaryName + '"') != std::string::npos &&
               call.find('"' + target.string() + '"') != std::string::npos) {
      // Both quoted paths must appear in the same call, which ties the rename to the temporary
      // file followed above and to the target.
      step = 4;
    } else if (step == 4 && call.rfind("openat(", 0) == 0 && call.find("O_DIRECTORY") != std::string::npos) {
      directoryFd = result(call);
      step = 5;
    } else if (step == 5 && call.rfind("fsync(" + directoryFd + ")", 0) == 0 && result(call) == "0") {
      // The rename is a change to the directory, so it is certain to survive a crash only once the
      // directory has been synced as well.
      step = 6;
    }
  }
  std::string trace;
  for (const std::string& call : calls) trace += call + "\n";
  // A smaller number tells where the order broke: 3, for example, means that the file was synced
  // but the matching rename was not found after it.
  EXPECT_EQ(step, 6U) << "the calls made:\n" << trace;
}

// Commands whose standard output fails, each with the status it would have had.
TEST(Co2datOutput, AnErrorWritingStandardOutputIsStatusTwoWithOneLine) {
  const OutputDir dir;
  std::vector<std::byte> cut = sampleFile();
  // A sample cut short at 39,000 bytes, for which check normally ends with status 1. In this test
  // the failed output must turn that into 2.
  cut.resize(39000);
  testsupport::writeFile(dir / "cut.dat", cut);
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"--version"},
      {"dump", "--help"},
      {"dump", "co2.dat"},
      {"records", "co2.dat"},
      {"check", "co2.dat"},
      {"check", "cut.dat"},
      {"check", "--json", "cut.dat"},
      {"write", "tables.txt", "-o", "-"},
      {"plot", "co2.dat", "--table", "TabA1", "-o", "-"},
      {"export", "co2.dat", "-o", "-"},
      {"convert", "co2.dat", "-o", "-", "--to", "swapped"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Every write to /dev/full fails with ENOSPC, so this is a full disk without the need to fill
    // one. Even output as short as that of --version must have its failure noticed.
    const ProcessResult full = co2dat(args, inDirectory(dir.path()), outputInto("/dev/full"));
    EXPECT_EQ(full.exitStatus, 2);
    EXPECT_EQ(full.err,
              "co2dat: cannot write standard output: No space left on device (ENOSPC: the file system "
              "is full)\n");

    std::string line = "exec " + shellQuoted(testsupport::builtProgram("co2dat").string());
    for (const std::string& arg : args) line += " " + shellQuoted(arg);
    // The >&- closes descriptor 1 before co2dat starts, so a write to it fails with EBADF, which
    // is the "Bad file descriptor" expected below.
    const ProcessResult closed = testsupport::runProcess({"/bin/sh", "-c", line + " >&-"}, inDirectory(dir.path()));
    EXPECT_EQ(closed.exitStatus, 2);
    EXPECT_EQ(closed.err, "co2dat: cannot write standard output: Bad file descriptor\n");
  }
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"co2.dat", "cut.dat", "tables.txt"}));
}

// With standard output closed, a temporary file must not take its number: a
// copy to standard output would go into the file being copied, without end.
TEST(Co2datOutput, ATemporaryFileNeverTakesTheNumberOfAClosedStandardStream) {
  // The kernel gives a newly opened file the lowest free number. With descriptor 1 closed, that
  // would be 1 for the next file opened, and whatever is meant for standard output would land in
  // it.
  const OutputDir dir;
  // More than standard output's buffer holds, so that the copy writes while it reads.
  std::vector<std::byte> large;
  for (int copy = 0; copy < 4; ++copy) {
    const std::vector<std::byte> sample = sampleFile();
    large.insert(large.end(), sample.begin(), sample.end());
  }
  testsupport::writeFile(dir / "large.dat", large);
  const ScratchDir scratch;
  for (const char* output : {"-", "out.dat"}) {
    SCOPED_TRACE(output);
    // TMPDIR is set for this command alone, so that its directory can be checked for leftovers.
    // The limit of 60 seconds turns a copy that does not end into status 124.
    const std::string line = "TMPDIR=" + shellQuoted(scratch.path().string()) + " exec /usr/bin/timeout 60 " +
                             shellQuoted(testsupport::builtProgram("co2dat").string()) +
                             " convert large.dat --from native --to swapped -o " + output + " >&-";
    const ProcessResult closed = testsupport::runProcess({"/bin/sh", "-c", line}, inDirectory(dir.path()));
    EXPECT_EQ(closed.exitStatus, 2) << "124 is a copy that did not end";
    EXPECT_EQ(closed.err, "co2dat: cannot write standard output: Bad file descriptor\n");
    EXPECT_TRUE(directoryEntries(scratch.path()).empty());
  }
  // The file itself is whole: only the line that says so could not be written.
  ASSERT_EQ(co2dat({"convert", "out.dat", "--from", "swapped", "-o", "back.dat"}, inDirectory(dir.path())).exitStatus,
            0);
  // Swapping the bytes a second time restores them, so equality with the input shows that out.dat
  // was complete although its run ended with status 2.
  EXPECT_EQ(testsupport::readFile(dir / "back.dat"), large);
}

TEST(Co2datOutput, AReaderThatGoesAwayNeverChangesTheVerdict) {
  const OutputDir dir;
  std::vector<std::byte> cut = sampleFile();
  cut.resize(39000);
  testsupport::writeFile(dir / "cut.dat", cut);
  // The status each command gives when its output is read to the end. For the cut file check finds
  // a fault and gives 1, while records still gives 0, so both results are tried.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"check", "co2.dat"}, 0},           {{"check", "cut.dat"}, 1}, {{"check", "--json", "cut.dat"}, 1},
      {{"check", "--json", "co2.dat"}, 0}, {{"dump", "co2.dat"}, 0},  {{"records", "cut.dat"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A write to a pipe without a reader raises SIGPIPE or fails with EPIPE. Neither may show: the
    // status must be the usual one and standard error must stay empty.
    const ProcessResult result = co2dat(c.args, inDirectory(dir.path()), readerGone());
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, "");
  }
}

// co2dat run as a user whom file permissions bind: as root through setpriv as
// user 65534, with the directory given to that user; otherwise as the current user.
class Co2datAsAUser : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ordinary user is already bound by file permissions. prefix_ then stays empty, and run and
    // co2datAsUser start the built program directly.
    if (::geteuid() != 0) return;
    if (!std::filesystem::exists(SETPRIV)) GTEST_SKIP() << SETPRIV << " (util-linux) is missing";
    // The build tree may lie where that user cannot go; a copy of the program,
    // with its NetCDF helper where it looks for it, can be reached.
    for (const std::filesystem::path& path : {dir_.path(), programDir_.path()}) ::chmod(path.c_str(), 0755);
    ASSERT_EQ(::chown(dir_.path().c_str(), USER, USER), 0);
    // The helper's path is joined to bin, the directory of the program copy. lexically_normal
    // removes any ".." from the text without looking at the disk, so the path can be used before
    // bin exists.
    const std::filesystem::path helper = (programDir_ / "bin" / CO2DAT_NETCDF_HELPER).lexically_normal();
    std::filesystem::create_directories(helper.parent_path());
    // Made separately, because the helper's directory need not be bin or lie below it.
    std::filesystem::create_directories(programDir_ / "bin");
    std::filesystem::copy_file(CO2DAT_NETCDF_HELPER_BUILT, helper);
    std::filesystem::copy_file(testsupport::builtProgram("co2dat"), programDir_ / "bin" / "co2dat");
    // The supplementary groups are cleared as well, since a group kept from root could still grant
    // access that the tests expect to be denied.
    prefix_ = {SETPRIV, "--reuid=" + std::to_string(USER), "--regid=" + std::to_string(USER), "--clear-groups"};
    // Goes through run, so it tries the very prefix that the tests will use. Some containers do
    // not let even root change its user.
    const ProcessResult probe = run({"/bin/sh", "-c", "test \"$(id -u)\" = " + std::to_string(USER)});
    if (probe.exitStatus != 0) GTEST_SKIP() << "setpriv could not drop to user " << USER << ": " << probe.err;
  }

  // argv is taken by value because the prefix is put in front of it. With an empty prefix_ the
  // insertion changes nothing, so the same call serves both root and an ordinary user.
  [[nodiscard]] ProcessResult run(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), prefix_.begin(), prefix_.end());
    return testsupport::runProcess(argv, inDirectory(dir_.path()));
  }

  [[nodiscard]] ProcessResult co2datAsUser(const std::vector<std::string>& args) const {
    // Root uses the copy that SetUp placed in programDir_, since the other user may be unable to
    // reach the build tree.
    std::vector<std::string> argv{::geteuid() == 0 ? (programDir_ / "bin" / "co2dat").string()
                                                   : testsupport::builtProgram("co2dat").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }

  // Makes the file as the sample or the text, owned by the user (as root) and with the mode.
  void makeFile(const std::string& name, const std::vector<std::byte>& bytes, mode_t mode, bool ownedByUser = true) {
    testsupport::writeFile(dir_ / name, bytes);
    if (::geteuid() == 0 && ownedByUser) {
      // ASSERT_EQ returns from makeFile alone. The calling test goes on after a failure here,
      // though it is marked as failed.
      ASSERT_EQ(::chown((dir_ / name).c_str(), USER, USER), 0);
    }
    // The mode is set last and explicitly, so the umask has no part in it and a mode without write
    // permission does not hinder the writing above.
    ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
  }

  static constexpr const char* SETPRIV = "/usr/bin/setpriv";
  static constexpr uid_t USER = 65534;
  ScratchDir dir_;
  // Mode 0755 without a change of owner: the other user can run the program from here but not
  // alter it.
  ScratchDir programDir_;
  std::vector<std::string> prefix_;
};

TEST_F(Co2datAsAUser, AFileTheUserMayNotWriteIsReplacedOnlyWithForce) {
  const OutputDir sample;
  // The text is made in a directory of its own by the current user and then copied in with
  // makeFile, which gives it the owner and mode the test needs.
  const std::string text = co2dat({"dump", "co2.dat"}, inDirectory(sample.path())).out;
  makeFile("tables.txt",
           std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                  reinterpret_cast<const std::byte*>(text.data()) + text.size()),
           0644);
  makeFile("co2.dat", sampleFile(), 0644);
  for (const std::vector<std::string>& command : makingCommands("mine.dat")) {
    SCOPED_TRACE(command[0]);
    // Made anew for each command, because the forced run of the one before has replaced the
    // content.
    makeFile("mine.dat", sampleFile(4), 0444);
    const ProcessResult refused = co2datAsUser(command);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err,
              "co2dat " + command[0] + ": mine.dat is write-protected; --force replaces it all the same\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "mine.dat"), sampleFile(4));
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    const ProcessResult replaced = co2datAsUser(forced);
    ASSERT_EQ(replaced.exitStatus, 0) << replaced.err;
    EXPECT_NE(testsupport::readFile(dir_ / "mine.dat"), sampleFile(4));
    EXPECT_EQ(lstatOf(dir_ / "mine.dat").st_mode & 07777, 0444U);
  }
  ::chmod((dir_ / "mine.dat").c_str(), 0644);
  ASSERT_EQ(co2datAsUser({"write", "tables.txt", "-o", "mine.dat"}).exitStatus, 0);
  EXPECT_EQ(testsupport::readFile(dir_ / "mine.dat"), sampleFile());

  // What follows needs a file owned by a different user, which only root can set up.
  if (::geteuid() != 0) return;
  // Someone else's file, which the user may not write but may replace, the
  // directory being the user's: with force it is the user's now, mode kept.
  makeFile("theirs.dat", sampleFile(4), 0644, false);
  // theirs.dat belongs to root with mode 0644, so the user can read it but not write it, and
  // without --force it is refused.
  EXPECT_EQ(co2datAsUser({"write", "tables.txt", "-o", "theirs.dat"}).exitStatus, 2);
  ASSERT_EQ(co2datAsUser({"write", "tables.txt", "-o", "theirs.dat", "--force"}).exitStatus, 0);
  // An ordinary user cannot give a file away, so the replacement stays with the user who made it.
  // This differs from root, whose replacement keeps the former owner.
  EXPECT_EQ(lstatOf(dir_ / "theirs.dat").st_uid, USER);
  EXPECT_EQ(lstatOf(dir_ / "theirs.dat").st_mode & 07777, 0644U);
}

TEST(Co2datOutput, RootKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const OutputDir dir;
  testsupport::writeFile(dir / "out.dat", sampleFile(5));
  ASSERT_EQ(::chown((dir / "out.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir / "out.dat").c_str(), 0664), 0);
  ASSERT_EQ(co2dat({"write", "tables.txt", "-o", "out.dat"}, inDirectory(dir.path())).exitStatus, 0);
  const struct stat info = lstatOf(dir / "out.dat");
  // A file that root creates belongs to root, so finding 65534 here shows that co2dat passed the
  // old owner and group on to the new file.
  EXPECT_EQ(info.st_uid, 65534U);
  EXPECT_EQ(info.st_gid, 65534U);
  EXPECT_EQ(info.st_mode & 07777, 0664U);
}

// Every command says the same of a file it cannot open: the system's reason, status 2.
TEST_F(Co2datAsAUser, ADirectoryTheUserMayNotWriteIsStatusTwoForEveryCommand) {
  const OutputDir sample;
  const std::string text = co2dat({"dump", "co2.dat"}, inDirectory(sample.path())).out;
  makeFile("tables.txt",
           std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                  reinterpret_cast<const std::byte*>(text.data()) + text.size()),
           0644);
  makeFile("co2.dat", sampleFile(), 0644);
  // Mode 0555 denies writing to everyone, the owner included, so the test holds both when root
  // made the directory and when the current user did.
  std::filesystem::create_directory(dir_ / "shut");
  ::chmod((dir_ / "shut").c_str(), 0555);
  for (const std::vector<std::string>& command : makingCommands("shut/out.dat")) {
    SCOPED_TRACE(command[0]);
    const ProcessResult result = co2datAsUser(command);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "co2dat " + command[0] +
                              ": cannot write shut/out.dat: its directory shut is not writable: Permission denied\n");
  }
  // No empty or temporary file may be left where the output could not be made.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "shut"));
}

TEST_F(Co2datAsAUser, AFileThatCannotBeOpenedIsTheSystemsReasonAndStatusTwoForEveryCommand) {
  // Mode 0200 lets the owner write but not read, so opening the file for reading fails although it
  // belongs to the user.
  makeFile("unreadable.dat", sampleFile(), 0200);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"absent.dat", "No such file or directory"},
      {"unreadable.dat", "Permission denied"},
  };
  for (const auto& [file, reason] : files) {
    const std::vector<std::vector<std::string>> commands = {
        {"records", file},
        {"check", file},
        {"check", "--json", file},
        {"dump", file},
        {"plot", file, "--table", "TabA1", "-o", "a.svg"},
        {"write", file, "-o", "new.dat"},
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(testing::PrintToString(args));
      const ProcessResult result = co2datAsUser(args);
      EXPECT_EQ(result.exitStatus, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "co2dat " + args[0] + ": cannot open " + file + ": " + reason + "\n");
    }
  }
  // Neither a.svg nor new.dat may appear: an input that cannot be opened must not leave an output,
  // not even an empty one.
  EXPECT_EQ(directoryEntries(dir_.path()), (std::vector<std::string>{"unreadable.dat"}));
}

TEST(Co2datLoading, AFileThatIsNotARegularFileIsRefusedBeforeItIsOpened) {
  const ScratchDir dir;
  // Opening a FIFO for reading blocks until a writer comes, and none does here. A command that
  // opened the file first and checked its type afterwards would hang, which the timeout below
  // turns into status 124.
  ASSERT_EQ(::mkfifo((dir / "fifo.dat").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "adir");
  const std::vector<std::pair<std::string, std::string>> files = {{"fifo.dat", "a FIFO (named pipe)"},
                                                                  {"adir", "a directory"}};
  for (const auto& [file, kind] : files) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"dump", file}, {"plot", file, "--table", "TabA1", "-o", "a.svg"}, {"records", file}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      std::vector<std::string> argv{"/usr/bin/timeout", "60", testsupport::builtProgram("co2dat").string()};
      argv.insert(argv.end(), args.begin(), args.end());
      const ProcessResult result = testsupport::runProcess(argv, inDirectory(dir.path()));
      EXPECT_EQ(result.exitStatus, 2) << "124 is a command that waited on the FIFO";
      EXPECT_EQ(lineCount(result.err), 1U);
      EXPECT_NE(result.err.find("co2dat " + args[0] + ": " + file + " is " + kind + ", not a regular file"),
                std::string::npos)
          << result.err;
    }
  }
  // A text may come from a FIFO, a directory is no text.
  const ProcessResult directory = co2dat({"write", "adir", "-o", "new.dat"}, inDirectory(dir.path()));
  EXPECT_EQ(directory.exitStatus, 2);
  // Linux lets a directory be opened for reading and fails only at the read, with EISDIR, so the
  // message says "cannot read" and not "cannot open".
  EXPECT_EQ(directory.err, "co2dat write: cannot read adir: Is a directory\n");
  EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"adir", "fifo.dat"}));
}

}  // namespace
