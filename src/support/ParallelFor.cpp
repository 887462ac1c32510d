#include "support/ParallelFor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/FirstException.h"

namespace sorvel {

namespace {

// One call's indices, handed out one at a time to the calling thread and
// to the helpers that join it.
struct Loop {
  std::atomic<int> next;
  const int end;
  const std::function<void(int)>& work;
  FirstException failure;
  int helping = 0;  // helpers inside run(), guarded by the pool's mutex

  Loop(int begin, int end, const std::function<void(int)>& work) : next(begin), end(end), work(work) {}

  void run() {
    failure.keep([&] {
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < end && !failure.thrown();
           i = next.fetch_add(1, std::memory_order_relaxed))
        work(i);
    });
  }
};

// Threads kept from one call to the next: starting them afresh for every
// call cost more than the calls of a small frame. A call asks for helpers
// and does its own work whether or not any come, so no call waits for a
// thread that is busy elsewhere; the pool grows when every thread is busy,
// and nested or simultaneous calls get as many threads as they would have
// started themselves.
class HelperPool {
 public:
  void ask(Loop& loop, unsigned helpers) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned h = 0; h < helpers; ++h) asks_.push_back(&loop);
    while (waiting_ + starting_ < asks_.size() && start()) {
    }
    wake_.notify_all();
  }

  // Takes back the asks no helper took, then waits for the helpers inside
  // the loop to leave it.
  void release(Loop& loop) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::erase(asks_, &loop);
    left_.wait(lock, [&] { return loop.helping == 0; });
  }

 private:
  // Under the mutex; false when the system has no thread to give.
  bool start() {
    try {
      std::thread(&HelperPool::serve, this).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++starting_;
    return true;
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      ++waiting_;
      wake_.wait(lock, [&] { return !asks_.empty(); });
      --waiting_;
      Loop& loop = *asks_.front();
      asks_.pop_front();
      ++loop.helping;
      lock.unlock();
      loop.run();
      lock.lock();
      if (--loop.helping == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, left_;
  std::deque<Loop*> asks_;
  std::size_t waiting_ = 0;   // threads waiting for an ask
  std::size_t starting_ = 0;  // threads started, not yet waiting
};

// Never destroyed: its threads wait for work until the process ends. A
// child forked from the process has none of them, and maybe a mutex held by
// one: it starts a pool of its own. Made while the process loads, as a lazy
// one could be half made by another thread when a fork copies it, leaving
// the child waiting on its guard forever.
HelperPool* pool = [] {
  pthread_atfork(nullptr, nullptr, [] { pool = new HelperPool; });
  return new HelperPool;
}();

}  // namespace

void parallelFor(int begin, int end, unsigned threads, const std::function<void(int)>& work) {
  if (begin >= end) return;
  threads = std::clamp(threads, 1u, static_cast<unsigned>(end - begin));
  Loop loop(begin, end, work);
  if (threads > 1) pool->ask(loop, threads - 1);
  loop.run();
  if (threads > 1) pool->release(loop);
  loop.failure.rethrow();
}

}  // namespace sorvel
