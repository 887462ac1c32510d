#pragma once

#include <algorithm>
#include <span>

#include "defocus/DefocusSetup.h"
#include "lens/BlurForDepth.h"

// The slice holding depth d: the last boundary at or below it. A depth below
// the first boundary (a negative one) goes to the nearest slice, 0.
inline int sliceForDepth(std::span<const float> boundaries, int slices, float d) {
  if (slices <= 1) return 0;
  const auto above = std::upper_bound(boundaries.begin(), boundaries.end(), d);
  const int slice = static_cast<int>(above - boundaries.begin()) - 1;
  return std::clamp(slice, 0, slices - 1);
}

// Whether focusOutput lets a pixel of this region be spread.
inline bool spreadsRegion(int focusOutput, int region) {
  if (focusOutput == kFocusFront) return region == kRegionFront;
  if (focusOutput == kFocusBack) return region != kRegionFront;
  return true;
}

// What the layered defocus derives from a source pixel's raw depth value.
struct ztSourcePixel {
  bool spread;      // its region is output
  int slice;        // the slice it accumulates into
  float blurSize;   // kernel diameter, at least 1
  int region;       // which side of the focal plane it lies on
};

inline ztSourcePixel sourcePixel(const ztDefocusSetup& setup, float rawDepth, float defocusMatte) {
  const ztLens& lens = setup.lens;
  // Slice and blur both see the depth held inside the focus region.
  const float d = clampToFocusRegion(lens, normalizeDepth(lens, rawDepth));
  int region = kRegionNone;
  const float c = blurForDepth(lens, d, true, static_cast<float>(setup.kernelSize), region) * defocusMatte;
  return {spreadsRegion(setup.focusOutput, region), sliceForDepth(setup.sliceDepths, setup.slices, d),
          std::max(1.0f, c), region};
}
