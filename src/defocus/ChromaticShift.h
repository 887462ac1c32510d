#pragma once

#include <cmath>

#include "host/Channel.h"
#include "node/ztSorvelSettings.h"

// Chromatic aberration moves each channel's footprint along the diagonal by
// its own amount. Channels fall into four classes by their offset.
enum ChromaticClass { kChromaticRed = 0, kChromaticGreen, kChromaticBlue, kChromaticOther, kChromaticClassCount };

inline int chromaticClass(DD::Image::Channel z) {
  switch (z) {
    case DD::Image::Chan_Red: return kChromaticRed;
    case DD::Image::Chan_Green: return kChromaticGreen;
    case DD::Image::Chan_Blue: return kChromaticBlue;
    default: return kChromaticOther;
  }
}

// The class's offset: the sign of the amount picks whether green or blue
// moves with red; every other channel has none.
inline float chromaticOffset(const ztSorvelSettings& s, int chromaticClass) {
  const float c = s.kChrAbb;
  switch (chromaticClass) {
    case kChromaticRed: return std::fabs(s.kChrAbbOff[0] * c);
    case kChromaticGreen: return c > 0.0f ? std::fabs(s.kChrAbbOff[1] * c) : 0.0f;
    case kChromaticBlue: return c < 0.0f ? std::fabs(s.kChrAbbOff[2] * c) : 0.0f;
    default: return 0.0f;
  }
}

// Shift in pixels, added to both coordinates; none for blurs of 2 or less.
inline float chromaticShift(const ztSorvelSettings& s, float blurSize, float chromaticMatte, float offset) {
  const float t = blurSize * chromaticMatte * 0.5f - 1.0f;
  return t > 0.0f ? t * (offset - std::fabs(s.kChrAbb) * 0.5f) * 0.1f : 0.0f;
}

// The coordinate a shifted footprint is centred on, truncated toward zero.
inline int shiftedCoordinate(int coordinate, float shift) {
  return static_cast<int>(static_cast<float>(coordinate) + shift);
}
