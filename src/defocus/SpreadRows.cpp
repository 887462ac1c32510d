/*
 * Shares computed rows among threads, each kept until its counted gathers are over. A row goes
 * from lend, which computes or reuses it under its line's mutex, to release, which drops it when
 * the count runs out. Readers hold shared pointers, so a dropped row lives until its last reader
 * lets go; only then does its buffer return to the pool that computeValues draws from.
 */
#include "defocus/SpreadRows.h"

#include <cstring>

using namespace DD::Image;

void ztSpreadRows::prepare(int firstRow, const std::vector<int>& gathers, int x, int r, const ChannelSet& planes) {
  firstRow_ = firstRow;
  rowCount_ = static_cast<int>(gathers.size());
  x_ = x;
  r_ = r;
  planes_.clear();
  for (Channel z : planes) planes_.push_back(z);
  lines_.reset(rowCount_ > 0 ? new Line[rowCount_] : nullptr);
  // A new pool, because buffers in the old one were sized for the former planes and span. Rows
  // still lent out return theirs to the old pool, which their deleters keep alive.
  buffers_ = std::make_shared<Buffers>();
  for (int i = 0; i < rowCount_; ++i) lines_[i].gathers.store(gathers[i], std::memory_order_relaxed);
}

void ztSpreadRows::clear() {
  rowCount_ = 0;
  lines_.reset();
}

std::shared_ptr<const float[]> ztSpreadRows::computeValues(int ry, const Compute& compute) const {
  Row row(x_, r_);
  compute(ry, row);
  const std::size_t width = static_cast<std::size_t>(r_ - x_);
  std::unique_ptr<float[]> buffer;
  {
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    if (!buffers_->spare.empty()) {
      buffer = std::move(buffers_->spare.back());
      buffers_->spare.pop_back();
    }
  }
  if (!buffer) buffer.reset(new float[planes_.size() * width]);
  std::shared_ptr<float[]> values(buffer.release(), [buffers = buffers_](float* dropped) {
    std::lock_guard<std::mutex> lock(buffers->mutex);
    try {
      buffers->spare.emplace_back(dropped);
    } catch (...) {
      delete[] dropped;  // no room to keep it
    }
  });
  for (std::size_t p = 0; p < planes_.size(); ++p)
    std::memcpy(values.get() + p * width, row[planes_[p]] + x_, sizeof(float) * width);
  return values;
}

std::shared_ptr<const float[]> ztSpreadRows::lend(int ry, bool counted, const Compute& compute, Row& out) {
  std::shared_ptr<const float[]> values;
  if (holdsRow(ry)) {
    Line& line = lines_[ry - firstRow_];
    // Other blocks wanting the row wait for the one computing it.
    std::lock_guard<std::mutex> lock(line.mutex);
    if (!line.values && counted) line.values = computeValues(ry, compute);
    values = line.values;
  }
  // Reached for a row outside those prepared, or for an uncounted read of a row not held.
  if (!values) values = computeValues(ry, compute);
  const std::size_t width = static_cast<std::size_t>(r_ - x_);
  // Moved back by x_ so that `out` is indexed by image column: with x_ = 100, column 100 reads the
  // plane's first float.
  for (std::size_t p = 0; p < planes_.size(); ++p) out.borrow(planes_[p], values.get() + p * width - x_);
  return values;
}

void ztSpreadRows::release(int ry) {
  if (!holdsRow(ry)) return;
  Line& line = lines_[ry - firstRow_];
  // fetch_sub gives the count before the subtraction: of two gathers the first sees 2 and returns,
  // the second sees 1 and drops the row.
  if (line.gathers.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  std::lock_guard<std::mutex> lock(line.mutex);
  line.values.reset();
}

int ztSpreadRows::heldRows() const {
  int held = 0;
  for (int i = 0; i < rowCount_; ++i) {
    std::lock_guard<std::mutex> lock(lines_[i].mutex);
    held += lines_[i].values ? 1 : 0;
  }
  return held;
}
