/*
 * Exercises row reading, the row cache and the thread helpers of the host. Test Iops produce
 * pixels whose value encodes channel, row and column, so one wrong value shows where it was read
 * from, and they count computations per row, so a cache hit can be told from a second computation.
 * The cache tests first call `request` for an area and hold an `Interest`, then read through
 * `Row::get`. The thread tests cover exceptions crossing to the caller, the per-thread processor
 * count and the handing out of indices.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/Iop.h"
#include "host/Thread.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

// Pixel value = 1000 * channel + 10 * y + x inside a chosen box; counts how
// often each row is computed.
class CountingIop : public Iop {
 public:
  // The image description is complete once constructed, which is why `_validate` has nothing to do
  // and the tests read rows without validating first.
  CountingIop(const Box& box, const Format& format, const ChannelSet& channels) : Iop(nullptr) {
    info_.setBox(box);
    info_.format(format);
    info_.channels(channels);
  }
  const char* Class() const override { return "Counting"; }
  void _validate(bool) override {}
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    {
      // Several threads may be in `engine` at once, for different rows. The lock covers only the
      // shared counter; the pixels go to the caller's own row and are written outside it.
      std::lock_guard<std::mutex> lock(mutex_);
      ++computed_[y];
    }
    for (Channel z : channels) {
      float* p = out.writable(z);
      // The pointer is indexed by absolute column, not from the start of the span. Channel 2
      // (green), row 3, column 5 gives 2000 + 30 + 5 = 2035.
      for (int i = x; i < r; ++i) p[i] = 1000.0f * static_cast<float>(z) + 10.0f * y + i;
    }
  }
  int computed(int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    return computed_[y];
  }

 private:
  std::mutex mutex_;
  std::map<int, int> computed_;
};

// A CountingIop whose first computation of row `failing` throws, after
// `delay` so that other threads come to wait for the row meanwhile.
class FailingOnceIop : public CountingIop {
 public:
  FailingOnceIop(int failing, std::chrono::milliseconds delay)
      : CountingIop(Box(0, 0, 8, 8), Format(8, 8), Mask_RGB), failing_(failing), delay_(delay) {}
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    // `exchange` returns false to one caller only, so a single computation fails and the promise
    // is set once; setting it twice would throw. The row is compared first, so other rows leave
    // the flag untouched.
    if (y == failing_ && !failed_.exchange(true)) {
      started.set_value();
      std::this_thread::sleep_for(delay_);
      throw std::runtime_error("row computation failed");
    }
    // Reached only when nothing was thrown, so the failed attempt is missing from `computed`.
    CountingIop::engine(y, x, r, channels, out);
  }
  std::promise<void> started;

 private:
  const int failing_;
  const std::chrono::milliseconds delay_;
  std::atomic<bool> failed_{false};
};

}  // namespace

TEST(HostRow, SpansUseAbsoluteColumns) {
  Row row(-3, 4);
  EXPECT_EQ(row.getLeft(), -3);
  EXPECT_EQ(row.getRight(), 4);
  EXPECT_EQ(row[Chan_Red][-3], 0.0f) << "an absent channel reads 0";
  float* red = row.writable(Chan_Red);
  for (int x = -3; x < 4; ++x) red[x] = static_cast<float>(x);
  EXPECT_EQ(row[Chan_Red][-3], -3.0f);
  EXPECT_EQ(row[Chan_Red][3], 3.0f);

  Row other(-3, 4);
  // The range is half open: columns -1, 0 and 1 are copied, while -2 and 2 keep reading 0.
  other.copy(row, Chan_Red, -1, 2);
  EXPECT_EQ(other[Chan_Red][-2], 0.0f);
  EXPECT_EQ(other[Chan_Red][-1], -1.0f);
  EXPECT_EQ(other[Chan_Red][1], 1.0f);
  EXPECT_EQ(other[Chan_Red][2], 0.0f);
  row.erase(Chan_Red);
  EXPECT_EQ(row[Chan_Red][3], 0.0f);
}

TEST(HostRow, EdgesRepeatOutsideTheBoundingBox) {
  // Right and top are exclusive, so the box holds columns 2 to 4 and rows 1 to 2.
  CountingIop iop(Box(2, 1, 5, 3), Format(10, 10), Mask_RGB);
  Row row(0, 8);
  row.get(iop, 7, 0, 8, ChannelSet{Chan_Red, Chan_Alpha});
  // Row 7 lies above the box: its top row (2) is repeated; columns beyond the
  // box repeat columns 2 and 4.
  const float top = 1000.0f + 20.0f;
  EXPECT_EQ(row[Chan_Red][0], top + 2);
  EXPECT_EQ(row[Chan_Red][3], top + 3);
  EXPECT_EQ(row[Chan_Red][7], top + 4);
  EXPECT_EQ(row[Chan_Alpha][3], 0.0f) << "a channel the image lacks reads 0";
  Row below(6, 9);
  // Row -5 is taken from the bottom row 1 and columns 6 to 8 from column 4, hence 2000 + 10 + 4.
  below.get(iop, -5, 6, 9, Chan_Green);
  EXPECT_EQ(below[Chan_Green][8], 2000.0f + 10.0f + 4) << "a span right of the box holds the edge column";
  // A single pixel follows the same edge rule: column -4 becomes 2 and row 100 becomes 2, giving
  // 3022.
  EXPECT_EQ(iop.at(-4, 100, Chan_Blue), 3000.0f + 20.0f + 2);
  EXPECT_EQ(iop.at(3, 2, Chan_Black), 0.0f);
}

TEST(HostRow, EmptyBoxReadsZero) {
  CountingIop iop(Box(), Format(4, 4), Mask_RGB);
  Row row(0, 4);
  row.get(iop, 1, 0, 4, Mask_RGB);
  EXPECT_EQ(row[Chan_Green][2], 0.0f);
  // With no edge pixel to repeat, the zeros must come without any call to `engine`.
  EXPECT_EQ(iop.engineCalls(), 0);
}

// Rows are shared by the threads that read them: a channel the row does not
// hold reads as the same zeros for every thread, made once.
TEST(HostRow, AChannelItLacksReadsAsOneBufferOfZerosFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // A fresh row for each attempt, because the zeros are made on the first read and only that
    // first read can race.
    const Row row(-3, 61);
    std::latch start(kThreads);
    std::vector<const float*> seen(kThreads);
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t)
      readers.emplace_back([&, t] {
        // Holds every reader until all eight have arrived, so that their first reads fall as close
        // together as possible.
        start.arrive_and_wait();
        seen[t] = row[Chan_Green];
      });
    for (std::thread& reader : readers) reader.join();
    // Compares addresses, not values: two threads that each made their own zeros would still read
    // 0 everywhere.
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t], seen[0]) << "attempt " << attempt << ", thread " << t;
    for (int x = -3; x < 61; ++x) ASSERT_EQ(seen[0][x], 0.0f) << x;
  }
}

TEST(HostCache, SixteenThreadsComputeEachRowOnce) {
  CountingIop iop(Box(0, 0, 64, 40), Format(64, 40), Mask_RGBA);
  // The requested area reaches 8 pixels beyond the box on each side. The rows out there repeat
  // rows 0 and 39, and reading them must not add to the counts of those two.
  iop.request(-8, -8, 72, 48, Mask_RGBA, 1);
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      Interest interest(iop, Mask_RGBA, false, nullptr, 1.0);
      // Threads start at rows -8 to -4 depending on their number, so some ask for the same row
      // together and others find it done. The later passes read rows that should all be cached by
      // then.
      for (int pass = 0; pass < 3; ++pass)
        for (int y = -8 + t % 5; y < 48; ++y) {
          Row row(-8, 72);
          row.get(iop, y, -8, 72, Mask_RGBA);
          // The row whose values are expected: -8 gives 0 and 47 gives 39. Likewise column -8
          // reads as column 0 and column 71 as column 63, which explains the + 63 for alpha.
          const int cy = std::clamp(y, 0, 39);
          if (row[Chan_Green][-8] != 2000.0f + 10.0f * cy || row[Chan_Alpha][71] != 4000.0f + 10.0f * cy + 63)
            wrong = true;
        }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(wrong);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(iop.computed(y), 1) << "row " << y;

  // A row outside the requested area is computed on demand, every time.
  Row wide(-20, 0);
  wide.get(iop, 5, -20, 0, Chan_Red);
  EXPECT_EQ(wide[Chan_Red][-20], 1000.0f + 50.0f);
  EXPECT_EQ(iop.computed(5), 2);

  // The next read asks for columns inside the requested area, so it would be a cache hit and leave
  // the count at 2 if the rows had survived.
  iop.close();
  Row again(0, 8);
  again.get(iop, 5, 0, 8, Chan_Red);
  EXPECT_EQ(iop.computed(5), 3) << "closing frees the cache";
}

TEST(HostCache, CachedRowsAreCopiedOnWrite) {
  CountingIop iop(Box(0, 0, 8, 8), Format(8, 8), Mask_RGB);
  iop.request(0, 0, 8, 8, Mask_RGB, 1);
  Interest interest(iop, Mask_RGB, false, nullptr, 1.0);
  Row a(0, 8);
  a.get(iop, 3, 0, 8, Mask_RGB);
  // `a` may share its pixels with the cache after `get`. `writable` must give it a copy of its
  // own, or the -1 would show up in `b`, which reads the same cached row; the count of 1 confirms
  // that `b` did not compute it anew.
  a.writable(Chan_Red)[2] = -1.0f;
  Row b(0, 8);
  b.get(iop, 3, 0, 8, Mask_RGB);
  EXPECT_EQ(a[Chan_Red][2], -1.0f);
  EXPECT_EQ(b[Chan_Red][2], 1000.0f + 30.0f + 2);
  EXPECT_EQ(iop.computed(3), 1);
}

TEST(HostCache, ARowWhoseComputationThrowsIsReleased) {
  // Shared with the waiting threads, which outlive the test if they hang.
  auto iop = std::make_shared<FailingOnceIop>(3, std::chrono::milliseconds(50));
  iop->request(0, 0, 8, 8, Mask_RGB, 1);
  Interest interest(*iop, Mask_RGB, false, nullptr, 1.0);
  std::future<void> started = iop->started.get_future();
  std::vector<std::future<float>> waiters;
  std::thread first([iop] {
    Row row(0, 8);
    EXPECT_THROW(row.get(*iop, 3, 0, 8, Mask_RGB), std::runtime_error);
  });
  // Waits until the first thread is inside `engine` and about to sleep. Started earlier, a waiter
  // could take the row itself and meet the exception in place of the first thread.
  started.wait();
  for (int t = 0; t < 4; ++t) {
    std::packaged_task<float()> task([iop] {
      Row row(0, 8);
      row.get(*iop, 3, 0, 8, Mask_RGB);
      return row[Chan_Green][5];
    });
    waiters.push_back(task.get_future());
    // Detached, because joining a hung thread would block the test run; the timed wait on the
    // future turns a hang into a failure.
    std::thread(std::move(task)).detach();
  }
  first.join();
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a thread waiting for a row whose computation failed hangs";
    EXPECT_EQ(waiter.get(), 2000.0f + 30.0f + 5) << "a waiting thread computes the row again";
  }
  // Four waiters but one successful computation: one of them redoes the row and the rest share its
  // result.
  EXPECT_EQ(iop->computed(3), 1);
}

TEST(HostThreads, AWorkerExceptionReachesTheCallerAtEveryThreadCount) {
  for (unsigned threads : {1u, 2u, 7u, 16u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> calls{0};
    try {
      sorvel::parallelFor(0, 10000, threads, [&](int i) {
        calls.fetch_add(1);
        // Two neighbouring indices throw, so with several threads either may be the one that is
        // reported; the other must not end the process.
        if (i == 40 || i == 41) throw std::runtime_error("index " + std::to_string(i));
        // Keeps the work long enough that indices are still left when the failure is noticed;
        // otherwise the other threads might finish all 10000 first.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()) == "index 40" || std::string(e.what()) == "index 41") << e.what();
    }
    EXPECT_LT(calls.load(), 10000) << "indices are no longer handed out after a failure";
  }

  int data = 0;
  for (int count : {1, 5}) {
    // The address of `data` identifies the group of threads: `wait` with the same pointer joins
    // them and rethrows what a worker threw. A lone worker and one among five are both tried.
    Thread::spawn(
        [](unsigned index, unsigned, void*) {
          if (index == 0) throw std::runtime_error("worker 0");
        },
        count, &data);
    EXPECT_THROW(
        {
          try {
            Thread::wait(&data);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "worker 0");
            // Rethrown so that the surrounding `EXPECT_THROW` still sees the exception after its
            // text has been checked.
            throw;
          }
        },
        std::runtime_error);
    EXPECT_NO_THROW(Thread::wait(&data)) << "the failure went with its threads";
  }
}

// Renders at once in one process each keep their processor count: it is the
// thread's own, and the workers it spawns start with it.
TEST(HostThreads, EachThreadKeepsItsProcessorCountAndItsWorkersStartWithIt) {
  struct Seen {
    unsigned expected;
    std::atomic<int> wrong{0};
  };
  auto spawnWith = [](unsigned mine, Seen& seen) {
    // Has to be set before spawning, as the workers take the value of the thread that spawns them.
    Thread::numCPUs = mine;
    Thread::spawn(
        [](unsigned, unsigned, void* p) {
          auto* s = static_cast<Seen*>(p);
          if (Thread::numCPUs != s->expected) s->wrong++;
        },
        4, &seen);
    Thread::wait(&seen);
    return Thread::numCPUs;
  };
  Seen two{2}, five{5};
  unsigned keptTwo = 0, keptFive = 0;
  // Both threads run at once with different counts; a count shared by the process would let one
  // overwrite the other's.
  std::thread a([&] { keptTwo = spawnWith(2, two); }), b([&] { keptFive = spawnWith(5, five); });
  a.join();
  b.join();
  EXPECT_EQ(two.wrong.load(), 0);
  EXPECT_EQ(five.wrong.load(), 0);
  EXPECT_EQ(keptTwo, 2u);
  EXPECT_EQ(keptFive, 5u);
}

TEST(HostThreads, SpawnWaitAndParallelFor) {
  std::atomic<unsigned> seen{0};
  std::atomic<unsigned> counts{0};
  struct Data {
    std::atomic<unsigned>* seen;
    std::atomic<unsigned>* counts;
  } data{&seen, &counts};
  // Each worker sets the bit of its index and adds the count it was given: five distinct indices
  // make 0x1f, and 5 times 5 makes 25.
  Thread::spawn(
      [](unsigned index, unsigned count, void* p) {
        auto* d = static_cast<Data*>(p);
        d->seen->fetch_or(1u << index);
        d->counts->fetch_add(count);
      },
      5, &data);
  Thread::wait(&data);
  EXPECT_EQ(seen.load(), 0x1fu);
  EXPECT_EQ(counts.load(), 25u);

  std::vector<int> hits(1000, 0);
  // Plain ints are enough because each index is handed out once, so no two threads touch the same
  // element. 1000 is not a multiple of 7, so an uneven split is covered as well.
  sorvel::parallelFor(0, 1000, 7, [&](int i) { hits[i]++; });
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000);
}
