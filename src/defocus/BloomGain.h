#pragma once

#include <algorithm>
#include <cmath>

#include "host/Box.h"
#include "host/Channel.h"
#include "defocus/DefocusSetup.h"

// Lens bloom of one source pixel. The radial term is measured against
// (width / 2, height / 2) of the format, so it grows toward the frame edges.
inline float bloomGain(const ztBloom& bloom, const DD::Image::Box& format, int vignetteX, int vignetteY,
                       float bloomMatte) {
  if (bloom.level <= 0.0f) return 0.0f;
  float gain = bloom.level;
  if (bloom.curvature > 0.0f) {
    const float hw = static_cast<float>(format.r() - format.x()) * 0.5f;
    const float hh = static_cast<float>(format.t() - format.y()) * 0.5f;
    const float nx = std::fabs(static_cast<float>(vignetteX) - hw) / hw;
    const float ny = std::fabs(static_cast<float>(vignetteY) - hh) / hh;
    const float d = std::sqrt(nx * nx + ny * ny);
    // The + 0.001 belongs to the bloom's falloff as defined (half way out at
    // curvature 2 is just under 0.25); frames depend on it bit for bit.
    const float p = std::clamp(std::pow(d, bloom.curvature + 0.001f), 0.0f, 1.0f);
    gain = bloom.level * p;
  }
  return gain * bloomMatte;
}

// The value channel z spreads: red, green and blue gain their bloom part
// (alone in the "Lens Bloom" output). Without bloom the value is left exactly
// as it is, so an infinite value does not turn into NaN (infinity times 0).
inline float bloomedValue(bool bloomOnly, float gain, float threshold, DD::Image::Channel z, float v) {
  if (z < DD::Image::Chan_Red || z > DD::Image::Chan_Blue) return v;
  if (gain == 0.0f) return bloomOnly ? 0.0f : v;
  const float b = std::max(v - threshold, 0.0f) * gain;
  return bloomOnly ? b : v + b;
}
