// The progress of a long piece of work on a terminal: the bytes done of the
// total and the rate, on one line rewritten in place. Nothing is shown for
// work that ends within its first second, nor when it is not to be shown.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace co2tool {

class Progress {
 public:
  // Seconds from some fixed moment.
  using Clock = std::function<double()>;
  static constexpr double FIRST_SHOWN_AFTER = 1.0;
  static constexpr double SHOWN_EVERY = 0.25;

  // Work on the task (e.g. "converting in.dat") of total bytes, shown on out when shown is true.
  Progress(std::ostream& out, std::string task, std::int64_t total, bool shown, Clock clock = steadySeconds);
  // Ends the line, as finish does.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Takes the bytes done so far; rewrites the line when it is time to.
  void update(std::int64_t done);
  // Shows the last figures and ends the line, if a line was shown.
  void finish();

  // The monotonic clock of the machine.
  static double steadySeconds();
  // Bytes in binary units, one decimal: 512 B, 1.5 KiB, 8.0 GiB.
  static std::string bytesText(double bytes);

 private:
  void show();

  std::ostream& out_;
  std::string task_;
  std::int64_t total_;
  bool shown_;
  Clock clock_;
  double start_;
  double lastShown_ = -1;
  std::int64_t done_ = 0;
  std::size_t lineLength_ = 0;
  bool finished_ = false;
};

}  // namespace co2tool
