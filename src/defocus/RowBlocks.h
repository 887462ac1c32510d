#pragma once

#include <cstdint>

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Row.h"

// Where a computation of consecutive output lines puts line `line` of channel
// z: a row indexed by absolute column.
using ztLineTarget = std::function<float*(int line, DD::Image::Channel z)>;

// The flat defocus output of one opening's span, computed kLines rows at a
// time so that each source pixel is set up once per block instead of once per
// output row. The first thread asking for a row of a block computes the whole
// block and keeps it until each of its rows has been handed out. A thread
// whose block another thread is computing computes a later block meanwhile,
// so rows handed out in ascending order to many threads keep all of them
// busy. The span's last blocks are shorter when several threads share it, so
// that they run out of work together instead of waiting up to a whole block
// for the last one.
class ztRowBlocks {
 public:
  static constexpr int kLines = 8;
  // Bytes one block holds over `width` columns of `channels` channels.
  static std::uint64_t blockBytes(int width, int channels) {
    return static_cast<std::uint64_t>(kLines) * static_cast<std::uint64_t>(channels) *
           static_cast<std::uint64_t>(width) * sizeof(float);
  }
  // Computes `lines` output rows from row y into `target`.
  using Compute = std::function<void(int y, int lines, const ztLineTarget& target)>;

  // Forgets every block; blocks then cover the rows of `area` over its span,
  // with `channels`, for `threads` threads.
  void prepare(const DD::Image::Box& area, const DD::Image::ChannelSet& channels, unsigned threads);
  // The blocks, top to bottom: block b holds `linesOf(b)` rows from `firstRow(b)`.
  int blockCount() const { return blockCount_; }
  int firstRow(int block) const { return starts_[block]; }
  int linesOf(int block) const { return starts_[block + 1] - starts_[block]; }
  // Whether a request for row y is one of the blocks' rows.
  bool serves(int y, int x, int r, const DD::Image::ChannelSet& channels) const;
  // Writes the blocks' channels of row y into out.
  void deliver(int y, DD::Image::Row& out, const Compute& compute);

 private:
  struct Block {
    enum State { kEmpty, kComputing, kReady };
    std::atomic<int> state{kEmpty};
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<float> values;  // line by line, channel by channel, the span's columns
    std::bitset<kLines> delivered;  // the lines handed out since it was filled
  };

  int blockOf(int y) const;
  void fill(int block, const Compute& compute);
  // Claims and fills the first unclaimed block after `block`; false when none is left.
  bool fillLater(int block, const Compute& compute);
  // Copies line `line` out of the block when it is ready; false when not.
  bool copyRow(int block, int line, DD::Image::Row& out);

  DD::Image::Box area_;
  DD::Image::ChannelSet channels_;
  std::vector<DD::Image::Channel> order_;  // channels_ in their place in a line
  std::unique_ptr<Block[]> blocks_;
  int blockCount_ = 0;
  std::vector<int> starts_;  // each block's first row, then the area's end
};
