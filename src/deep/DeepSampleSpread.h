#pragma once

#include "defocus/DefocusSetup.h"
#include "defocus/SourcePixel.h"
#include "lens/BlurForDepth.h"

// Below this, the transparency left behind a deep pixel's samples counts as
// none: the samples behind are not visited.
constexpr float kNoTransparencyLeft = 1e-6f;

// Where and how widely a deep sample (or the transparent remainder) spreads.
struct ztDeepSampleSpread {
  float blurSize;  // kernel diameter, at least 1, or NaN
  int slice;
  int region;  // FocusRegion of its depth
};

// The floor of every deep blur; a NaN stays NaN, so the convolution gives it
// the bank's last kernel.
inline float atLeastOnePixel(float blur) { return blur < 1.0f ? 1.0f : blur; }

// A merged sample at `depth` (its front or back, as the depth channel says),
// the depth held in the focus region first.
inline ztDeepSampleSpread deepSampleSpread(const ztDefocusSetup& setup, float depth, float defocusMatte) {
  const float d = clampToFocusRegion(setup.lens, depth);
  int region = kRegionNone;
  const float c = blurForDepth(setup.lens, d, false, static_cast<float>(setup.kernelSize), region);
  return {atLeastOnePixel(c * defocusMatte), sliceForDepth(setup.sliceDepths, setup.slices, d), region};
}

// The transparent remainder: an infinitely far depth, no matte.
inline ztDeepSampleSpread deepBackgroundSpread(const ztDefocusSetup& setup) {
  return deepSampleSpread(setup, kInfiniteDepth, 1.0f);
}
