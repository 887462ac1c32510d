#pragma once

#include <algorithm>

#include "host/Iop.h"

// Source rows outside input 0's box are read at the clamped row: its bottom
// row below the box and its top bound above it. The top bound t(), one past
// the box, is kept as the host stores it; the host repeats the top row there.
inline int clampedSourceRow(const DD::Image::Iop& image, int yy) {
  return std::max(image.y(), std::min(yy, image.t()));
}
