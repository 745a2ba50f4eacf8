// A file read in large blocks with read(2), for the passes that walk every
// byte of a big file once: the bytes of one block are held at a time, and
// what a caller still needs of it (a record cut by the block's end) is kept
// when the next is read. Nothing is read past the size the file had when it
// was opened, so a file that grows meanwhile reads as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "recfile/input_file.h"

namespace co2dta::findings {

// The bytes a block holds: large enough that a system call is rare next to
// the records it holds, small enough to leave memory flat whatever the file.
inline constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 21U;

class BlockFile {
 public:
  // Opens the file to read; error() holds the platform's error number when it cannot be.
  explicit BlockFile(const std::filesystem::path& path, std::size_t capacity = BLOCK_BYTES);
  // Reads the file open on the descriptor, which stays the caller's; its offset is left as it is.
  explicit BlockFile(int descriptor, std::size_t capacity = BLOCK_BYTES);
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  [[nodiscard]] bool isOpen() const { return descriptor_ >= 0; }
  [[nodiscard]] int error() const { return error_; }
  [[nodiscard]] std::int64_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  // The bytes held, the first of them at offset start() of the file.
  [[nodiscard]] std::span<std::byte> held() { return {buffer_.get(), held_}; }
  [[nodiscard]] std::int64_t start() const { return start_; }
  // Whether every byte up to the size is held or was passed.
  [[nodiscard]] bool atEnd() const { return start_ + static_cast<std::int64_t>(held_) >= size_; }

  // Makes the offset where the first block begins, before any is read; false when the file cannot move there.
  bool startAt(std::int64_t offset);

  // Drops the bytes held before `keep` (an index into held()) and reads on
  // until the buffer is full or the size reached; false, with error() set,
  // when a read fails or the file ends early.
  bool advance(std::size_t keep);

 private:
  // Takes the size of the file open on the descriptor and makes the buffer.
  void take(int descriptor);

  std::optional<recfile::InputFile> file_;  // the file opened by name
  int descriptor_ = -1;                     // the file's while it can be read
  int error_ = 0;
  std::int64_t size_ = 0;
  std::size_t capacity_;
  std::unique_ptr<std::byte[]> buffer_;
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};

// Whether the two names are of one file (the same device and inode).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace co2dta::findings
