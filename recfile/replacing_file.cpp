#include "recfile/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace recfile {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The mode a newly created file gets: what open(2) would give with 0666.
mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
  const std::filesystem::path directory = target_.parent_path().empty() ? "." : target_.parent_path();
  std::string name = ".";
  name += target_.filename().string();
  name += ".XXXXXX";
  temporary_ = (directory / name).string();
  const int fd = ::mkstemp(temporary_.data());
  if (fd < 0) {
    fail("cannot create a temporary file in " + directory.string());
  }
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    fail("cannot write " + temporary_);
  }
}

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);
  }
  if (!committed_) {
    ::unlink(temporary_.c_str());
  }
}

void ReplacingFile::commit() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  const bool written =
      std::fflush(stream) == 0 && ::fchmod(::fileno(stream), creationMode()) == 0 && ::fsync(::fileno(stream)) == 0;
  const int writeError = errno;
  if (std::fclose(stream) != 0 || !written) {
    errno = written ? errno : writeError;
    fail("cannot write " + target_.string());
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("cannot replace " + target_.string());
  }
  committed_ = true;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace recfile
