/*
 * Draws one row of the depth views. Each raw depth becomes a blur and a region, which getPassValue
 * turns into red, green and blue, while the other requested channels are copied from the input.
 * kernelSize must be set beforehand: it is both the blur of an infinitely far depth and the
 * divisor when normalising.
 */
#include <algorithm>

#include "lens/BlurForDepth.h"
#include "node/CopyInputRow.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

// 1 at the focal plane, fading out smoothly until the blur reaches half a pixel.
float inFocusIndicator(float blur) {
  const float s = 2.0f * blur;
  // Written as a negated comparison so that a NaN blur also counts as in focus.
  if (!(s > 0.0f)) return 1.0f;
  if (s < 1.0f) return std::max(0.0f, 1.0f - (3.0f - 2.0f * s) * s * s);
  return 0.0f;
}

void focusMatteValue(int region, Channel z, float* value) {
  switch (z) {
    case Chan_Red: *value = region == kRegionNone ? 1.0f : 0.0f; break;
    case Chan_Green: *value = region == kRegionFront ? 1.0f : 0.0f; break;
    // A depth exactly at the focal plane counts as back, so it shows here.
    case Chan_Blue: *value = region == kRegionBack ? 1.0f : 0.0f; break;
    default: break;
  }
}

}  // namespace

void ztSorvel::depthVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  Row depthRow(x, r);
  depthRow.get(input0(), y, x, r, ChannelSet(settings.depthChannel));
  const float* depth = depthRow[settings.depthChannel];

  ChannelSet colour = Mask_RGB;
  colour &= channels;
  ChannelSet passThrough = channels;
  passThrough -= colour;

  // Indexed by channel number; the mask above keeps every index within Chan_Blue.
  float* colourRows[Chan_Blue + 1] = {};
  foreach (z, colour) colourRows[z] = out.writable(z);
  const float infiniteBlur = static_cast<float>(kernelSize);
  for (int px = x; px < r; ++px) {
    int region = kRegionNone;
    const float blur = blurForDepth(settings, normalizeDepth(settings, depth[px]), true, infiniteBlur, region);
    foreach (z, colour) getPassValue(blur, region, z, colourRows[z] + px);
  }
  copyInputRow(input0(), y, x, r, passThrough, out);
}

void ztSorvel::getPassValue(const float& blur, const int& region, Channel z, float* value) {
  if (settings.outputType == kFocusMatte) {
    focusMatteValue(region, z, value);
    return;
  }
  if (settings.outputType != kFocalDistanceVisualization) return;
  switch (z) {
    case Chan_Red: *value = inFocusIndicator(blur); return;  // never normalised
    case Chan_Green: *value = region == kRegionFront ? blur : 0.0f; break;
    case Chan_Blue: *value = region == kRegionBack ? blur : 0.0f; break;
    default: break;
  }
  // Only green and blue need this, as red already lies between 0 and 1: a blur of 64 at kernelSize
  // 256 shows as 0.25.
  if (settings.normalizeVisualization) *value /= static_cast<float>(kernelSize);
}
