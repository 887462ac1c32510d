#include "defocus/RowBlocks.h"

#include <algorithm>
#include <cstring>

using namespace DD::Image;

void ztRowBlocks::prepare(const Box& area, const ChannelSet& channels) {
  area_ = area;
  channels_ = channels;
  order_.clear();
  for (Channel z : channels) order_.push_back(z);
  blockCount_ = area.empty() ? 0 : (area.h() + kLines - 1) / kLines;
  blocks_.reset(blockCount_ > 0 ? new Block[blockCount_] : nullptr);
}

bool ztRowBlocks::serves(int y, int x, int r, const ChannelSet& channels) const {
  return blockCount_ > 0 && y >= area_.y() && y < area_.t() && x == area_.x() && r == area_.r() &&
         channels == channels_;
}

int ztRowBlocks::linesOf(int block) const { return std::min(kLines, area_.t() - (area_.y() + block * kLines)); }

void ztRowBlocks::fill(int block, const Compute& compute) {
  Block& b = blocks_[block];
  const int width = area_.w(), channels = static_cast<int>(order_.size());
  std::vector<float> values;
  try {
    values.resize(static_cast<std::size_t>(linesOf(block)) * channels * width);
    compute(area_.y() + block * kLines, linesOf(block), [&](int line, Channel z) {
      const int c = static_cast<int>(std::find(order_.begin(), order_.end(), z) - order_.begin());
      return values.data() + (static_cast<std::size_t>(line) * channels + c) * width - area_.x();
    });
  } catch (...) {
    // Threads waiting for the block claim it again rather than wait forever.
    std::lock_guard<std::mutex> lock(b.mutex);
    b.state = Block::kEmpty;
    b.ready.notify_all();
    throw;
  }
  std::lock_guard<std::mutex> lock(b.mutex);
  b.values = std::move(values);
  b.state = Block::kReady;
  b.ready.notify_all();
}

bool ztRowBlocks::fillLater(int block, const Compute& compute) {
  for (int later = block + 1; later < blockCount_; ++later) {
    int empty = Block::kEmpty;
    if (blocks_[later].state.load(std::memory_order_relaxed) == Block::kEmpty &&
        blocks_[later].state.compare_exchange_strong(empty, Block::kComputing)) {
      fill(later, compute);
      return true;
    }
  }
  return false;
}

bool ztRowBlocks::copyRow(int y, Row& out) {
  const int block = (y - area_.y()) / kLines, line = (y - area_.y()) % kLines;
  Block& b = blocks_[block];
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.state != Block::kReady) return false;
  const int width = area_.w();
  for (std::size_t c = 0; c < order_.size(); ++c)
    std::memcpy(out.writable(order_[c]) + area_.x(), &b.values[(line * order_.size() + c) * width],
                sizeof(float) * width);
  // Once every row is out the block is dropped; a row asked for again
  // computes it anew.
  b.delivered.set(line);
  if (static_cast<int>(b.delivered.count()) == linesOf(block)) {
    b.values = {};
    b.delivered.reset();
    b.state = Block::kEmpty;
  }
  return true;
}

void ztRowBlocks::deliver(int y, Row& out, const Compute& compute) {
  const int block = (y - area_.y()) / kLines;
  Block& b = blocks_[block];
  for (;;) {
    int empty = Block::kEmpty;
    if (b.state.compare_exchange_strong(empty, Block::kComputing)) fill(block, compute);
    if (copyRow(y, out)) return;
    if (fillLater(block, compute)) continue;
    std::unique_lock<std::mutex> lock(b.mutex);
    b.ready.wait(lock, [&] { return b.state != Block::kComputing; });
  }
}
