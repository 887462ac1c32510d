#pragma once

#include "lens/Enumerations.h"

// The lens in effect for a frame: the panel's focus and lens values, with a
// connected camera's in place of the five it provides, and what a full
// validation derives from them. Every depth-to-blur consumer reads this.
struct ztLens {
  float focalPlane = 100.0f;
  float focusRegionSize = 1.0f;
  int focusRegionFalloff = kFalloffLinear;
  float multiplier = 1.0f;
  float frontmultiplier = 1.0f;
  float backmultiplier = 1.0f;
  int depthStyle = kDepthReal;
  bool realWorldLens = false;
  int worldScale = kScaleCm;
  float worldScaleMultiplier = 1.0f;
  float focalLength = 35.0f;
  float fStop = 6.0f;
  float apertureWidth = 22.0f;
  float apertureHeight = 16.0f;

  // Derived at every full validation.
  float pixelsPerMm = 0.0f;       // output pixels per mm of film back
  float focusHalfSizeInv = 0.0f;  // 1 / (focusRegionSize / 2)
  float focusFar = 0.0f;
  float focusNear = 0.0f;   // may be negative
  float lensFactor = 0.0f;  // f / (D - f) * f / N, mm
  float proxyScale = 1.0f;
};
