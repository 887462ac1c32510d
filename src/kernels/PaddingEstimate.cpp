#include <algorithm>
#include <climits>
#include <cmath>

#include "host/Row.h"
#include "kernels/PaddingWarning.h"
#include "lens/BlurForDepth.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

// Whole pixels a blur needs; NaN needs none and an overflowing blur all.
int ceilToPixels(float blur) {
  if (!(blur > 0.0f)) return 0;
  const float up = std::ceil(blur);
  return up >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(up);
}

int largestFlatBlur(ztSorvel& node, int width, int height) {
  const ztSorvelSettings& settings = node.settings;
  int largest = 0;
  const ChannelSet depth(settings.depthChannel);
  Row row(0, width);
  int region;
  for (int y = 0; y < height; ++y) {
    row.get(node.input0(), y, 0, width, depth);
    const float* values = row[settings.depthChannel];
    for (int x = 0; x < width; ++x) {
      const float d = normalizeDepth(settings, values[x]);
      const float blur = blurForDepth(settings, d, true, static_cast<float>(largest), region);
      largest = std::max(largest, ceilToPixels(blur));
    }
  }
  return largest;
}

// Only the nearest sample of each deep pixel counts, by its back depth.
int largestDeepBlur(ztSorvel& node, int width, int height) {
  const ztSorvelSettings& settings = node.settings;
  int largest = 0;
  auto* deep = dynamic_cast<DeepOp*>(node.node_input(3));
  if (!deep) return largest;
  const ChannelSet depths{Chan_DeepFront, Chan_DeepBack};
  DeepPlane plane;
  int region;
  for (int y = 0; y < height; ++y) {
    if (!deep->deepEngine(Box(0, y, width, y + 1), depths, plane)) continue;
    for (int x = 0; x < width; ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      const std::size_t samples = pixel.getSampleCount();
      if (samples == 0) continue;
      const float d = pixel.getOrderedSample(samples - 1, Chan_DeepBack);
      const float blur = blurForDepth(settings, d, false, static_cast<float>(largest), region);
      largest = std::max(largest, ceilToPixels(blur));
    }
  }
  return largest;
}

}  // namespace

// The largest blur of the frame decides the bank's size and the gather
// distance of the defocus. Rows and columns are counted from 0, whatever the
// format's origin.
void ztSorvel::computeOptimalPadding() {
  const int width = format().width(), height = format().height();
  int largest = 0;
  if (height >= 1 && width >= 1) {
    if (settings.hasDeepInput)
      largest = largestDeepBlur(*this, width, height);
    else
      largest = largestFlatBlur(*this, width, height);
  }
  if (settings.max_kernelsize >= largest) {
    kernelSize = largest;
  } else {
    warning("%s", kernelSizeWarning(largest).c_str());
    kernelSize = settings.max_kernelsize;
  }
  kernelHalfSize = (kernelSize - kernelSize % 2 + 4) / 2;
}

