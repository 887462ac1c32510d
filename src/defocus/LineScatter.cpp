/*
 * Narrows a spread plan to the channels being spread, sizes accumulators for a band of output
 * lines from the result, and composites the lines. Source rows add into those accumulators and
 * composite() only reads them, so it belongs after the last row.
 */
#include "defocus/LineScatter.h"

#include "defocus/SliceCompositing.h"

using namespace DD::Image;

namespace {

// The groups of the plan as far as `spread` uses them, each channel given its
// colour row in `colourChannels`.
std::vector<ztScatterGroup> lineGroups(const ztSpreadPlan& plan, const ChannelSet& spread,
                                       std::vector<Channel>& colourChannels) {
  std::vector<ztScatterGroup> groups;
  for (int g = 0; g < static_cast<int>(plan.groups.size()); ++g) {
    const int first = static_cast<int>(colourChannels.size());
    for (Channel z : plan.groups[g].channels)
      if (spread.contains(z)) colourChannels.push_back(z);
    const int count = static_cast<int>(colourChannels.size()) - first;
    // A group left without channels is dropped, so the last number is the place among kept groups:
    // if group 1 of three goes, group 2 gets place 1.
    if (count > 0)
      groups.push_back({g, plan.groups[g].shiftClass, first, count, static_cast<int>(groups.size())});
  }
  return groups;
}

}  // namespace

// Relies on the members' declaration order: lineGroups() fills colourChannels_ before acc_ is
// sized by it. rows_ keeps pointers to the plan and into groups_, so the plan must outlive this
// object.
ztLineScatter::ztLineScatter(const ztSpreadPlan& plan, const ztDefocusSetup& setup, const ChannelSet& spread, int y,
                             int lines, int x, int r)
    : groups_(lineGroups(plan, spread, colourChannels_)),
      acc_(setup.slices, lines, static_cast<int>(colourChannels_.size()), static_cast<int>(groups_.size()), x, r,
           setup.scratch),
      rows_{y, lines, x, r, setup.kernelHalfSize, &plan, groups_.data(), static_cast<int>(groups_.size()),
            setup.scatterIsa},
      scratch_(rows_, r - x + 2 * setup.kernelHalfSize, setup.scratch) {}

void ztLineScatter::composite(const ztLineTarget& target) const {
  std::vector<float*> outRows;
  for (int line = 0; line < acc_.lines(); ++line)
    for (const ztScatterGroup& group : groups_) {
      outRows.clear();
      for (int c = group.firstColour; c < group.firstColour + group.colourCount; ++c)
        outRows.push_back(target(line, colourChannels_[c]));
      compositeSlices(acc_, line, group, outRows.data(), rows_.x, rows_.r);
    }
}
