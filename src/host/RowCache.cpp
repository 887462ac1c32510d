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
  return line.values.get() + static_cast<std::size_t>(slot_[z]) * (r_ - x_) - x_;
}

const RowCache::Line& RowCache::ready(Iop& iop, int y) {
  Line& line = lines_[y - firstRow_];
  int state = line.state.load(std::memory_order_acquire);
  if (state == 2) return line;
  int expected = 0;
  if (state == 0 && line.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    compute(iop, y, line);
    line.state.store(2, std::memory_order_release);
    line.state.notify_all();
    return line;
  }
  // Another thread is computing this row.
  while ((state = line.state.load(std::memory_order_acquire)) != 2) line.state.wait(state, std::memory_order_acquire);
  return line;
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
