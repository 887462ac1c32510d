#include "host/Thread.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace DD::Image {

unsigned Thread::numCPUs = std::max(1u, std::thread::hardware_concurrency());

namespace {

std::mutex& spawnedMutex() {
  static std::mutex m;
  return m;
}

std::map<void*, std::vector<std::thread>>& spawned() {
  static std::map<void*, std::vector<std::thread>> threads;
  return threads;
}

}  // namespace

void Thread::spawn(ThreadFunction fn, int count, void* data) {
  std::vector<std::thread> started;
  started.reserve(std::max(count, 0));
  for (int i = 0; i < count; ++i)
    started.emplace_back(fn, static_cast<unsigned>(i), static_cast<unsigned>(count), data);
  std::lock_guard<std::mutex> lock(spawnedMutex());
  auto& list = spawned()[data];
  for (auto& t : started) list.push_back(std::move(t));
}

void Thread::wait(void* data) {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(spawnedMutex());
    auto it = spawned().find(data);
    if (it == spawned().end()) return;
    threads = std::move(it->second);
    spawned().erase(it);
  }
  for (auto& t : threads) t.join();
}

void parallelFor(int begin, int end, unsigned threads, const std::function<void(int)>& work) {
  if (begin >= end) return;
  threads = std::clamp(threads, 1u, static_cast<unsigned>(end - begin));
  if (threads == 1) {
    for (int i = begin; i < end; ++i) work(i);
    return;
  }
  std::atomic<int> next{begin};
  auto worker = [&] {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < end; i = next.fetch_add(1, std::memory_order_relaxed))
      work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace DD::Image
