/*
 * Turns the panel's lens values into the derived ones that blurForDepth reads, and places the
 * corrective slices. deriveLens must run before the slice functions, which take their default
 * range from focusNear and focusFar.
 */
#include "lens/LensDerivation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lens/BlurForDepth.h"

float pixelsPerMm(const DD::Image::Format& format, float apertureWidth, float apertureHeight) {
  // 64-bit so huge formats cannot overflow; exact, so the float is the same.
  const std::int64_t pixels = static_cast<std::int64_t>(format.width()) * format.height();
  // A ratio of geometric means: 1920 x 1080 over 22 x 16 mm is 1440 / 18.76, about 76.8.
  return std::sqrt(static_cast<float>(pixels)) / std::sqrt(apertureWidth * apertureHeight);
}

void deriveFocusRegion(ztLens& lens) {
  const float half = 0.5f * lens.focusRegionSize;
  lens.focusHalfSizeInv = 1.0f / half;
  lens.focusFar = lens.focalPlane + half;
  lens.focusNear = lens.focalPlane - half;
}

float lensFactor(const ztLens& lens) {
  const float D = lens.focalPlane * worldScaleToMm(lens.worldScale) * lens.worldScaleMultiplier;
  const float f = lens.focalLength;
  // Focal plane 100 cm, f 35 and N 6 give 35 / 965 * 35 / 6, about 0.21 mm.
  return f / (D - f) * f / lens.fStop;
}

void deriveLens(ztLens& lens, const DD::Image::Format& format, float proxyScale) {
  lens.pixelsPerMm = pixelsPerMm(format, lens.apertureWidth, lens.apertureHeight);
  deriveFocusRegion(lens);
  lens.proxyScale = proxyScale;
  lens.lensFactor = lensFactor(lens);
}

ztSliceRange correctiveSliceRange(const ztLens& lens, const ztSliceControls& slices) {
  if (slices.overrideNearAndFar) {
    const float d0 = slices.nearAndFar[0], d1 = slices.nearAndFar[1];
    return {std::min(d0, d1), std::max(d0, d1)};
  }
  // focusNear may lie behind the camera, so the range starts at 0 at the earliest.
  return {std::max(0.0f, lens.focusNear), lens.focusFar};
}

std::vector<float> correctiveSliceDepths(const ztLens& lens, const ztSliceControls& slices) {
  const int n = slices.count;
  if (n <= 1) return {};
  if (n == 2) return {0.0f, lens.focalPlane};
  const ztSliceRange range = correctiveSliceRange(lens, slices);
  // Dividing by n makes the last slice start one step before far: 10 to 50 in four gives 0, 20,
  // 30, 40.
  const float step = (range.far - range.near) / static_cast<float>(n);
  std::vector<float> depths{0.0f};
  for (int i = 1; i < n; ++i) depths.push_back(range.near + static_cast<float>(i) * step);
  return depths;
}
