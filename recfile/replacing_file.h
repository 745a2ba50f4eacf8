// Writing a file so that it is never seen half-written: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace recfile {

class ReplacingFile {
 public:
  // Creates the temporary file in the target's directory; throws std::system_error on failure.
  explicit ReplacingFile(std::filesystem::path target);
  // Removes the temporary file unless commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // The stream to write the contents to.
  [[nodiscard]] std::FILE* stream() const { return stream_; }
  // The temporary file's path, for writers that make the file by name instead of through the stream.
  [[nodiscard]] const std::string& temporaryPath() const { return temporary_; }
  // Flushes, syncs and closes the temporary file and renames it onto the target; throws std::system_error.
  void commit();

 private:
  std::filesystem::path target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Whether the two paths name the same existing file (links and all).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace recfile
