#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace sorvel {

// Rows done, time elapsed and time left, redrawn on one line of a terminal a
// few times a second by a thread of its own, so rendering threads only bump a
// counter. Draws nothing when disabled.
class ProgressBar {
 public:
  ProgressBar(int total, bool enabled, std::FILE* terminal = stderr);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance() { done_.fetch_add(1, std::memory_order_relaxed); }
  // Draws the final state and ends the line.
  void finish();

  // Whether a progress bar belongs on standard error: a terminal, not quiet.
  static bool wanted(bool quiet);

 private:
  void run();
  void draw();

  const int total_;
  std::FILE* terminal_;
  std::atomic<int> done_{0};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread drawer_;
};

}  // namespace sorvel
