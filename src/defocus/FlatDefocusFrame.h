#pragma once

#include <cstdint>

#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "defocus/RevealBackground.h"
#include "defocus/RowBlocks.h"
#include "defocus/SpreadPlan.h"
#include "defocus/SpreadTable.h"
#include "host/Box.h"
#include "host/ChannelSet.h"

// Bytes of what the flat defocus holds, each as its own layout takes it: a
// source row of the spread table over `width` columns spreading `channels`
// channels (with field clipping, for `clipGroups` plan groups); one thread's slice accumulators for a block of lines; the
// background revealed behind nearer slices over `width` x `height` source
// pixels, at most a layer of values for each.
std::uint64_t spreadTableRowBytes(int width, int channels, bool chromatic, bool revealBackground, int clipGroups,
                                  bool breathing = false);
std::uint64_t sliceAccumulatorBytes(int width, int slices, int colourRows, int weightRows);
std::uint64_t revealedBackgroundBytes(int width, int height, int channels);

// What every row of the flat defocus shares through one opening of the node:
// the setup and inputs it was made for, how channels share kernels, the table
// of each source pixel's spread, the background revealed behind nearer slices
// when asked for, and the blocks of output rows computed together.
struct ztFlatDefocusFrame {
  // Derives them for the rows of `outputArea` of an opening; `outputChannels`
  // are the node's, spread when every channel is processed.
  void prepare(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const DD::Image::Box& outputArea,
               const DD::Image::ChannelSet& outputChannels);
  // Nothing is shared: the opening does not defocus flat input.
  void forget();

  bool prepared = false;
  ztDefocusSetup setup;
  ztDefocusInputs inputs;
  ztSpreadPlan plan;
  ztSpreadTable table;
  ztRevealBackground reveal;
  ztRowBlocks blocks;
};
