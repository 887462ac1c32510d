#include "deep/DeepDefocusFrame.h"

#include <algorithm>

#include "deep/DeepDefocusLines.h"
#include "deep/DeepSpreadRow.h"
#include "defocus/CopyInputRow.h"
#include "host/Thread.h"

using namespace DD::Image;

std::uint64_t deepSpreadEntryBytes(int channels, bool chromatic) {
  const int fields = kEntryShift0 + (chromatic ? kChromaticClassCount : 0) + channels;
  return sizeof(int) + static_cast<std::uint64_t>(fields) * sizeof(float);
}

void ztDeepDefocusFrame::forget() {
  prepared_ = false;
  for (std::unique_ptr<Region>& region : regions_) region.reset();
  plan_ = {};
}

void ztDeepDefocusFrame::prepare(const ztDefocusSetup& setup, const ztDeepDefocusInputs& inputs,
                                 const Box& outputArea, const ChannelSet& outputChannels,
                                 std::span<const int> regions) {
  forget();
  setup_ = setup;
  inputs_ = inputs;
  const ChannelSet& process = setup.processChannels;
  values_ = process.all() ? outputChannels : process;
  const Format& format = setup.format;
  if (outputArea.empty() || values_.empty() || !inputs.deep || setup.kernelBank.empty() || format.w() <= 0 ||
      format.h() <= 0)
    return;
  plan_ = makeSpreadPlan(setup, values_);
  // Every source position the output rows gather: the area padded, over
  // clamped source rows.
  const int pad = setup.kernelHalfSize;
  ztDeepSpreadSource source{setup, inputs, values_, 0, outputArea.x() - pad, outputArea.r() + pad};
  const ztGatheredRows rows = gatheredRows(setup, outputArea.y(), outputArea.h());
  for (int region : regions) {
    if (region < 0 || region >= kRegions || regions_[region]) continue;
    regions_[region] = std::make_unique<Region>();
    source.region = region;
    ztDeepSpreadTable& table = regions_[region]->table;
    table.prepare(source, rows.first, rows.end);
    ztRowBlocks& blocks = regions_[region]->blocks;
    blocks.prepare(outputArea, values_, std::max(1u, Thread::numCPUs));
    // Each block of output rows gathers its source rows once.
    for (int b = 0; b < blocks.blockCount(); ++b) {
      const ztGatheredRows block = gatheredRows(setup, blocks.firstRow(b), blocks.linesOf(b));
      table.expectGathering(block.first, block.end);
    }
  }
  prepared_ = true;
}

bool ztDeepDefocusFrame::serves(int region, int y, int x, int r, const ChannelSet& channels) const {
  if (!prepared_ || region < 0 || region >= kRegions || !regions_[region]) return false;
  ChannelSet spread = channels;
  spread &= setup_.processChannels;
  return !spread.empty() && regions_[region]->blocks.serves(y, x, r, spread);
}

void ztDeepDefocusFrame::deliver(int region, int y, int x, int r, const ChannelSet& channels, Row& out) {
  copyInputRow(*inputs_.image, y, x, r, channels, out);
  Region& shared = *regions_[region];
  shared.blocks.deliver(y, out, [&](int first, int lines, const ztLineTarget& target) {
    deepDefocusLines(shared.table, plan_, first, lines, x, r, values_, target);
  });
}

std::size_t ztDeepDefocusFrame::peakTableBytes() const {
  std::size_t total = 0;
  for (const std::unique_ptr<Region>& region : regions_)
    if (region) total += region->table.peakBytes();
  return total;
}
