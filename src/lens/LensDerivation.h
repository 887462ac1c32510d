#pragma once

#include <vector>

#include "host/Box.h"
#include "lens/ztLens.h"

// The focus and lens values a full validation derives. The arithmetic order
// is part of the result: every blur size depends on it.

// Output pixels per millimetre of film back.
float pixelsPerMm(const DD::Image::Format& format, float apertureWidth, float apertureHeight);

// focusHalfSizeInv, focusNear and focusFar from focalPlane and focusRegionSize.
void deriveFocusRegion(ztLens& lens);

// f / (D - f) * f / N in mm, D the focal plane in mm.
float lensFactor(const ztLens& lens);

// Every derived value of `lens` for a frame whose full-size format is
// `format`, seen at `proxyScale`.
void deriveLens(ztLens& lens, const DD::Image::Format& format, float proxyScale);

// The corrective slice knobs.
struct ztSliceControls {
  int count = 10;
  bool overrideNearAndFar = false;
  float nearAndFar[2] = {0.0f, 0.0f};
};

// Depth range the corrective slices divide; needs the focus region derived.
struct ztSliceRange {
  float near;
  float far;
};
ztSliceRange correctiveSliceRange(const ztLens& lens, const ztSliceControls& slices);

// One depth per corrective slice. The first slice always starts at the
// camera (0), so nothing in front of the range is lost.
std::vector<float> correctiveSliceDepths(const ztLens& lens, const ztSliceControls& slices);
