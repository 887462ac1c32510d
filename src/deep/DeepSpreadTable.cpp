/*
 * Derives source rows' spreads on demand and shares them between threads, one slot per row going
 * from empty through computing to ready and back. prepare lays out the slots and expectGathering
 * counts the uses to come; after that each gathering pairs hold with gathered. While rows are
 * gathered, one mutex guards slot states and byte counts, and a condition variable wakes threads
 * waiting for a row.
 */
#include "deep/DeepSpreadTable.h"

#include <algorithm>

void ztDeepSpreadTable::prepare(const ztDeepSpreadSource& source, int firstRow, int endRow) {
  source_ = source;
  firstRow_ = firstRow;
  endRow_ = std::max(firstRow, endRow);
  slots_.reset(endRow_ > firstRow_ ? new Slot[endRow_ - firstRow_] : nullptr);
  bytes_ = peakBytes_ = 0;
}

void ztDeepSpreadTable::expectGathering(int first, int end) {
  for (int ry = first; ry < end; ++ry) {
    ++slot(ry).expected;
    ++slot(ry).gatherings;
  }
}

// Entered and left with the lock held, even on a throw; it is dropped only while the row is
// derived, so other rows can proceed meanwhile.
void ztDeepSpreadTable::compute(int ry, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::shared_ptr<const ztDeepSpreadRow> row;
  try {
    row = std::make_shared<const ztDeepSpreadRow>(deepSpreadRow(source_, ry));
  } catch (...) {
    lock.lock();
    // Without the reset and the wake-up, threads waiting for this row would sleep on; a woken one
    // finds it empty and claims it.
    slot(ry).state = Slot::kEmpty;
    settled_.notify_all();
    throw;
  }
  lock.lock();
  Slot& s = slot(ry);
  s.row = std::move(row);
  s.state = Slot::kReady;
  bytes_ += s.row->bytes();
  peakBytes_ = std::max(peakBytes_, bytes_);
  settled_.notify_all();
}

ztDeepSpreadTable::Held ztDeepSpreadTable::hold(int first, int end) {
  Held rows(end - first);
  std::unique_lock<std::mutex> lock(mutex_);
  // Rows no thread has claimed first, so that threads gathering the same
  // rows compute different ones; then the others as they become ready.
  for (int ry = first; ry < end; ++ry)
    if (slot(ry).state == Slot::kEmpty) {
      slot(ry).state = Slot::kComputing;
      compute(ry, lock);
    }
  for (int ry = first; ry < end; ++ry)
    for (Slot& s = slot(ry); !rows[ry - first];) {
      if (s.state == Slot::kReady) {
        rows[ry - first] = s.row;
      } else if (s.state == Slot::kEmpty) {
        // Released meanwhile, or its computation failed elsewhere.
        s.state = Slot::kComputing;
        compute(ry, lock);
      } else {
        settled_.wait(lock);
      }
    }
  return rows;
}

void ztDeepSpreadTable::gathered(int first, int end) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int ry = first; ry < end; ++ry) {
    Slot& s = slot(ry);
    // With 3 gatherings expected, the first two calls only count down and the third releases the
    // row.
    if (--s.gatherings > 0 || s.state != Slot::kReady) continue;
    // Gatherings asked for again count anew.
    s.gatherings = s.expected;
    bytes_ -= s.row->bytes();
    // Drops the table's reference only: a row still in some thread's Held lives on until that is
    // gone.
    s.row.reset();
    s.state = Slot::kEmpty;
  }
}

std::size_t ztDeepSpreadTable::peakBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakBytes_;
}
