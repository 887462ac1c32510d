#pragma once

namespace DD::Image {

// The host's worker threads. An exception thrown by a worker is kept (the
// first one of a group) and rethrown to the caller once every worker has been
// joined, as it would be on one thread.
class Thread {
 public:
  // Processor count used by operators that split work themselves. Each
  // thread has its own, which the threads it spawns start with, so that
  // renders running at once in one process each keep theirs: the render
  // driver sets it on the threads that work for a render.
  static thread_local unsigned numCPUs;

  using ThreadFunction = void (*)(unsigned index, unsigned count, void* data);

  // Runs fn(i, count, data) for i in [0, count) on `count` new threads.
  static void spawn(ThreadFunction fn, int count, void* data);
  // Joins every thread spawned with `data`; then rethrows the first exception
  // one of them threw.
  static void wait(void* data);
};

}  // namespace DD::Image
