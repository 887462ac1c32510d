#pragma once

#include <algorithm>

#include "host/Iop.h"

// Source rows outside input 0's box are read at the clamped row: its bottom
// row below the box and its top bound (which repeats the top row) above it.
inline int clampedSourceRow(const DD::Image::Iop& image, int yy) { return std::max(image.y(), std::min(yy, image.t())); }
