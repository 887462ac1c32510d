#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "deep/DeepSpreadRow.h"

// The deep spread of every source row a frame's output rows gather: each
// row's samples are merged and turned into entries once, by the first thread
// that needs the row, and shared by every output row gathering it. A row is
// released once every gathering counted for it is done (or at the next
// opening), so only the rows around those being computed are held.
class ztDeepSpreadTable {
 public:
  using Held = std::vector<std::shared_ptr<const ztDeepSpreadRow>>;

  ztDeepSpreadTable() = default;
  ztDeepSpreadTable(const ztDeepSpreadTable&) = delete;
  ztDeepSpreadTable& operator=(const ztDeepSpreadTable&) = delete;

  // Forgets every row; rows [firstRow, endRow) then come from `source`.
  // Not while rows are being read.
  void prepare(const ztDeepSpreadSource& source, int firstRow, int endRow);
  const ztDeepSpreadSource& source() const { return source_; }
  // Counts one future gathering of rows [first, end), which keeps them until
  // it is done.
  void expectGathering(int first, int end);

  // Rows [first, end) (within the prepared ones) for a gathering, entry
  // ry - first for row ry: computes those no thread has claimed, then waits
  // for those other threads are computing. Rethrows what a computation
  // threw, leaving that row to be computed again.
  Held hold(int first, int end);
  // Ends a gathering of rows [first, end): rows no expected gathering needs
  // any more are released, computed again if asked for again.
  void gathered(int first, int end);

  // The most memory the rows held at once since the opening.
  std::size_t peakBytes() const;

 private:
  struct Slot {
    enum State { kEmpty, kComputing, kReady };
    State state = kEmpty;
    std::shared_ptr<const ztDeepSpreadRow> row;
    int gatherings = 0;  // expected and not yet done
    int expected = 0;
  };
  Slot& slot(int ry) { return slots_[ry - firstRow_]; }
  // Computes row ry, which the caller has claimed, with the lock released.
  void compute(int ry, std::unique_lock<std::mutex>& lock);

  ztDeepSpreadSource source_;
  int firstRow_ = 0, endRow_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::size_t bytes_ = 0, peakBytes_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable settled_;
};
