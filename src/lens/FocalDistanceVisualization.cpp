/*
 * Colours a row of the focal distance view or focus matte from raw depth, using only the lens and
 * view passed in. focalDistanceRow finds blur and region once per pixel, then
 * focalDistancePassValue picks what each channel shows.
 */
#include "lens/FocalDistanceVisualization.h"

#include <algorithm>

#include "lens/BlurForDepth.h"

using namespace DD::Image;

namespace {

// 1 at the focal plane, fading out smoothly until the blur reaches half a pixel.
float inFocusIndicator(float blur) {
  // The fade ends at s = 1; a blur of 0.25 gives s = 0.5 and 1 - 2 * 0.25 = 0.5.
  const float s = 2.0f * blur;
  if (!(s > 0.0f)) return 1.0f;
  if (s < 1.0f) return std::max(0.0f, 1.0f - (3.0f - 2.0f * s) * s * s);
  return 0.0f;
}

void focusMatteValue(int region, Channel z, float* value) {
  switch (z) {
    case Chan_Red: *value = region == kRegionNone ? 1.0f : 0.0f; break;
    case Chan_Green: *value = region == kRegionFront ? 1.0f : 0.0f; break;
    case Chan_Blue: *value = region == kRegionBack ? 1.0f : 0.0f; break;
    default: break;
  }
}

}  // namespace

void focalDistancePassValue(const ztFocalDistanceView& view, float blur, int region, Channel z, float* value) {
  if (view.outputType == kFocusMatte) {
    focusMatteValue(region, z, value);
    return;
  }
  // Any other output type leaves *value as it was.
  if (view.outputType != kFocalDistanceVisualization) return;
  switch (z) {
    case Chan_Red: *value = inFocusIndicator(blur); return;  // never normalised
    case Chan_Green: *value = region == kRegionFront ? blur : 0.0f; break;
    case Chan_Blue: *value = region == kRegionBack ? blur : 0.0f; break;
    default: break;
  }
  if (view.normalize) *value /= static_cast<float>(view.kernelSize);
}

void focalDistanceRow(const ztLens& lens, const ztFocalDistanceView& view, const float* depth, int x, int r,
                      const ChannelSet& colour, float* const* rows) {
  // blurForDepth still multiplies this by the proxy scale, so at scale 1 an infinitely far depth
  // normalises to exactly 1.
  const float infiniteBlur = static_cast<float>(view.kernelSize);
  for (int px = x; px < r; ++px) {
    int region = kRegionNone;
    const float blur = blurForDepth(lens, normalizeDepth(lens, depth[px]), true, infiniteBlur, region);
    foreach (z, colour) focalDistancePassValue(view, blur, region, z, rows[z] + px);
  }
}
