/*
 * Draws a progress line that overwrites itself by way of a carriage return. update takes the total
 * done so far, not an increment, and lets the clock decide whether to draw. finish, which the
 * destructor also calls, draws the last state and ends the line, but only if one was ever shown.
 */
#include "tools/shared/progress.h"

#include <chrono>
#include <cstdio>

namespace co2tool {

Progress::Progress(std::ostream& out, std::string task, std::int64_t total, bool shown, Clock clock)
    : out_(out), task_(std::move(task)), total_(total), shown_(shown), clock_(std::move(clock)), start_(clock_()) {}

Progress::~Progress() { finish(); }

double Progress::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Progress::bytesText(double bytes) {
  static constexpr const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // 1536 becomes "1.5 KiB"; the second test stops at TiB, however large the number.
  while (bytes >= 1024 && unit + 1 < std::size(UNITS)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    (void)std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    (void)std::snprintf(text, sizeof text, "%.1f %s", bytes, UNITS[unit]);
  }
  return text;
}

void Progress::update(std::int64_t done) {
  // Stored even when nothing is drawn, so that finish shows the latest count.
  done_ = done;
  if (!shown_ || finished_) {
    return;
  }
  const double now = clock_();
  if (now - start_ < FIRST_SHOWN_AFTER || (lastShown_ >= 0 && now - lastShown_ < SHOWN_EVERY)) {
    return;
  }
  lastShown_ = now;
  show();
}

void Progress::show() {
  const double elapsed = clock_() - start_;
  std::string line =
      task_ + ": " + bytesText(static_cast<double>(done_)) + " of " + bytesText(static_cast<double>(total_));
  if (total_ > 0) {
    line += " (" + std::to_string(done_ * 100 / total_) + "%)";
  }
  if (elapsed > 0) {
    line += ", " + bytesText(static_cast<double>(done_) / elapsed) + "/s";
  }
  // Blanks over what a longer line before left.
  const std::size_t length = line.size();
  if (length < lineLength_) {
    line.append(lineLength_ - length, ' ');
  }
  // The length without the blanks is kept: after 40 characters, a line of 36 gets 4 blanks and the
  // next is measured against 36.
  lineLength_ = length;
  out_ << '\r' << line << std::flush;
}

void Progress::finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  if (lastShown_ >= 0) {
    show();
    out_ << '\n' << std::flush;
  }
}

}  // namespace co2tool
