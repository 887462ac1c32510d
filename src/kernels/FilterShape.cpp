#include "kernels/FilterShape.h"

#include <algorithm>

using namespace DD::Image;

void filterShapeRow(const ztChannelFloatBuffer& hero, const ChannelSet& processChannels, int y, int x, int r,
                    const ChannelSet& channels, Row& out) {
  out.erase(channels);
  if (y < 0 || y >= hero.height) return;
  const int first = std::max(x, 0), end = std::min(r, hero.width);
  if (first >= end) return;
  for (Channel z : channels) {
    if (!processChannels.contains(z)) continue;
    const float* kernelRow = hero.plane(z) + static_cast<std::size_t>(y) * hero.width;
    std::copy(kernelRow + first, kernelRow + end, out.writable(z) + first);
  }
}
