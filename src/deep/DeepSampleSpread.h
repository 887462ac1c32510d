#pragma once

#include <algorithm>

#include "defocus/DefocusSetup.h"
#include "defocus/SourcePixel.h"
#include "lens/BlurForDepth.h"

// Where and how widely a deep sample (or the transparent remainder) spreads.
struct ztDeepSampleSpread {
  int region;      // FocusRegion of its depth
  int slice;
  float blurSize;  // kernel diameter, at least 1
};

// A merged sample at `depth` (its front or back, as the depth channel says).
inline ztDeepSampleSpread deepSampleSpread(const ztDefocusSetup& setup, float depth, float defocusMatte) {
  const float d = clampToFocusRegion(setup.lens, depth);
  int region = kRegionNone;
  const float c = blurForDepth(setup.lens, d, true, static_cast<float>(setup.kernelSize), region) * defocusMatte;
  return {region, sliceForDepth(setup.sliceDepths, setup.slices, d), std::max(1.0f, c)};
}

// The transparent remainder: an infinitely far depth, no matte.
inline ztDeepSampleSpread deepBackgroundSpread(const ztDefocusSetup& setup) {
  return deepSampleSpread(setup, kInfiniteDepth, 1.0f);
}
