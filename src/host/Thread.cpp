#include "host/Thread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace DD::Image {

unsigned Thread::numCPUs = std::max(1u, std::thread::hardware_concurrency());

namespace {

// The first exception of a group of workers.
class FirstException {
 public:
  // Runs f, keeping what it throws when nothing was kept before.
  template <class F>
  void keep(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
      thrown_.store(true, std::memory_order_relaxed);
    }
  }
  bool thrown() const { return thrown_.load(std::memory_order_relaxed); }
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> thrown_{false};
};

struct Spawned {
  std::vector<std::thread> threads;
  std::shared_ptr<FirstException> failure = std::make_shared<FirstException>();
};

std::mutex& spawnedMutex() {
  static std::mutex m;
  return m;
}

std::map<void*, Spawned>& spawned() {
  static std::map<void*, Spawned> groups;
  return groups;
}

std::shared_ptr<FirstException> failureOf(void* data) {
  std::lock_guard<std::mutex> lock(spawnedMutex());
  return spawned()[data].failure;
}

}  // namespace

void Thread::spawn(ThreadFunction fn, int count, void* data) {
  const std::shared_ptr<FirstException> failure = failureOf(data);
  std::vector<std::thread> started;
  started.reserve(std::max(count, 0));
  try {
    for (int i = 0; i < count; ++i)
      started.emplace_back([=] { failure->keep([&] { fn(static_cast<unsigned>(i), static_cast<unsigned>(count), data); }); });
  } catch (...) {
    // No thread to start: the caller hears it once those started are done.
    for (auto& t : started) t.join();
    throw;
  }
  std::lock_guard<std::mutex> lock(spawnedMutex());
  auto& list = spawned()[data].threads;
  for (auto& t : started) list.push_back(std::move(t));
}

void Thread::wait(void* data) {
  Spawned group;
  {
    std::lock_guard<std::mutex> lock(spawnedMutex());
    auto it = spawned().find(data);
    if (it == spawned().end()) return;
    group = std::move(it->second);
    spawned().erase(it);
  }
  for (auto& t : group.threads) t.join();
  group.failure->rethrow();
}

void parallelFor(int begin, int end, unsigned threads, const std::function<void(int)>& work) {
  if (begin >= end) return;
  threads = std::clamp(threads, 1u, static_cast<unsigned>(end - begin));
  FirstException failure;
  std::atomic<int> next{begin};
  auto worker = [&] {
    failure.keep([&] {
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < end && !failure.thrown();
           i = next.fetch_add(1, std::memory_order_relaxed))
        work(i);
    });
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Out of threads: those started and this one do the work.
  }
  worker();
  for (auto& t : pool) t.join();
  failure.rethrow();
}

}  // namespace DD::Image
