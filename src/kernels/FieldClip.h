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
  // Focus breathing: out-of-focus content scaled about the optical centre by
  // this many percent per 100 px of blur, behind the focal plane (in front of
  // it the other way); 0: off.
  float breathing = 0.0f;

  bool active() const { return amount > 0.0f; }
  bool breathes() const { return breathing != 0.0f; }
};

// How far focus breathing moves the footprint of a pixel at (x, y) whose blur
// diameter is blurSize, in front of the focal plane (nearSide) or behind it,
// in output pixels (x to the right, y up the rows): none in focus.
struct ztFieldShift {
  float x = 0.0f, y = 0.0f;
};
ztFieldShift breathingShift(const ztFieldBokeh& field, const DD::Image::Format& format, int x, int y, float blurSize,
                            bool nearSide);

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
// kernel's centre; first >= end when none.
struct ztClipColumns {
  int first, end;
};

namespace ztFieldClipDetail {

[[gnu::always_inline]] inline int inside(const ztFieldClip& clip, int dx, float fy2) {
  const float fx = static_cast<float>(dx) - clip.x;
  return fx * fx + fy2 <= clip.radius2;
}

// The chord's ends rounded inward: the kept columns [first, last], unless
// rounding puts the test's boundary within a hair of a whole column (then
// `settled` is 0). Branch free, so that rows can be estimated side by side.
struct ztChordEstimate {
  int first, last, settled;
};
[[gnu::always_inline]] inline ztChordEstimate chordEstimate(const ztFieldClip& clip, int dy) {
  const float fy = static_cast<float>(dy) - clip.y, fy2 = fy * fy;
  const float chord2 = clip.radius2 - fy2;
  const float h = std::sqrt(chord2 > 0.0f ? chord2 : 0.0f);
  const float lo = clip.x - h, hi = clip.x + h;
  // Rounded through truncation, exact for the small values involved.
  const int truncatedLo = static_cast<int>(lo), truncatedHi = static_cast<int>(hi);
  const int first = truncatedLo + static_cast<int>(static_cast<float>(truncatedLo) < lo);
  const int last = truncatedHi - static_cast<int>(static_cast<float>(truncatedHi) > hi);
  const int before = inside(clip, first - 1, fy2), atFirst = inside(clip, first, fy2);
  const int atLast = inside(clip, last, fy2), after = inside(clip, last + 1, fy2);
  const int some = first <= last;
  // A row short of a whole column has first == last + 1, both outside.
  const int settled = (some & (before ^ 1) & atFirst & atLast & (after ^ 1)) |
                      ((some ^ 1) & static_cast<int>(first == last + 1) & (atFirst ^ 1) & (atLast ^ 1));
  return {first, last, settled};
}

// The test grows with |dx - clip.x| in every rounding, so the kept samples
// are one run: the estimate is moved until it agrees at both ends.
ztClipColumns settleColumns(const ztFieldClip& clip, int dy, int first, int last);

}  // namespace ztFieldClipDetail

[[gnu::always_inline]] inline ztClipColumns clipColumns(const ztFieldClip& clip, int dy) {
  const ztFieldClipDetail::ztChordEstimate e = ztFieldClipDetail::chordEstimate(clip, dy);
  if (e.settled) [[likely]]
    return {e.first, e.last + 1};
  return ztFieldClipDetail::settleColumns(clip, dy, e.first, e.last);
}

// The kept spans (clipColumns) of many rows of many discs, found side by
// side in vector lanes, the rows of all discs in one go.
class ztClipSpans {
 public:
  void clear() { count_ = 0; }
  // Asks for rows firstDy ... firstDy + rows - 1 of `clip`; their spans will
  // follow each other from the index returned.
  int add(const ztFieldClip& clip, int firstDy, int rows);
  // The spans of every row asked for since clear().
  void find();
  const ztClipColumns* spans() const { return spans_.data(); }

 private:
  static constexpr int kBatch = 16;  // rows estimated at once
  // A row's disc and dy, one array each so that lanes load them side by
  // side.
  std::vector<float> x_, y_, radius2_;
  std::vector<int> dy_;
  std::vector<ztClipColumns> spans_;
  int count_ = 0;
};

// Each row of a width x width kernel plane summed from its start: width + 1
// sums per row, the first 0, so any run of a row sums as a difference.
std::vector<float> kernelRowSums(const float* plane, int width);


// What the clipped kernel's weights are multiplied by so that they sum to
// the whole kernel's (rowSums from kernelRowSums, half the kernel's centre),
// the kept spans of rows -reach ... reach, reach at least half: 1 when either
// sum is not above 0.
float clipGain(const float* rowSums, int width, int half, const ztClipColumns* spans, int reach);
// The same, its spans made on the spot.
float clipGain(const float* rowSums, int width, int half, const ztFieldClip& clip);
