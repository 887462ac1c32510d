#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace sorvel {

// Where a frame stands in the sequence it belongs to.
struct FramePlace {
  std::string label;  // e.g. "frame 12"; empty for a lone frame
  int index = 0;      // frames of the sequence before this one
  int count = 1;      // frames in the sequence
  std::chrono::steady_clock::time_point sequenceStart = std::chrono::steady_clock::now();
};

// Rows done, time elapsed and time left of a frame, and with a sequence of
// several frames the same for the whole sequence, redrawn on one line of a
// terminal a few times a second by a thread of its own, so rendering threads
// only bump a counter. Draws nothing when disabled; finishing clears the line.
class ProgressBar {
 public:
  ProgressBar(int total, bool enabled, FramePlace place = {}, std::FILE* terminal = stderr);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance() { done_.fetch_add(1, std::memory_order_relaxed); }
  void finish();

  // Whether a progress bar belongs on standard error: a terminal, not quiet.
  static bool wanted(bool quiet);

 private:
  void run();
  void draw();
  std::string sequencePart(double frameFraction) const;

  const int total_;
  const FramePlace place_;
  std::FILE* terminal_;
  std::atomic<int> done_{0};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread drawer_;
};

}  // namespace sorvel
