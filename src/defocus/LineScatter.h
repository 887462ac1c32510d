#pragma once

#include <vector>

#include "defocus/DefocusSetup.h"
#include "defocus/RowBlocks.h"
#include "defocus/RowScatter.h"
#include "defocus/SliceAccumulators.h"
#include "defocus/SpreadPlan.h"
#include "host/ChannelSet.h"

// A scatter of source rows into `lines` output lines from row y over [x, r)
// and the composite of the lines: the channels of `spread` in the plan's
// groups, each given its colour row, and the lines' slice accumulators.
class ztLineScatter {
 public:
  ztLineScatter(const ztSpreadPlan& plan, const ztDefocusSetup& setup, const DD::Image::ChannelSet& spread, int y,
                int lines, int x, int r);

  // The channel of each colour row.
  const std::vector<DD::Image::Channel>& colourChannels() const { return colourChannels_; }
  const std::vector<ztScatterGroup>& groups() const { return groups_; }
  const ztScatterRows& rows() const { return rows_; }
  // Adds a source row's spread, its values one plane per colour row.
  void scatter(const ztScatterSource& source) { scatterSourceRow(rows_, source, acc_, scratch_); }
  // Composites every line's slices into `target`.
  void composite(const ztLineTarget& target) const;

 private:
  std::vector<DD::Image::Channel> colourChannels_;
  std::vector<ztScatterGroup> groups_;
  ztSliceAccumulators acc_;
  ztScatterRows rows_;
  ztScatterScratch scratch_;
};
