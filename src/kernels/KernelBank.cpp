#include <algorithm>

#include "host/Thread.h"
#include "kernels/CatmullRom.h"
#include "kernels/KernelSelection.h"
#include "kernels/WeightlessKernel.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

void ztSorvel::initialize() {
  const int type = settings.outputType;
  if (type == kFocalDistanceVisualization || type == kFocusMatte) return;
  makeHeroKernel(type == kFilterShape);
  if (type == kFilterShape) return;
  computeOptimalPadding();

  for (ztChannelFloatBuffer& kernel : kernelBank) kernel.clear();
  kernelBank.resize(static_cast<std::size_t>(kernelSize) + 5);
  // Never fewer than one worker, or the bank would stay unbuilt.
  const int workers = static_cast<int>(std::max(1u, Thread::numCPUs));
  Thread::spawn(initializeKernelsThreaded, workers, this);
  Thread::wait(this);
}

// Interleaved indices give every worker a similar mix of small and large
// kernels.
void ztSorvel::initializeKernelsThreaded(unsigned index, unsigned count, void* node) {
  auto* self = static_cast<ztSorvel*>(node);
  const std::size_t bankSize = self->kernelBank.size();
  for (std::size_t i = index; i < bankSize; i += count) self->initializeKernel(static_cast<int>(i));
}

void ztSorvel::initializeKernel(int i) {
  const int size = kernelSizeForIndex(i);
  ztChannelFloatBuffer& kernel = kernelBank[i];
  kernel.resize(size, settings.processChannels);

  float sums[kChannelCount] = {};
  float largest = 0.0f;
  for (Channel z : settings.processChannels) {
    buildKernel(kernel, size, z);
    const float* plane = kernel.plane(z);
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < kernel.count; ++k) sum += plane[k];
    sums[z] = sum;
    largest = std::max(largest, sum);
  }
  if (hasNoWeight(largest)) {
    spreadOntoItself(kernel, settings.processChannels);
    return;
  }

  // One factor for all channels keeps a coloured kernel's colour.
  const float scale = 1.0f / largest;
  for (Channel z : settings.processChannels) {
    if (!(sums[z] > 0.0f)) continue;
    float* plane = kernel.plane(z);
    for (std::uint64_t k = 0; k < kernel.count; ++k) plane[k] *= scale;
  }
}

void ztSorvel::buildKernel(ztChannelFloatBuffer& kernel, int size, const Channel& z) {
  const int hw = heroKernel.width, hh = heroKernel.height;
  const float sx = static_cast<float>(hw) / static_cast<float>(size);
  const float sy = static_cast<float>(hh) / static_cast<float>(size);
  const float* hero = hw > 0 && hh > 0 ? heroKernel.plane(z) : nullptr;
  auto pixel = [&](int column, int row) { return hero[row * hw + column]; };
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
