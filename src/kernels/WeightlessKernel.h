#pragma once

#include <algorithm>
#include <cmath>

#include "host/ChannelSet.h"
#include "kernels/ztChannelFloatBuffer.h"

// A kernel whose largest plane sum is not a positive finite number cannot be
// normalised, and whatever it spread would vanish.
inline bool hasNoWeight(float largestSum) { return !(largestSum > 0.0f) || std::isinf(largestSum); }

// Such a kernel spreads each pixel onto itself alone, so in focus stays
// unchanged: a single centre weight of 1 in every plane of `planes`.
inline void spreadOntoItself(ztChannelFloatBuffer& kernel, const DD::Image::ChannelSet& planes) {
  for (DD::Image::Channel z : planes) {
    float* plane = kernel.plane(z);
    std::fill(plane, plane + kernel.count, 0.0f);
    plane[static_cast<std::size_t>(kernel.half) * kernel.width + kernel.half] = 1.0f;
  }
}
