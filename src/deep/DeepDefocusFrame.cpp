/*
 * Shares one spread plan, and for each region in use one spread table and one set of row blocks,
 * among the output rows of an opening. A successful prepare() has to come first; a caller then
 * asks serves() about a block row, or spreadsStray() about another, before calling deliver() or
 * deliverStray(). Both copy the input row and let the defocused channels overwrite it. Both also
 * end in deepDefocusLines(), the stray row with a table of its own.
 */
#include "deep/DeepDefocusFrame.h"

#include <algorithm>

#include "deep/DeepDefocusLines.h"
#include "deep/DeepSpreadRow.h"
#include "defocus/CopyInputRow.h"
#include "host/Thread.h"

using namespace DD::Image;

std::uint64_t deepSpreadEntryBytes(int channels, bool chromatic, int clipGroups, bool breathing) {
  // As ztDeepSpreadSource lays them out: the clipping disc and two passes' weights a group, breathing's shift.
  const int clipFields = clipGroups > 0 ? 3 + 2 * clipGroups : 0;
  // With 2 clip groups clipFields is 3 + 2 * 2 = 7; the int added below is the entry's column.
  const int fields = kEntryShift0 + (chromatic ? kChromaticClassCount : 0) + clipFields + (breathing ? 2 : 0) + channels;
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
  // Clearing first means the early return below leaves prepared_ false, so serves() and
  // spreadsStray() refuse rows.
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
  // The source points at plan_, so the plan has to be made before it. Region 0 is replaced in the
  // loop. An area of [100, 150) with a pad of 10 gathers columns [90, 160).
  ztDeepSpreadSource source{setup, inputs, values_, 0, outputArea.x() - pad, outputArea.r() + pad, &plan_};
  const ztGatheredRows rows = gatheredRows(setup, outputArea.y(), outputArea.h());
  for (int region : regions) {
    // Regions out of range are ignored, and one listed twice is prepared once.
    if (region < 0 || region >= kRegions || regions_[region]) continue;
    regions_[region] = std::make_unique<Region>();
    source.region = region;
    ztDeepSpreadTable& table = regions_[region]->table;
    table.prepare(source, rows.first, rows.end);
    ztRowBlocks& blocks = regions_[region]->blocks;
    blocks.prepare(outputArea, values_, std::max(1u, Thread::numCPUs));
    // Each block of output rows gathers its source rows once.
    for (int b = 0; b < blocks.blockCount(); ++b) {
      // Padded ranges of neighbouring blocks can overlap, so several blocks may announce the same
      // source row; deepDefocusLines() reports each gathering back through gathered().
      const ztGatheredRows block = gatheredRows(setup, blocks.firstRow(b), blocks.linesOf(b));
      table.expectGathering(block.first, block.end);
    }
  }
  prepared_ = true;
}

namespace {

ChannelSet spreadOf(const ChannelSet& channels, const ztDefocusSetup& setup) {
  ChannelSet spread = channels;
  spread &= setup.processChannels;
  return spread;
}

}  // namespace

bool ztDeepDefocusFrame::prepares(int region) const {
  return prepared_ && region >= 0 && region < kRegions && regions_[region];
}

bool ztDeepDefocusFrame::serves(int region, int y, int x, int r, const ChannelSet& channels) const {
  const ChannelSet spread = spreadOf(channels, setup_);
  return prepares(region) && !spread.empty() && regions_[region]->blocks.serves(y, x, r, spread);
}

bool ztDeepDefocusFrame::spreadsStray(int region, const ChannelSet& channels) const {
  const ChannelSet spread = spreadOf(channels, setup_);
  return prepares(region) && !spread.empty() && values_.contains(spread);
}

void ztDeepDefocusFrame::deliver(int region, int y, int x, int r, const ChannelSet& channels, Row& out) {
  copyInputRow(*inputs_.image, y, x, r, channels, out);
  // The region is dereferenced unchecked, so serves() must have accepted this row.
  Region& shared = *regions_[region];
  shared.blocks.deliver(y, out, [&](int first, int lines, const ztLineTarget& target) {
    deepDefocusLines(shared.table, plan_, first, lines, x, r, values_, target);
  });
}

void ztDeepDefocusFrame::deliverStray(int region, int y, int x, int r, const ChannelSet& channels, Row& out) {
  copyInputRow(*inputs_.image, y, x, r, channels, out);
  if (x >= r) return;
  const int pad = setup_.kernelHalfSize;
  const ztGatheredRows rows = gatheredRows(setup_, y, 1);
  ztDeepSpreadTable table;
  table.prepare(ztDeepSpreadSource{setup_, inputs_, values_, region, x - pad, r + pad, &plan_}, rows.first, rows.end);
  // The target ignores the line index because a single line is computed.
  deepDefocusLines(table, plan_, y, 1, x, r, values_, [&](int, Channel z) { return out.writable(z); });
}

std::size_t ztDeepDefocusFrame::peakTableBytes() const {
  std::size_t total = 0;
  // Tables built by deliverStray() are local to it and are not counted here.
  for (const std::unique_ptr<Region>& region : regions_)
    if (region) total += region->table.peakBytes();
  return total;
}
