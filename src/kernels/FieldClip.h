#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/Box.h"

// Optical vignetting: seen from off the axis, a lens's entrance pupil is cut
// by its barrel, so an out-of-focus highlight away from the optical centre
// takes its aperture kernel clipped by a second disc (a "cat's eye").
struct ztFieldBokeh {
  float amount = 0.0f;  // the clipping disc's offset at the frame's half-diagonal, in aperture radii; 0: off
  float onset = 0.0f;   // fraction of the half-diagonal where the clipping starts
  float size = 1.0f;    // the clipping disc's radius over the aperture's
  float swirl = 0.0f;   // 0: the offset points along the radius; 1: turned a quarter turn, tangential
  bool darken = false;  // the light the clipping takes is lost, as through a real lens
  float centre[2] = {0.0f, 0.0f};  // optical centre from the format's centre, in half widths and heights

  bool active() const { return amount > 0.0f; }
};

// The clipping disc of one kernel, in output pixels from the kernel's centre
// (x to the right, y up the rows).
struct ztFieldClip {
  float x = 0.0f, y = 0.0f;
  float radius2 = -1.0f;  // squared radius; negative when the kernel is not clipped

  bool clips() const { return radius2 >= 0.0f; }
};

// The disc clipping the kernel of a pixel at (x, y) whose blur diameter is
// blurSize, in front of the focal plane (nearSide) or behind it: the pupil's
// image flips across focus, so the two clip opposite sides.
ztFieldClip fieldClip(const ztFieldBokeh& field, const DD::Image::Format& format, int x, int y, float blurSize,
                      bool nearSide);

// Whether the kernel sample dx columns right of and dy rows above the
// kernel's centre survives the clipping.
inline bool insideClip(const ztFieldClip& clip, int dx, int dy) {
  const float fx = static_cast<float>(dx) - clip.x, fy = static_cast<float>(dy) - clip.y;
  return fx * fx + fy * fy <= clip.radius2;
}

// The samples of row dy that insideClip keeps: columns [first, end) from the
// kernel's centre. The disc is convex and the test grows with the distance
// from its centre in every rounding, so they are one span; an estimate is
// moved until it agrees with the test at both ends. `near` is the span of a
// row close by (the chord's ends move little from row to row); without one
// (an empty span) the chord's length is the estimate.
struct ztClipColumns {
  int first, end;
};
[[gnu::always_inline]] inline ztClipColumns clipColumns(const ztFieldClip& clip, int dy, ztClipColumns near = {0, 0}) {
  const float fy = static_cast<float>(dy) - clip.y, fy2 = fy * fy;
  // insideClip on this row.
  auto inside = [&](int dx) {
    const float fx = static_cast<float>(dx) - clip.x;
    return fx * fx + fy2 <= clip.radius2;
  };
  int first = near.first, last = near.end - 1;
  if (first > last) {
    const float h = std::sqrt(std::max(clip.radius2 - fy2, 0.0f));
    first = static_cast<int>(std::ceil(clip.x - h));
    last = static_cast<int>(std::floor(clip.x + h));
  }
  while (inside(first - 1)) --first;
  while (first <= last && !inside(first)) ++first;
  while (inside(last + 1)) ++last;
  while (last >= first && !inside(last)) --last;
  return {first, last + 1};
}

// Each row of a width x width kernel plane summed from its start: width + 1
// sums per row, the first 0, so any run of a row sums as a difference.
std::vector<float> kernelRowSums(const float* plane, int width);

// The kept spans of the rows dy = -reach ... reach, spans[reach + dy].
void clipSpans(const ztFieldClip& clip, int reach, ztClipColumns* spans);

// What the clipped kernel's weights are multiplied by so that they sum to
// the whole kernel's (rowSums from kernelRowSums, half the kernel's centre),
// the kept spans from clipSpans for a reach of at least half: 1 when either
// sum is not above 0.
float clipGain(const float* rowSums, int width, int half, const ztClipColumns* spans, int reach);
// The same, its spans made on the spot.
float clipGain(const float* rowSums, int width, int half, const ztFieldClip& clip);
