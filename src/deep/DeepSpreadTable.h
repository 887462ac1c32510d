#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "deep/DeepSpreadRow.h"

// The deep spread of every source row a frame's output rows gather: each
// row's samples are merged and turned into entries once, by the first thread
// that needs the row, and shared by every output row gathering it until the
// next opening.
class ztDeepSpreadTable {
 public:
  ztDeepSpreadTable() = default;
  ztDeepSpreadTable(const ztDeepSpreadTable&) = delete;
  ztDeepSpreadTable& operator=(const ztDeepSpreadTable&) = delete;

  // Forgets every row; rows [firstRow, endRow) then come from `source`.
  // Not while rows are being read.
  void prepare(const ztDeepSpreadSource& source, int firstRow, int endRow);
  const ztDeepSpreadSource& source() const { return source_; }
  // Whether row ry over source columns [x, r) comes from the table.
  bool covers(int ry, int x, int r) const;

  // Makes rows [first, end) ready: computes those no thread has claimed,
  // then waits for those other threads are computing. Rethrows what a
  // computation threw, leaving that row to be computed again.
  void need(int first, int end);
  // A row made ready by need().
  const ztDeepSpreadRow& row(int ry) const { return slots_[ry - firstRow_].row; }

  // Memory held by the rows computed so far.
  std::size_t bytes() const;

 private:
  struct Slot {
    enum State { kEmpty, kComputing, kReady };
    std::atomic<int> state{kEmpty};
    ztDeepSpreadRow row;
  };
  // Computes the row when no thread has claimed it; false when one has.
  bool claimAndCompute(int ry);
  // Ends a computation: ready, or empty again after a failure.
  void settle(Slot& slot, int state);
  void waitUntilSettled(int ry);

  ztDeepSpreadSource source_;
  int firstRow_ = 0, endRow_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::mutex mutex_;
  std::condition_variable settled_;
};
