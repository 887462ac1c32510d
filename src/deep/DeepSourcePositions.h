#pragma once

#include <algorithm>

#include "host/Box.h"

// Deep source positions beyond the format repeat its edge pixels: columns
// are held to [0, width - 1], rows to [0, height - 1].
inline int clampedDeepColumn(const DD::Image::Format& format, int x) { return std::clamp(x, 0, format.w() - 1); }
inline int clampedDeepRow(const DD::Image::Format& format, int y) { return std::clamp(y, 0, format.h() - 1); }
