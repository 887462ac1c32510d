/*
 * Shows a frame's progress from a background thread, so the code that counts rows does no
 * formatting or printing. The thread sleeps on a condition variable; at each timeout it reads the
 * row counter, works out the done fraction and prints it. finish() raises the stop flag, wakes the
 * thread and joins it; the destructor calls it too, so an early exit from a render still ends the
 * thread.
 */
#include "render/ProgressBar.h"

#include <unistd.h>

#include <algorithm>

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string bar(double fraction) {
  constexpr int kWidth = 24;
  // Rounds down, so the bar is full once the fraction reaches 1: 0.5 fills 12 of the 24 cells,
  // 0.99 fills 23.
  const int filled = std::clamp(static_cast<int>(kWidth * fraction), 0, kWidth);
  std::string text(1, '[');
  text.append(filled, '#').append(kWidth - filled, '-').push_back(']');
  return text;
}

std::string timeLeft(double elapsed, double fraction) {
  // At 0 the estimate would divide by zero, and at 1 nothing is left to tell.
  if (fraction <= 0.0 || fraction >= 1.0) return "";
  char text[48];
  // Assumes the rest goes at the average pace so far: 10 s at a fraction of 0.25 leaves 10 * 0.75
  // / 0.25 = 30 s.
  std::snprintf(text, sizeof text, ", %.1fs left", elapsed * (1.0 - fraction) / fraction);
  return text;
}

}  // namespace

// A total below 1 counts as 1, which keeps the fractions from dividing by zero. With style none no
// thread starts.
ProgressBar::ProgressBar(int total, ProgressStyle style, FramePlace place, std::FILE* out,
                         std::chrono::milliseconds lineInterval)
    : total_(std::max(total, 1)), style_(style), place_(std::move(place)), out_(out), lineInterval_(lineInterval) {
  if (style == ProgressStyle::bar) drawer_ = std::thread([this] { runBar(); });
  if (style == ProgressStyle::lines) drawer_ = std::thread([this] { runLines(); });
}

ProgressBar::~ProgressBar() { finish(); }

ProgressStyle ProgressBar::wanted(bool quiet) {
  if (quiet) return ProgressStyle::none;
  return ::isatty(STDERR_FILENO) ? ProgressStyle::bar : ProgressStyle::lines;
}

void ProgressBar::finish() {
  // True for style none and after an earlier finish(), so a second call does nothing.
  if (!drawer_.joinable()) return;
  {
    // Set under the mutex, so the drawer cannot test the flag, miss the change and sleep through
    // the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the line is cleared, or a last draw() could put the bar back.
  drawer_.join();
  if (style_ != ProgressStyle::bar) return;
  // The summary line that follows takes its place.
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
}

void ProgressBar::runBar() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The first bar shows at once instead of after the first 200 ms wait.
  draw();
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) draw();
}

// A frame done within the interval prints nothing: its summary says it all.
void ProgressBar::runLines() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, lineInterval_, [this] { return stopping_; })) printLine();
}

std::string ProgressBar::sequencePart(double frameFraction) const {
  if (place_.count <= 1) return "";
  // Frames before this one count whole and this one by its part: index 2 of 4, half done, gives
  // 2.5 / 4 = 0.625.
  const double fraction = (place_.index + frameFraction) / place_.count;
  char text[64];
  std::snprintf(text, sizeof text, "  all %d/%d frames ", place_.index, place_.count);
  return text + bar(fraction) + timeLeft(secondsSince(place_.sequenceStart), fraction);
}

void ProgressBar::draw() {
  const int done = std::min(done_.load(std::memory_order_relaxed), total_);
  const double fraction = static_cast<double>(done) / total_;
  const double elapsed = secondsSince(start_);
  char rows[96];
  std::snprintf(rows, sizeof rows, " %d/%d rows, %.1fs", done, total_, elapsed);
  const std::string label = place_.label.empty() ? "" : place_.label + " ";
  const std::string line = label + bar(fraction) + rows + timeLeft(elapsed, fraction) + sequencePart(fraction);
  // Returns to the line's start and erases what a longer earlier text left beyond the new one.
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
}

void ProgressBar::printLine() {
  const int done = std::min(done_.load(std::memory_order_relaxed), total_);
  const double fraction = static_cast<double>(done) / total_;
  const double elapsed = secondsSince(start_);
  char text[128];
  std::snprintf(text, sizeof text, "%d/%d rows (%d%%), %.1fs", done, total_, static_cast<int>(100 * fraction),
                elapsed);
  const std::string label = (place_.label.empty() ? "rendering" : place_.label) + ": ";
  std::fprintf(out_, "%s%s%s\n", label.c_str(), text, timeLeft(elapsed, fraction).c_str());
  std::fflush(out_);
}

}  // namespace sorvel
