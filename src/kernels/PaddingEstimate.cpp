#include "kernels/PaddingEstimate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "host/Row.h"
#include "host/Thread.h"
#include "lens/BlurForDepth.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

// Whole pixels a blur needs; NaN needs none and an overflowing blur all.
int ceilToPixels(float blur) {
  if (!(blur > 0.0f)) return 0;
  const float up = std::ceil(blur);
  return up >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(up);
}

// The largest blur of row y from `largest`, the largest found before it.
int largestInRow(const ztLens& lens, Iop& image, Channel depth, int y, int width, int largest, Row& row) {
  row.get(image, y, 0, width, ChannelSet(depth));
  const float* values = row[depth];
  int region;
  for (int x = 0; x < width; ++x) {
    const float d = normalizeDepth(lens, values[x]);
    const float blur = blurForDepth(lens, d, true, static_cast<float>(largest), region);
    largest = std::max(largest, ceilToPixels(blur));
  }
  return largest;
}

constexpr int kRowsPerBand = 8;

}  // namespace

int largestFlatBlur(const ztLens& lens, Iop& image, Channel depth, int width, int height) {
  // An infinitely far depth takes the largest blur found so far times the
  // proxy scale. Up to a scale of 1 that never raises the largest, so bands
  // of rows are searched apart, on every worker; above it, row by row.
  if (lens.proxyScale > 1.0f) {
    Row row(0, width);
    int largest = 0;
    for (int y = 0; y < height; ++y) largest = largestInRow(lens, image, depth, y, width, largest, row);
    return largest;
  }
  std::vector<int> bands((std::max(height, 0) + kRowsPerBand - 1) / kRowsPerBand, 0);
  sorvel::parallelFor(0, static_cast<int>(bands.size()), Thread::numCPUs, [&](int band) {
    Row bandRow(0, width);
    const int end = std::min(height, (band + 1) * kRowsPerBand);
    for (int y = band * kRowsPerBand; y < end; ++y)
      bands[band] = largestInRow(lens, image, depth, y, width, bands[band], bandRow);
  });
  return bands.empty() ? 0 : *std::max_element(bands.begin(), bands.end());
}

int largestDeepBlur(const ztLens& lens, DeepOp& deep, int width, int height) {
  int largest = 0;
  const ChannelSet depths{Chan_DeepFront, Chan_DeepBack};
  DeepPlane plane;
  int region;
  for (int y = 0; y < height; ++y) {
    if (!deep.deepEngine(Box(0, y, width, y + 1), depths, plane)) continue;
    for (int x = 0; x < width; ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      const std::size_t samples = pixel.getSampleCount();
      if (samples == 0) continue;
      const float d = pixel.getOrderedSample(samples - 1, Chan_DeepBack);
      const float blur = blurForDepth(lens, d, false, static_cast<float>(largest), region);
      largest = std::max(largest, ceilToPixels(blur));
    }
  }
  return largest;
}

ztPadding paddingForBlur(int largestBlur, int maxKernelSize) {
  const bool capped = maxKernelSize < largestBlur;
  const int kernelSize = capped ? maxKernelSize : largestBlur;
  // At least half the bank's largest kernel (index kernelSize + 4), so the
  // padding reaches as far as any kernel does.
  return {kernelSize, (kernelSize - kernelSize % 2 + 4) / 2, capped};
}
