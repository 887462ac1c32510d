#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "deep/DeepDefocusInputs.h"
#include "deep/DeepSpreadTable.h"
#include "defocus/DefocusSetup.h"
#include "defocus/RowBlocks.h"
#include "defocus/SpreadPlan.h"
#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Row.h"

// Bytes of one entry of a deep spread table spreading `channels` channels
// (with field clipping, for `clipGroups` plan groups): its column and its
// fields.
std::uint64_t deepSpreadEntryBytes(int channels, bool chromatic, int clipGroups, bool breathing = false);

// What every row of the deep defocus shares through one opening of the
// node: the setup and inputs it was made for, how channels share kernels,
// and for each region in use (0 every sample; 1 and 2 the front and back
// apart) the deep spread table and the blocks of output rows computed
// together.
class ztDeepDefocusFrame {
 public:
  static constexpr int kRegions = 3;

  // Derives them for the rows of `outputArea` of an opening, for `regions`;
  // `outputChannels` are the node's, spread when every channel is processed.
  void prepare(const ztDefocusSetup& setup, const ztDeepDefocusInputs& inputs, const DD::Image::Box& outputArea,
               const DD::Image::ChannelSet& outputChannels, std::span<const int> regions);
  // Nothing is shared: the opening does not defocus deep input.
  void forget();

  bool prepared() const { return prepared_; }
  // Whether row y over [x, r) of `channels` for `region` is one of the
  // blocks' rows.
  bool serves(int region, int y, int x, int r, const DD::Image::ChannelSet& channels) const;
  // Writes such a row: `channels` as input 0 has them, the spread ones
  // defocused.
  void deliver(int region, int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
  // Whether a row the blocks do not serve (outside the area, another span)
  // can still be spread with the opening's plan: `channels` of a region it
  // prepared.
  bool spreadsStray(int region, const DD::Image::ChannelSet& channels) const;
  // Writes such a row as deliver() would: a frame of its own, a spread table
  // of the rows it gathers, spread as the blocks' lines are.
  void deliverStray(int region, int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
  // The most memory the spread tables' rows held at once since the opening
  // (each table's own peak, summed).
  std::size_t peakTableBytes() const;

 private:
  bool prepares(int region) const;
  struct Region {
    ztDeepSpreadTable table;
    ztRowBlocks blocks;
  };

  bool prepared_ = false;
  ztDefocusSetup setup_;
  ztDeepDefocusInputs inputs_;
  DD::Image::ChannelSet values_;
  ztSpreadPlan plan_;
  std::unique_ptr<Region> regions_[kRegions];
};
