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

// How a frame's progress shows: not at all, as a bar redrawn on a terminal,
// or, for logs, as a line every few seconds of a long frame.
enum class ProgressStyle { none, bar, lines };

// Rows done, time elapsed and time left of a frame, and with a sequence of
// several frames the same for the whole sequence, shown by a thread of its
// own, so rendering threads only bump a counter. A bar is redrawn on one
// line a few times a second and cleared when finished; lines are printed
// every `lineInterval` while the frame renders.
class ProgressBar {
 public:
  static constexpr std::chrono::milliseconds kLineInterval{5000};

  ProgressBar(int total, ProgressStyle style, FramePlace place = {}, std::FILE* out = stderr,
              std::chrono::milliseconds lineInterval = kLineInterval);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance() { done_.fetch_add(1, std::memory_order_relaxed); }
  void finish();

  // What belongs on standard error: a bar on a terminal, lines otherwise,
  // nothing when quiet.
  static ProgressStyle wanted(bool quiet);

 private:
  void runBar();
  void runLines();
  void draw();
  void printLine();
  std::string sequencePart(double frameFraction) const;

  const int total_;
  const ProgressStyle style_;
  const FramePlace place_;
  std::FILE* out_;
  const std::chrono::milliseconds lineInterval_;
  std::atomic<int> done_{0};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread drawer_;
};

}  // namespace sorvel
