/*
 * Sizes the memory of a flat defocus and builds the state its output rows share. Preparation is a
 * chain: the channels give the spread plan, the padded output area gives the source rows to
 * tabulate, and the output blocks give how often each of those rows is gathered. The table takes
 * all three. The revealed background comes last, because it is made from the prepared table and
 * may then edit its rows.
 */
#include "defocus/FlatDefocusFrame.h"

#include <algorithm>
#include <vector>

#include "defocus/SliceAccumulators.h"
#include "defocus/SourceRows.h"
#include "host/Thread.h"

using namespace DD::Image;

std::uint64_t spreadTableRowBytes(int width, int channels, bool chromatic, bool revealBackground, int clipGroups,
                                  bool breathing) {
  ChannelSet values;
  for (int c = 0; c < channels; ++c) values += static_cast<Channel>(Chan_Red + c);
  const std::size_t planes = spreadPlanes(values, chromatic, revealBackground, clipGroups, breathing).all().size();
  return static_cast<std::uint64_t>(std::max(0, width)) * planes * sizeof(float);
}

std::uint64_t sliceAccumulatorBytes(int width, int slices, int colourRows, int weightRows) {
  return ztSliceAccumulators::floatsFor(slices, ztRowBlocks::kLines, colourRows, weightRows, 0, width) *
         sizeof(float);
}

// A value a channel and a column for each source pixel at most.
std::uint64_t revealedBackgroundBytes(int width, int height, int channels) {
  // Each factor is widened before multiplying, so the product is not taken in int: 1920 x 1080
  // with 4 channels gives 2,073,600 x 5 x 4 = 41,472,000 bytes.
  return static_cast<std::uint64_t>(std::max(0, width)) * static_cast<std::uint64_t>(std::max(0, height)) *
         static_cast<std::uint64_t>(channels + 1) * sizeof(float);
}

namespace {

// Every source pixel the requested rows can gather: the output area, padded,
// over clamped source rows.
Box tableArea(const Box& rows, int pad, const Iop& image) {
  return Box(rows.x() - pad, clampedSourceRow(image, rows.y() - pad), rows.r() + pad,
             clampedSourceRow(image, rows.t() - 1 + pad) + 1);
}

// How many blocks of output lines gather each row of the table area: a
// block's lines gather the source rows within pad of them, clamped.
std::vector<int> gathersOfRows(const ztRowBlocks& blocks, int pad, const Iop& image, const Box& area) {
  std::vector<int> gathers(area.h(), 0);
  for (int b = 0; b < blocks.blockCount(); ++b) {
    const int y = blocks.firstRow(b), t = y + blocks.linesOf(b);
    // Counts one gather per line, not per distinct row, because a block later releases its rows
    // the same way. With pad 2 and a block starting at the image's first row 0, lines -2, -1 and 0
    // all count for row 0.
    for (int yy = y - pad; yy < t + pad; ++yy) ++gathers[clampedSourceRow(image, yy) - area.y()];
  }
  return gathers;
}

}  // namespace

void ztFlatDefocusFrame::forget() {
  prepared = false;
  blocks.prepare(Box(), ChannelSet(), 1);
  table.invalidate();
  reveal.clear();
}

void ztFlatDefocusFrame::prepare(const ztDefocusSetup& frameSetup, const ztDefocusInputs& frameInputs,
                                 const Box& outputArea, const ChannelSet& outputChannels) {
  prepared = false;
  blocks.prepare(Box(), ChannelSet(), 1);
  reveal.clear();
  setup = frameSetup;
  inputs = frameInputs;
  const ChannelSet& process = setup.processChannels;
  const ChannelSet values = process.all() ? outputChannels : process;
  plan = makeSpreadPlan(setup, values);
  const Box area = tableArea(outputArea, setup.kernelHalfSize, *inputs.image);
  // Leaves `prepared` false and the blocks empty, so no block serves a row.
  if (area.empty()) return;
  const unsigned threads = std::max(1u, Thread::numCPUs);
  // Must come before the table, whose gather counts are read from this block layout.
  blocks.prepare(outputArea, values, threads);
  table.prepare(setup, inputs, plan, area, spreadPlanes(values, setup, plan, setup.revealBackground),
                gathersOfRows(blocks, setup.kernelHalfSize, *inputs.image, area));
  if (setup.revealBackground) {
    reveal.prepare(table, threads, setup.hiddenFill, setup.splitMixedPixels);
    if (reveal.splitsPixels()) table.editRows([this](int ry, Row& row) { reveal.editRow(ry, row); });
  }
  prepared = true;
}
