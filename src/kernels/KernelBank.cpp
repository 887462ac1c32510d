#include "kernels/KernelBank.h"

#include <algorithm>

#include "kernels/CatmullRom.h"
#include "kernels/KernelSelection.h"
#include "kernels/WeightlessKernel.h"

using namespace DD::Image;

void initializeBankKernel(const ztChannelFloatBuffer& hero, const ChannelSet& channels, int i,
                          ztChannelFloatBuffer& kernel) {
  const int size = kernelSizeForIndex(i);
  kernel.resize(size, channels);

  float sums[kChannelCount] = {};
  float largest = 0.0f;
  for (Channel z : channels) {
    resampleHeroKernel(hero, z, size, kernel);
    const float* plane = kernel.plane(z);
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < kernel.count; ++k) sum += plane[k];
    sums[z] = sum;
    largest = std::max(largest, sum);
  }
  if (hasNoWeight(largest)) {
    spreadOntoItself(kernel, channels);
    return;
  }

  // One factor for all channels keeps a coloured kernel's colour.
  const float scale = 1.0f / largest;
  for (Channel z : channels) {
    if (!(sums[z] > 0.0f)) continue;
    float* plane = kernel.plane(z);
    for (std::uint64_t k = 0; k < kernel.count; ++k) plane[k] *= scale;
  }
}

void resampleHeroKernel(const ztChannelFloatBuffer& hero, Channel z, int size, ztChannelFloatBuffer& kernel) {
  const int hw = hero.width, hh = hero.height;
  const float sx = static_cast<float>(hw) / static_cast<float>(size);
  const float sy = static_cast<float>(hh) / static_cast<float>(size);
  const float* heroPlane = hw > 0 && hh > 0 ? hero.plane(z) : nullptr;
  auto pixel = [&](int column, int row) { return heroPlane[row * hw + column]; };
  float* target = kernel.plane(z);
  for (int j = 0; j < size; ++j) {
    // The source index is formed in double precision, its fraction in single.
    const int iy = static_cast<int>((j + 0.5) * static_cast<double>(sy));
    const float fy = (static_cast<float>(j) + 0.5f) * sy - static_cast<float>(iy);
    const bool rowUsable = 0 < iy && iy < hh;
    for (int i = 0; i < size; ++i) {
      const int ix = static_cast<int>((i + 0.5) * static_cast<double>(sx));
      const float fx = (static_cast<float>(i) + 0.5f) * sx - static_cast<float>(ix);
      const bool usable = rowUsable && 0 < ix && ix < hw;
      target[j * kernel.width + i] = usable ? catmullRomBicubic(ix, iy, fx, fy, hw, hh, pixel) : 0.0f;
    }
  }
}
