#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "lens/ztLens.h"

// The one rule that turns a depth into a focus region and a blur diameter in
// output pixels. Every consumer of depth calls these, so all of them agree to
// the bit; the arithmetic order below is deliberate.

enum FocusRegion { kRegionNone = 0, kRegionFront = 1, kRegionBack = 2 };

constexpr float kInfiniteDepth = 3.4028235e38f;  // an infinitely far depth
constexpr float kDepthAtCamera = 2.938736e-39f;  // its reciprocal, 2^-128
constexpr float kInfiniteDepthTolerance = 1e-5f;

// Scene unit of worldScale in millimetres; unknown values count as 1.
inline float worldScaleToMm(int worldScale) {
  switch (worldScale) {
    case kScaleMm: return 1.0f;
    case kScaleCm: return 10.0f;
    case kScaleM: return 1000.0f;
    case kScaleInches: return 25.4f;
    case kScaleFeet: return 304.8f;
    default: return 1.0f;
  }
}

// Raw depth channel value -> depth in scene units.
inline float normalizeDepth(const ztLens& s, float v) {
  const bool finite = (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) != 0x7f800000u;
  if (!finite) return s.depthStyle == kDepthInverse ? kDepthAtCamera : kInfiniteDepth;
  if (s.depthStyle == kDepthInverse) return v > 0.0f ? 1.0f / v : kInfiniteDepth;
  return v;
}

// The focus clamp of the rule's first step: without the real-world lens every
// depth is held inside the focus region. A NaN depth stays NaN (region none).
inline float clampToFocusRegion(const ztLens& s, float d) {
  if (s.realWorldLens) return d;
  const float raised = d < s.focusNear ? s.focusNear : d;
  return raised > s.focusFar ? s.focusFar : raised;
}

// Depth d -> blur diameter in pixels (before any consumer's finishing step),
// with its region written to `region`. `infiniteBlur` is what an infinitely
// far depth gets: kernelSize, or the running maximum in the padding estimate.
inline float blurForDepth(const ztLens& s, float d, bool clampToRegion, float infiniteBlur, int& region) {
  if (clampToRegion) d = clampToFocusRegion(s, d);
  const float F = s.focalPlane;
  region = F > d ? kRegionFront : (d >= F ? kRegionBack : kRegionNone);

  float c;
  if (!s.realWorldLens) {
    float t = std::fmin(1.0f, std::fabs(d - F) * s.focusHalfSizeInv);
    if (s.focusRegionFalloff == kFalloffQuadratic) t = t * t;
    c = t * s.multiplier;
  } else {
    // Thin-lens circle of confusion: |D - S| / D * f^2 / (N (S - f)), in mm on
    // the film back, then in pixels.
    const float u = worldScaleToMm(s.worldScale) * s.worldScaleMultiplier;
    const float D = d * u;
    const float S = F * u;
    const float delta = std::fabs(D - S);
    // The denominator is D up to rounding; kept in this form for bit-exact blurs.
    c = delta / (S > D ? S - delta : S + delta) * s.lensFactor * s.pixelsPerMm;
    if (!std::isfinite(c)) c = 0.0f;
  }
  if (region == kRegionFront)
    c *= s.frontmultiplier;
  else if (region == kRegionBack)
    c *= s.backmultiplier;
  if (std::fabs(d - kInfiniteDepth) < kInfiniteDepthTolerance) c = infiniteBlur;
  return c * s.proxyScale;
}
