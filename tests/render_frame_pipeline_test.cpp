/*
 * Runs sorvel::runFramePipeline on fake frames and checks their order, how many are alive at once,
 * and what failures and exceptions do; a last test covers the rule that picks the number in
 * flight. The local run() makes one FakeFrame per index, each stage notes an event in a shared
 * Journal, and the finishing callback notes the frame's index and result. The Journal must outlive
 * the run, because frames refer to it even in their destructors. The tests read it only after
 * run() has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "render/FramePipeline.h"
#include "render/FramesInFlight.h"

namespace {

using sorvel::PipelineFrame;

enum class Stage { none, load, render, write };

// What the frames of a run did, from every thread.
struct Journal {
  // Guards the vectors and mostAlive during a run; alive is atomic, and caller is set before any
  // frame exists.
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<int> finished;
  std::vector<bool> finishedOk;
  std::atomic<int> alive{0};
  int mostAlive = 0;
  std::vector<int> freedOnTheCallingThread;
  // The thread that makes the Journal, which in these tests is also the one that calls run().
  std::thread::id caller = std::this_thread::get_id();

  void note(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  // Takes no lock, so it must not be called while frames are still running.
  bool happened(const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

// Fails (or throws) at one stage of one frame.
class FakeFrame : public PipelineFrame {
 public:
  FakeFrame(int index, Journal& journal, int failing, Stage stage, bool throws)
      : index_(index), journal_(journal), fails_(index == failing ? stage : Stage::none), throws_(throws) {
    // The count reached by this increment is kept in a local, so the peak is right even if other
    // frames come or go before the lock is taken.
    const int alive = ++journal_.alive;
    std::lock_guard<std::mutex> lock(journal_.mutex);
    journal_.mostAlive = std::max(journal_.mostAlive, alive);
  }
  ~FakeFrame() override {
    --journal_.alive;
    std::lock_guard<std::mutex> lock(journal_.mutex);
    if (std::this_thread::get_id() == journal_.caller) journal_.freedOnTheCallingThread.push_back(index_);
  }

  bool load() override { return run(Stage::load, "load"); }
  bool render() override { return run(Stage::render, "render"); }
  bool write() override { return run(Stage::write, "write"); }
  // One byte a frame against a limit of 2^30 leaves room for any number in flight that the tests
  // ask for.
  std::optional<std::uint64_t> footprint() const override { return 1; }
  std::uint64_t memoryLimit() const override { return 1u << 30; }
  int index() const { return index_; }

 private:
  bool run(Stage stage, const std::string& name) {
    // Noted before the failure is acted on, so a stage that fails or throws still counts as having
    // happened.
    journal_.note(name + std::to_string(index_));
    if (fails_ != stage) return true;
    if (throws_) throw std::runtime_error("thrown by " + name + std::to_string(index_));
    return false;
  }

  const int index_;
  Journal& journal_;
  const Stage fails_;
  const bool throws_;
};

// The default failing of -1 matches no index, so each frame succeeds unless a test names one.
void run(Journal& journal, int count, unsigned inFlight, int failing = -1, Stage stage = Stage::none,
         bool throws = false) {
  sorvel::runFramePipeline<FakeFrame>(
      count, inFlight,
      [&](std::size_t i) { return std::make_unique<FakeFrame>(static_cast<int>(i), journal, failing, stage, throws); },
      [&](FakeFrame& frame, bool ok) {
        std::lock_guard<std::mutex> lock(journal.mutex);
        journal.finished.push_back(frame.index());
        journal.finishedOk.push_back(ok);
      });
}

}  // namespace

TEST(RenderFramePipeline, FinishesEveryFrameInOrderWithAtMostTheFramesInFlight) {
  for (unsigned inFlight : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(inFlight);
    Journal journal;
    run(journal, 12, inFlight);
    std::vector<int> order(12);
    for (int i = 0; i < 12; ++i) order[i] = i;
    EXPECT_EQ(journal.finished, order);
    EXPECT_EQ(std::count(journal.finishedOk.begin(), journal.finishedOk.end(), true), 12);
    // An upper bound rather than an equality, since thread timing may keep the peak lower.
    EXPECT_LE(journal.mostAlive, static_cast<int>(inFlight));
    EXPECT_EQ(journal.alive, 0);
    // Each stage sees the frames in order.
    for (const std::string stage : {"load", "render", "write"}) {
      // Events of different stages interleave when several frames are in flight, so the order is
      // checked one stage at a time.
      std::vector<std::string> seen;
      for (const std::string& e : journal.events)
        if (e.rfind(stage, 0) == 0) seen.push_back(e);
      std::vector<std::string> expected;
      for (int i = 0; i < 12; ++i) expected.push_back(stage + std::to_string(i));
      EXPECT_EQ(seen, expected);
    }
  }
  Journal one;
  run(one, 3, 1);
  EXPECT_EQ(one.events, (std::vector<std::string>{"load0", "render0", "write0", "load1", "render1", "write1", "load2",
                                                  "render2", "write2"}))
      << "one in flight is one frame at a time";
}

// The thread that renders the frames does not free them: a frame freed is
// a slot free once the loading or the writing thread has freed it. Only
// frames finished after the last write are freed at the end of the run.
TEST(RenderFramePipeline, FinishedFramesAreFreedOffTheRenderingThread) {
  for (unsigned inFlight : {1u, 2u, 3u}) {
    SCOPED_TRACE(inFlight);
    Journal journal;
    run(journal, 8, inFlight);
    EXPECT_EQ(journal.alive, 0);
    EXPECT_LE(journal.mostAlive, static_cast<int>(inFlight));
    // The frames that may be freed here are the last inFlight + 1 of the eight: with 3 in flight,
    // frames 4 to 7.
    for (int frame : journal.freedOnTheCallingThread) EXPECT_GE(frame, 8 - static_cast<int>(inFlight) - 1);
  }
}

TEST(RenderFramePipeline, TheFirstFailingFrameIsFinishedLastAndNothingAfterItIsWritten) {
  for (Stage stage : {Stage::load, Stage::render, Stage::write})
    for (int failing : {0, 3, 5})
      for (unsigned inFlight : {1u, 3u}) {
        SCOPED_TRACE("stage " + std::to_string(static_cast<int>(stage)) + ", frame " + std::to_string(failing) +
                     ", in flight " + std::to_string(inFlight));
        Journal journal;
        run(journal, 6, inFlight, failing, stage);
        std::vector<int> order;
        for (int i = 0; i <= failing; ++i) order.push_back(i);
        EXPECT_EQ(journal.finished, order);
        EXPECT_FALSE(journal.finishedOk.back());
        // Frames 0 to failing - 1 succeeded, which makes exactly failing of them.
        EXPECT_EQ(std::count(journal.finishedOk.begin(), journal.finishedOk.end(), true), failing);
        // Frames loaded before a write failed may still render, never be written.
        const int lastRendered = stage == Stage::write  ? failing + static_cast<int>(inFlight) - 1
                                 : stage == Stage::load ? failing - 1
                                                        : failing;
        for (int later = failing + 1; later < 6; ++later)
          EXPECT_FALSE(journal.happened("write" + std::to_string(later))) << later;
        for (int later = lastRendered + 1; later < 6; ++later)
          EXPECT_FALSE(journal.happened("render" + std::to_string(later))) << later;
        // A frame that fails to load or render is finished with false but skips its write.
        EXPECT_EQ(journal.happened("write" + std::to_string(failing)), stage == Stage::write);
        EXPECT_EQ(journal.alive, 0);
      }
}

TEST(RenderFramePipeline, WhatAStageThrowsComesOutOnceTheFramesBeforeAreFinished) {
  for (Stage stage : {Stage::load, Stage::render, Stage::write}) {
    SCOPED_TRACE(static_cast<int>(stage));
    Journal journal;
    EXPECT_THROW(run(journal, 6, 3, 2, stage, true), std::runtime_error);
    // Frame 2 is absent here: a frame that throws is not passed to the finishing callback, unlike
    // one whose stage returns false.
    EXPECT_EQ(journal.finished, (std::vector<int>{0, 1}));
    EXPECT_FALSE(journal.happened("write3"));
    EXPECT_EQ(journal.alive, 0);
  }
}

TEST(RenderFramesInFlight, AsManyAsFitInAThirdOfTheMemory) {
  struct Case {
    std::optional<std::uint64_t> frame;
    std::uint64_t memory;
    unsigned expected;
  };
  // A third of 599 is under 200 and holds one frame of 100, a third of 600 holds two. The result
  // is at least 1 and at most kMostFramesInFlight, and a footprint of zero gives that maximum.
  const Case cases[] = {
      {std::nullopt, 1ull << 40, 1},  // not known: one at a time
      {100, 0, 1},                    // memory not known
      {100, 599, 1},
      {100, 600, 2},
      {100, 900, 3},
      {100, 1ull << 40, sorvel::kMostFramesInFlight},
      {0, 1000, sorvel::kMostFramesInFlight},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sorvel::framesInFlight(c.frame, c.memory), c.expected) << c.memory;
}
