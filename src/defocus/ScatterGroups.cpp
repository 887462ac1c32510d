/*
 * Narrows each plan group to the channels in `spread`, appending them to one shared list so that a
 * group's colour rows are contiguous.
 */
#include "defocus/ScatterGroups.h"

using namespace DD::Image;

std::vector<ztScatterGroup> scatterGroups(const ztSpreadPlan& plan, const ChannelSet& spread,
                                          std::vector<Channel>& colourChannels) {
  std::vector<ztScatterGroup> groups;
  for (int g = 0; g < static_cast<int>(plan.groups.size()); ++g) {
    const int first = static_cast<int>(colourChannels.size());
    for (Channel z : plan.groups[g].channels)
      if (spread.contains(z)) colourChannels.push_back(z);
    const int count = static_cast<int>(colourChannels.size()) - first;
    // A group left empty takes no weight row, so weight rows can run behind plan indices.
    if (count > 0)
      groups.push_back({g, plan.groups[g].shiftClass, first, count, static_cast<int>(groups.size())});
  }
  return groups;
}
