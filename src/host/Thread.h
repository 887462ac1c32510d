#pragma once

#include <functional>

namespace DD::Image {

// The host's worker threads.
class Thread {
 public:
  // Processor count used by operators that split work themselves. The render
  // driver sets it to the thread count it was asked for.
  static unsigned numCPUs;

  using ThreadFunction = void (*)(unsigned index, unsigned count, void* data);

  // Runs fn(i, count, data) for i in [0, count) on `count` new threads.
  static void spawn(ThreadFunction fn, int count, void* data);
  // Joins every thread spawned with `data`.
  static void wait(void* data);
};

// Calls work(i) for every i in [begin, end) on `threads` threads; indices are
// handed out one at a time in ascending order, so the split adapts to uneven
// work. Returns when all calls have returned.
void parallelFor(int begin, int end, unsigned threads, const std::function<void(int)>& work);

}  // namespace DD::Image
