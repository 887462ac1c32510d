#pragma once

#include <algorithm>

// Catmull-Rom interpolation, shared by every kernel resampling so that a
// kernel image and the bank kernels made from it are filtered alike.

// A kernel weight is light spread and, in the compositing, coverage: the
// cubic's dip below 0 beside a hard edge would spread negative light, and
// where the weights reaching a pixel cancel to about 0, the colour divided by
// them is anything. The dip (and a NaN) is cut to 0.
inline float kernelWeight(float interpolated) { return interpolated > 0.0f ? interpolated : 0.0f; }

// The cubic through p0..p3 at fraction t between p1 and p2.
inline float catmullRom(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

// Bicubic of the 4 x 4 neighbourhood around column ix, row iy of a width x
// height image read through sample(column, row); neighbours outside the
// image are clamped to its edge. Interpolates along y in each of the four
// columns first, then along x across them.
template <class Sample>
inline float catmullRomBicubic(int ix, int iy, float fx, float fy, int width, int height, Sample&& sample) {
  int rows[4];
  for (int k = 0; k < 4; ++k) rows[k] = std::clamp(iy - 1 + k, 0, height - 1);
  float columns[4];
  for (int k = 0; k < 4; ++k) {
    const int c = std::clamp(ix - 1 + k, 0, width - 1);
    columns[k] = catmullRom(sample(c, rows[0]), sample(c, rows[1]), sample(c, rows[2]), sample(c, rows[3]), fy);
  }
  return catmullRom(columns[0], columns[1], columns[2], columns[3], fx);
}
