/*
 * Runs groups of threads keyed by their data pointer. spawn() starts the workers and files them in
 * a mutex-guarded map; wait() takes the group out, joins it and rethrows its kept failure. Several
 * spawns with one pointer join the same group and share its failure.
 */
#include "host/Thread.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FirstException.h"

namespace DD::Image {

// hardware_concurrency() may return 0 when the count is unknown.
thread_local unsigned Thread::numCPUs = std::max(1u, std::thread::hardware_concurrency());

namespace {

using sorvel::FirstException;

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
      started.emplace_back([=, cpus = numCPUs] {
        numCPUs = cpus;
        failure->keep([&] { fn(static_cast<unsigned>(i), static_cast<unsigned>(count), data); });
      });
  } catch (...) {
    // No thread to start: the caller hears it once those started are done.
    for (auto& t : started) t.join();
    // Joining comes first because destroying a joinable std::thread terminates the program.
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
    // The group is moved out so that joining happens without the mutex, which workers need if they
    // spawn or wait themselves.
    group = std::move(it->second);
    spawned().erase(it);
  }
  for (auto& t : group.threads) t.join();
  group.failure->rethrow();
}

}  // namespace DD::Image
