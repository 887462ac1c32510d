#include "deep/DeepSpreadTable.h"

#include <algorithm>

void ztDeepSpreadTable::prepare(const ztDeepSpreadSource& source, int firstRow, int endRow) {
  source_ = source;
  firstRow_ = firstRow;
  endRow_ = std::max(firstRow, endRow);
  slots_.reset(endRow_ > firstRow_ ? new Slot[endRow_ - firstRow_] : nullptr);
}

bool ztDeepSpreadTable::covers(int ry, int x, int r) const {
  return ry >= firstRow_ && ry < endRow_ && x >= source_.x && r <= source_.r;
}

bool ztDeepSpreadTable::claimAndCompute(int ry) {
  Slot& slot = slots_[ry - firstRow_];
  int empty = Slot::kEmpty;
  if (!slot.state.compare_exchange_strong(empty, Slot::kComputing)) return false;
  try {
    slot.row = deepSpreadRow(source_, ry);
  } catch (...) {
    settle(slot, Slot::kEmpty);
    throw;
  }
  settle(slot, Slot::kReady);
  return true;
}

void ztDeepSpreadTable::settle(Slot& slot, int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  slot.state.store(state);
  settled_.notify_all();
}

void ztDeepSpreadTable::waitUntilSettled(int ry) {
  Slot& slot = slots_[ry - firstRow_];
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return slot.state.load() != Slot::kComputing; });
}

void ztDeepSpreadTable::need(int first, int end) {
  for (int ry = first; ry < end; ++ry) claimAndCompute(ry);
  for (int ry = first; ry < end; ++ry)
    // A row whose computation failed elsewhere is empty again: compute it here.
    while (slots_[ry - firstRow_].state.load() != Slot::kReady)
      if (!claimAndCompute(ry)) waitUntilSettled(ry);
}

std::size_t ztDeepSpreadTable::bytes() const {
  std::size_t total = 0;
  for (int ry = firstRow_; ry < endRow_; ++ry)
    if (slots_[ry - firstRow_].state.load() == Slot::kReady) total += slots_[ry - firstRow_].row.bytes();
  return total;
}
