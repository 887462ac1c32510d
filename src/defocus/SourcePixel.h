#pragma once

#include <algorithm>
#include <vector>

#include "lens/BlurForDepth.h"

// Number of depth slices the layered defocus composites; a count below 1
// still gives the single slice every pixel falls into.
inline int sliceCount(int correctiveSlices) { return std::max(1, correctiveSlices); }

// The slice holding depth d: the last boundary at or below it. A depth below
// the first boundary (a negative one) goes to the nearest slice, 0.
inline int sliceForDepth(const std::vector<float>& boundaries, int slices, float d) {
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
};

inline ztSourcePixel sourcePixel(const ztLens& s, int focusOutput, const std::vector<float>& boundaries, int slices,
                                 int kernelSize, float rawDepth, float defocusMatte) {
  // Slice and blur both see the depth held inside the focus region.
  const float d = clampToFocusRegion(s, normalizeDepth(s, rawDepth));
  int region = kRegionNone;
  const float c = blurForDepth(s, d, true, static_cast<float>(kernelSize), region) * defocusMatte;
  return {spreadsRegion(focusOutput, region), sliceForDepth(boundaries, slices, d), std::max(1.0f, c)};
}
