/*
 * Computes rows on demand and packs each into a single allocation, plane after plane. A caller of
 * plane() goes through ready(), which returns a finished row, claims an empty one or sleeps until
 * the claiming thread is done. Only the claimant writes a line's values, and the release store of
 * kReady publishes them to the others.
 */
#include "host/RowCache.h"

#include <cstring>

#include "host/Iop.h"

namespace DD::Image {

RowCache::RowCache(int firstRow, int endRow, int x, int r, const ChannelSet& channels)
    : firstRow_(firstRow), endRow_(std::max(firstRow, endRow)), x_(x), r_(std::max(x, r)), channels_(channels),
      slot_(kChannelCount, -1), lines_(new Line[endRow_ - firstRow_]) {
  for (Channel z : channels_) slot_[z] = planes_++;
}

const float* RowCache::plane(Iop& iop, int y, Channel z) {
  const Line& line = ready(iop, y);
  // With 100 columns from x_ = 10, slot 2 starts at element 200 and the pointer returned is values
  // + 190, so column 10 reads element 200.
  return line.values.get() + static_cast<std::size_t>(slot_[z]) * (r_ - x_) - x_;
}

const RowCache::Line& RowCache::ready(Iop& iop, int y) {
  Line& line = lines_[y - firstRow_];
  for (;;) {
    int state = line.state.load(std::memory_order_acquire);
    if (state == kReady) return line;
    // Losing this exchange puts the winner's state in `state`, so the test below can wait at once.
    if (state == kEmpty && line.state.compare_exchange_strong(state, kComputing, std::memory_order_acq_rel)) {
      computeOrRelease(iop, y, line);
      return line;
    }
    // Another thread is computing this row; it leaves it ready or empty again.
    if (state == kComputing) line.state.wait(kComputing, std::memory_order_acquire);
  }
}

void RowCache::computeOrRelease(Iop& iop, int y, Line& line) {
  try {
    compute(iop, y, line);
  } catch (...) {
    // Threads waiting for the row claim it again rather than wait forever.
    line.state.store(kEmpty, std::memory_order_release);
    line.state.notify_all();
    throw;
  }
  line.state.store(kReady, std::memory_order_release);
  line.state.notify_all();
}

void RowCache::compute(Iop& iop, int y, Line& line) {
  const int width = r_ - x_;
  Row row(x_, r_);
  iop.computeRow(y, x_, r_, channels_, row);
  line.values.reset(new float[static_cast<std::size_t>(planes_) * width]);
  for (Channel z : channels_)
    std::memcpy(line.values.get() + static_cast<std::size_t>(slot_[z]) * width, row[z] + x_, sizeof(float) * width);
}

}  // namespace DD::Image
