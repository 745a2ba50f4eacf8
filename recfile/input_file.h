// A file a reader takes as input, looked at before it is opened: what the
// system says it is (through links), and, for a regular file alone, the file
// opened read-only and non-blocking. A FIFO, device, directory or socket is
// classified without being opened, so that no reader waits on a FIFO that has
// no writer or takes what a device gives; the open does not block should a
// FIFO take the file's place between the look and the open.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "co2dta/export.h"

namespace co2dta::recfile {

class CO2DTA_API InputFile {
 public:
  enum Status {
    OPEN,         // a regular file, open for reading
    CANNOT_OPEN,  // missing, or it does not open: error() says why
    NOT_REGULAR,  // a directory, device, FIFO or socket, not opened
  };

  explicit InputFile(const std::filesystem::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  [[nodiscard]] Status status() const { return status_; }
  // For CANNOT_OPEN: the platform's error number.
  [[nodiscard]] int error() const { return error_; }
  // Whether the system could say what the file is; info() holds it then.
  [[nodiscard]] bool looked() const { return looked_; }
  [[nodiscard]] const struct stat& info() const { return info_; }
  // What the file is, with its article: "a regular file", "a FIFO (named pipe)".
  [[nodiscard]] std::string kindName() const;
  // The open file's descriptor; -1 unless OPEN.
  [[nodiscard]] int descriptor() const { return fd_; }
  // The open file as a stream at its start, made on first use and owned here
  // as the descriptor is; nullptr unless OPEN, or when no stream can be made.
  [[nodiscard]] std::FILE* stream();
  // The size of the open file as its stream sees it (not as the look saw
  // it), the stream left at its start; -1 with errno set when it cannot be
  // told or no stream can be made.
  [[nodiscard]] std::int64_t streamSize();

 private:
  void close() noexcept;

  Status status_ = CANNOT_OPEN;
  int error_ = 0;
  bool looked_ = false;
  struct stat info_ {};
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};

}  // namespace co2dta::recfile
