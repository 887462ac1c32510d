#include "defocus/RowBlocks.h"

#include <algorithm>
#include <cstring>

using namespace DD::Image;

namespace {

// Lines of each block over `rows` rows, top to bottom. With several threads
// the last blocks have 4 lines, then 2, as many of each as there are
// threads: the threads then finish within a short block of each other.
// Shorter blocks set each source pixel up for fewer lines, so only the
// span's end pays for them.
std::vector<int> blockLines(int rows, unsigned threads) {
  std::vector<int> tail;  // from the end up
  if (threads > 1)
    for (int lines : {2, 4})
      for (unsigned t = 0; t < threads && rows > 0; ++t) {
        tail.push_back(std::min(lines, rows));
        rows -= tail.back();
      }
  std::vector<int> lines;
  for (; rows > 0; rows -= ztRowBlocks::kLines) lines.push_back(std::min(ztRowBlocks::kLines, rows));
  lines.insert(lines.end(), tail.rbegin(), tail.rend());
  return lines;
}

}  // namespace

void ztRowBlocks::prepare(const Box& area, const ChannelSet& channels, unsigned threads) {
  area_ = area;
  channels_ = channels;
  order_.clear();
  for (Channel z : channels) order_.push_back(z);
  starts_.assign(1, area.y());
  if (!area.empty())
    for (int lines : blockLines(area.h(), threads)) starts_.push_back(starts_.back() + lines);
  blockCount_ = static_cast<int>(starts_.size()) - 1;
  blocks_.reset(blockCount_ > 0 ? new Block[blockCount_] : nullptr);
}

bool ztRowBlocks::serves(int y, int x, int r, const ChannelSet& channels) const {
  return blockCount_ > 0 && y >= area_.y() && y < area_.t() && x == area_.x() && r == area_.r() &&
         channels == channels_;
}

int ztRowBlocks::blockOf(int y) const {
  return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), y) - starts_.begin()) - 1;
}

void ztRowBlocks::fill(int block, const Compute& compute) {
  Block& b = blocks_[block];
  const int width = area_.w(), channels = static_cast<int>(order_.size());
  std::vector<float> values;
  try {
    values.resize(static_cast<std::size_t>(linesOf(block)) * channels * width);
    compute(firstRow(block), linesOf(block), [&](int line, Channel z) {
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

bool ztRowBlocks::copyRow(int block, int line, Row& out) {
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
  const int block = blockOf(y), line = y - firstRow(block);
  Block& b = blocks_[block];
  for (;;) {
    int empty = Block::kEmpty;
    if (b.state.compare_exchange_strong(empty, Block::kComputing)) fill(block, compute);
    if (copyRow(block, line, out)) return;
    if (fillLater(block, compute)) continue;
    std::unique_lock<std::mutex> lock(b.mutex);
    b.ready.wait(lock, [&] { return b.state != Block::kComputing; });
  }
}
