#include <algorithm>

#include "node/ztSorvel.h"

using namespace DD::Image;

// Shows the hero kernel unnormalised in the bottom-left corner of the format;
// everything beside and above it is black.
void ztSorvel::kernelVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  out.erase(channels);
  if (y < 0 || y >= heroKernel.height) return;
  const int first = std::max(x, 0), end = std::min(r, heroKernel.width);
  if (first >= end) return;
  for (Channel z : channels) {
    if (!settings.processChannels.contains(z)) continue;
    const float* kernelRow = heroKernel.plane(z) + static_cast<std::size_t>(y) * heroKernel.width;
    std::copy(kernelRow + first, kernelRow + end, out.writable(z) + first);
  }
}
