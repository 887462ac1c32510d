#pragma once

#include <algorithm>

// The part of a kernel centred on (X, Y) that lands on output row outY within
// [outX, outR). The kernel is laid down upside down: output row outY takes
// kernel row half + (Y - outY), so an asymmetric kernel appears mirrored top
// to bottom; output column x takes kernel column half + (x - X).
struct KernelRowSpan {
  int row;                // kernel row
  int firstColumn;        // first output column
  int firstKernelColumn;  // kernel column landing on it
  int count;              // columns covered
};

// False when the footprint misses the span.
inline bool kernelRowSpan(int X, int Y, int outX, int outY, int outR, int width, int half, KernelRowSpan& span) {
  if (std::abs(Y - outY) > half || X - outR > half || outX - X > half) return false;
  span.row = half + (Y - outY);
  span.firstColumn = std::max(X - half, outX);
  span.firstKernelColumn = std::max(outX - (X - half), 0);
  span.count = std::min(width - span.firstKernelColumn, outR - span.firstColumn);
  return span.count > 0;
}
