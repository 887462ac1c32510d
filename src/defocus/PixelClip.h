#pragma once

#include <algorithm>

#include "defocus/DefocusSetup.h"
#include "kernels/FieldClip.h"
#include "lens/BlurForDepth.h"

// The disc clipping the kernel of a source pixel whose field position is
// (x, y) (where its bloom is measured), in `region` of the focus; a blur
// beyond the bank is clipped as the widest kernel that serves it.
inline ztFieldClip pixelClip(const ztDefocusSetup& setup, int x, int y, float blurSize, int region) {
  if (!setup.field.active() || setup.kernelBank.empty()) return {};
  const float widest = static_cast<float>(setup.kernelBank.back().width);
  return fieldClip(setup.field, setup.format, x, y, std::min(blurSize, widest), region == kRegionFront);
}

// How far focus breathing moves that pixel's footprint, a blur beyond the
// bank moving as the widest kernel's.
inline ztFieldShift pixelBreathing(const ztDefocusSetup& setup, int x, int y, float blurSize, int region) {
  if (!setup.field.breathes() || setup.kernelBank.empty()) return {};
  const float widest = static_cast<float>(setup.kernelBank.back().width);
  return breathingShift(setup.field, setup.format, x, y, std::min(blurSize, widest), region == kRegionFront);
}
