#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ParallelFor.h"

namespace {

// The threads that ran a call's indices, each index slow enough for every
// helper asked to join in; by the system's thread ids, which a thread started
// later does not take over.
std::set<pid_t> threadsOfACall(unsigned threads) {
  std::mutex mutex;
  std::set<pid_t> seen;
  sorvel::parallelFor(0, 64, threads, [&](int) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard<std::mutex> lock(mutex);
    seen.insert(gettid());
  });
  return seen;
}

}  // namespace

// Helpers are kept from one call to the next, whatever the calls' thread
// counts, and a call that failed leaves them to the next.
TEST(ParallelFor, KeepsItsThreadsFromOneCallToTheNext) {
  std::set<pid_t> all;
  for (unsigned threads : {6u, 1u, 3u, 6u, 2u, 6u}) {
    const std::set<pid_t> call = threadsOfACall(threads);
    EXPECT_LE(call.size(), threads);
    all.insert(call.begin(), call.end());
  }
  EXPECT_THROW(sorvel::parallelFor(0, 100, 6, [](int i) {
    if (i == 3) throw std::runtime_error("three");
  }),
               std::runtime_error);
  const std::set<pid_t> after = threadsOfACall(6);
  all.insert(after.begin(), after.end());
  EXPECT_LE(all.size(), 6u) << "the calling thread and five helpers, started once";
}

// Calls made at once from several threads, and calls made from inside a
// call's work, each cover every index once, and none waits for a helper
// another holds.
TEST(ParallelFor, NestedAndSimultaneousCallsEachCoverEveryIndexOnce) {
  constexpr int kOuter = 40, kInner = 25, kCallers = 4;
  std::vector<std::atomic<int>> hits(kCallers * kOuter * kInner);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      sorvel::parallelFor(0, kOuter, 5, [&](int i) {
        sorvel::parallelFor(0, kInner, 3, [&](int j) { hits[(c * kOuter + i) * kInner + j]++; });
      });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h.load() == 1; }),
            static_cast<std::ptrdiff_t>(hits.size()));
}

// A child forked while another thread is in a call (its pool's mutex maybe
// held, its helpers gone) still runs its own calls to the end.
TEST(ParallelFor, AForkedChildRunsItsOwnCalls) {
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) sorvel::parallelFor(0, 8, 4, [](int) {});
  });
  for (int child = 0; child < 20; ++child) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::atomic<int> sum{0};
      sorvel::parallelFor(0, 100, 4, [&](int i) { sum += i; });
      _exit(sum == 4950 ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "child " << child << " hangs";
      break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
  }
  stop = true;
  busy.join();
}
