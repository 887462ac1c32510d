/*
 * Turns knob values into the numbers the blur is computed from. The focus region comes first,
 * because the slice range, and through it the slice depths, read the focusNear and focusFar it
 * stores.
 */
#include "node/LensDerivation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lens/BlurForDepth.h"

float pixelsPerMm(const DD::Image::Format& format, float apertureWidth, float apertureHeight) {
  // 64-bit so huge formats cannot overflow; exact, so the float is the same.
  const std::int64_t pixels = static_cast<std::int64_t>(format.width()) * format.height();
  // 1920 x 1080 pixels on 36 x 25 mm: 1440 / 30 = 48 pixels per mm.
  return std::sqrt(static_cast<float>(pixels)) / std::sqrt(apertureWidth * apertureHeight);
}

void deriveFocusRegion(ztSorvelSettings& s) {
  const float half = 0.5f * s.focusRegionSize;
  s.focusHalfSizeInv = 1.0f / half;
  s.focusFar = s.focalPlane + half;
  s.focusNear = s.focalPlane - half;
}

SliceRange correctiveSliceRange(const ztSorvelSettings& s) {
  if (s.overrideNearAndFarForSlices) {
    const float d0 = s.depthSlicesNearAndFar[0], d1 = s.depthSlicesNearAndFar[1];
    return {std::min(d0, d1), std::max(d0, d1)};
  }
  // A region reaching behind the camera is cut at 0.
  return {std::max(0.0f, s.focusNear), s.focusFar};
}

std::vector<float> correctiveSliceDepths(const ztSorvelSettings& s) {
  const int n = s.correctiveSlices;
  if (n <= 1) return {};
  if (n == 2) return {0.0f, s.focalPlane};
  const SliceRange range = correctiveSliceRange(s);
  // Range 8 to 12 with n = 4: the step is 1 and the depths are 0, 9, 10 and 11.
  const float step = (range.far - range.near) / static_cast<float>(n);
  std::vector<float> depths{0.0f};
  for (int i = 1; i < n; ++i) depths.push_back(range.near + static_cast<float>(i) * step);
  return depths;
}

float lensFactor(const ztSorvelSettings& s) {
  const float D = s.focalPlane * worldScaleToMm(s.worldScale) * s.worldScaleMultiplier;
  const float f = s.focalLength;
  // D = 5050, f = 50 and fStop = 2: 50 / 5000 * 50 / 2 = 0.25.
  return f / (D - f) * f / s.fStop;
}
