#include "support/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "support/FirstException.h"

namespace sorvel {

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

}  // namespace sorvel
