#pragma once

#include <vector>

#include "host/Box.h"
#include "node/ztSorvelSettings.h"

// The focus and lens values a full validation derives from the knobs. The
// arithmetic order is part of the result: every blur size depends on it.

// Output pixels per millimetre of film back.
float pixelsPerMm(const DD::Image::Format& format, float apertureWidth, float apertureHeight);

// focusHalfSizeInv, focusNear and focusFar from focalPlane and focusRegionSize.
void deriveFocusRegion(ztSorvelSettings& s);

// Depth range the corrective slices divide; needs the focus region derived.
struct SliceRange {
  float near;
  float far;
};
SliceRange correctiveSliceRange(const ztSorvelSettings& s);

// One depth per corrective slice. The first slice always starts at the
// camera (0), so nothing in front of the range is lost.
std::vector<float> correctiveSliceDepths(const ztSorvelSettings& s);

// f / (D - f) * f / N in mm, D the focal plane in mm.
float lensFactor(const ztSorvelSettings& s);
