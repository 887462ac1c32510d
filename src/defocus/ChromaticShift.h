#pragma once

#include <cmath>

#include "host/Channel.h"
#include "defocus/DefocusSetup.h"

// Chromatic aberration moves each channel's footprint along the diagonal by
// its own amount. Channels fall into four classes by their offset.
enum ztChromaticClass { kChromaticRed = 0, kChromaticGreen, kChromaticBlue, kChromaticOther, kChromaticClassCount };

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
inline float chromaticOffset(const ztChromaticAberration& aberration, int chromaticClass) {
  const float c = aberration.amount;
  switch (chromaticClass) {
    case kChromaticRed: return std::fabs(aberration.offsets[0] * c);
    case kChromaticGreen: return c > 0.0f ? std::fabs(aberration.offsets[1] * c) : 0.0f;
    case kChromaticBlue: return c < 0.0f ? std::fabs(aberration.offsets[2] * c) : 0.0f;
    default: return 0.0f;
  }
}

// Shift in pixels, added to both coordinates; none for blurs of 2 or less.
inline float chromaticShift(const ztChromaticAberration& aberration, float blurSize, float chromaticMatte,
                            float offset) {
  // The kernel radius beyond its centre pixel: only a footprint wider than
  // 3 pixels has room to move.
  const float t = blurSize * chromaticMatte * 0.5f - 1.0f;
  // Offsets are measured from half the amount, so channels split both ways;
  // 0.1 makes a unit of amount a tenth of a pixel per pixel of radius.
  return t > 0.0f ? t * (offset - std::fabs(aberration.amount) * 0.5f) * 0.1f : 0.0f;
}

// A footprint's shift along one coordinate: the chromatic one and focus
// breathing's, which is none without it.
inline float footprintShift(float chromatic, float breathing) {
  return breathing != 0.0f ? chromatic + breathing : chromatic;
}

// The coordinate a shifted footprint is centred on, truncated toward zero.
inline int shiftedCoordinate(int coordinate, float shift) {
  return static_cast<int>(static_cast<float>(coordinate) + shift);
}

// How many rows further a footprint shifted by `shift` can reach: the shift,
// plus one for the truncation.
inline int rowsShifted(float shift) { return static_cast<int>(std::fabs(shift)) + 1; }

// How many rows further a pixel's footprints can reach with its `classes`
// chromatic shifts (0 without chromatic aberration) and focus breathing's
// shift up the rows: none when neither moves them.
inline int rowsShifted(const float* chromatic, int classes, float breathing) {
  if (classes == 0) return breathing != 0.0f ? rowsShifted(breathing) : 0;
  int rows = 0;
  for (int c = 0; c < classes; ++c) {
    const int shifted = rowsShifted(footprintShift(chromatic[c], breathing));
    rows = shifted > rows ? shifted : rows;
  }
  return rows;
}
