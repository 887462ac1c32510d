#include "kernels/FieldClip.h"

#include <algorithm>
#include <numbers>

using namespace DD::Image;

// The span estimates vectorize in copies for the wider vector units, picked
// at load time; every copy computes the same integers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SORVEL_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SORVEL_VECTOR_CLONES
#endif

namespace {

// Where a pixel lies in the field: from the optical centre to its centre,
// and the format's half-diagonal.
struct FieldPosition {
  float x, y, halfDiagonal;
};

FieldPosition fieldPosition(const ztFieldBokeh& field, const Format& format, int x, int y) {
  const float halfWidth = static_cast<float>(format.r() - format.x()) * 0.5f;
  const float halfHeight = static_cast<float>(format.t() - format.y()) * 0.5f;
  return {static_cast<float>(x) + 0.5f - halfWidth * (1.0f + field.centre[0]),
          static_cast<float>(y) + 0.5f - halfHeight * (1.0f + field.centre[1]),
          std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight)};
}

bool defocused(float blurSize) { return blurSize > 1.0f && std::isfinite(blurSize); }

}  // namespace

ztFieldShift breathingShift(const ztFieldBokeh& field, const Format& format, int x, int y, float blurSize,
                            bool nearSide) {
  if (!field.breathes() || !defocused(blurSize)) return {};
  const FieldPosition p = fieldPosition(field, format, x, y);
  // Percent per 100 px of blur.
  const float scale = field.breathing * 0.0001f * (nearSide ? -blurSize : blurSize);
  return {p.x * scale, p.y * scale};
}

ztFieldClip fieldClip(const ztFieldBokeh& field, const Format& format, int x, int y, float blurSize, bool nearSide) {
  if (!field.active() || !defocused(blurSize)) return {};
  const FieldPosition position = fieldPosition(field, format, x, y);
  const float halfDiagonal = position.halfDiagonal;
  if (!(halfDiagonal > 0.0f)) return {};
  const float px = position.x, py = position.y;
  const float distance = std::sqrt(px * px + py * py);
  const float onset = std::min(field.onset, 0.99f);
  const float growth = (distance / halfDiagonal - onset) / (1.0f - onset);
  if (!(growth > 0.0f) || !(distance > 0.0f)) return {};

  const float radius = blurSize * 0.5f;
  const float clipRadius = field.size * radius;
  // The kernel's centre stays inside, so no highlight is clipped away whole.
  const float offset = std::min(field.amount * growth * radius, clipRadius);
  const float ux = px / distance, uy = py / distance;
  // The swirl's turn is the same for every pixel of a frame: its sine and
  // cosine are worked out once per value.
  thread_local float lastSwirl = 0.0f, c = 1.0f, s = 0.0f;
  if (field.swirl != lastSwirl) {
    const float turn = field.swirl * static_cast<float>(std::numbers::pi / 2.0);
    lastSwirl = field.swirl;
    c = std::cos(turn);
    s = std::sin(turn);
  }
  // Behind the focal plane the rays cross before the film and the pupil's
  // image is upside down: the barrel's cut lands on the side away from the
  // centre, so the disc surviving it lies toward the centre.
  const float side = nearSide ? offset : -offset;
  return {side * (ux * c - uy * s), side * (ux * s + uy * c), clipRadius * clipRadius};
}

std::vector<float> kernelRowSums(const float* plane, int width) {
  std::vector<float> sums(static_cast<std::size_t>(width) * (width + 1));
  for (int j = 0; j < width; ++j) {
    float* row = sums.data() + static_cast<std::size_t>(j) * (width + 1);
    row[0] = 0.0f;
    for (int i = 0; i < width; ++i) row[i + 1] = row[i] + plane[static_cast<std::size_t>(j) * width + i];
  }
  return sums;
}

ztClipColumns ztFieldClipDetail::settleColumns(const ztFieldClip& clip, int dy, int first, int last) {
  const float fy = static_cast<float>(dy) - clip.y, fy2 = fy * fy;
  while (inside(clip, first - 1, fy2)) --first;
  while (first <= last && !inside(clip, first, fy2)) ++first;
  while (inside(clip, last + 1, fy2)) ++last;
  while (last >= first && !inside(clip, last, fy2)) --last;
  return {first, last + 1};
}

SORVEL_VECTOR_CLONES int ztClipSpans::add(const ztFieldClip& clip, int firstDy, int rows) {
  const int first = count_;
  count_ += std::max(rows, 0);
  const std::size_t lanes = static_cast<std::size_t>(count_) + kBatch;
  if (x_.size() < lanes) {
    for (auto* plane : {&x_, &y_, &radius2_}) plane->resize(2 * lanes);
    dy_.resize(2 * lanes);
    spans_.resize(2 * lanes);
  }
  // Whole batches of lanes, stored a vector at a time; the next disc writes
  // over those past the last row. find() estimates whole batches, as a short
  // tail would run one lane at a time: lanes past the last row then hold
  // some finite disc or other, whose estimates nothing reads.
  typedef float Floats __attribute__((vector_size(4 * kBatch)));
  typedef int Ints __attribute__((vector_size(4 * kBatch)));
  Floats x, y, radius2;
  Ints dy;
  for (int l = 0; l < kBatch; ++l) {
    x[l] = clip.x;
    y[l] = clip.y;
    radius2[l] = clip.radius2;
    dy[l] = firstDy + l;
  }
  for (int g = first; g < count_; g += kBatch, dy += kBatch) {
    __builtin_memcpy(x_.data() + g, &x, sizeof x);
    __builtin_memcpy(y_.data() + g, &y, sizeof y);
    __builtin_memcpy(radius2_.data() + g, &radius2, sizeof radius2);
    __builtin_memcpy(dy_.data() + g, &dy, sizeof dy);
  }
  return first;
}

// The chords estimated a batch at a time in vector lanes, then settled one
// by one where the estimate is not sure (seldom).
SORVEL_VECTOR_CLONES void ztClipSpans::find() {
  for (int b = 0; b < count_; b += kBatch) {
    int first[kBatch], end[kBatch];
    int settled = 1;
    for (int i = 0; i < kBatch; ++i) {
      const ztFieldClip clip{x_[b + i], y_[b + i], radius2_[b + i]};
      const ztFieldClipDetail::ztChordEstimate e = ztFieldClipDetail::chordEstimate(clip, dy_[b + i]);
      first[i] = e.first;
      end[i] = e.last + 1;
      settled &= e.settled;
    }
    for (int i = 0; i < kBatch; ++i) spans_[b + i] = {first[i], end[i]};
    if (settled) [[likely]]
      continue;
    for (int i = b; i < std::min(b + kBatch, count_); ++i) {
      const ztFieldClip clip{x_[i], y_[i], radius2_[i]};
      if (!ztFieldClipDetail::chordEstimate(clip, dy_[i]).settled)
        spans_[i] = ztFieldClipDetail::settleColumns(clip, dy_[i], spans_[i].first, spans_[i].end - 1);
    }
  }
}

namespace {

// Row j's terms of clipGain added to its partial sums.
[[gnu::always_inline]] inline void addGainRow(const float* rowSums, int width, int half, const ztClipColumns* spans,
                                              int reach, int j, float& whole, float& kept) {
  const float* row = rowSums + static_cast<std::size_t>(j) * (width + 1);
  // Kernel row j lands half - j rows above the centre (it is laid down upside down).
  const ztClipColumns& columns = spans[reach + half - j];
  const int first = std::clamp(columns.first + half, 0, width), end = std::clamp(columns.end + half, first, width);
  whole += row[width];
  // An empty run adds +0, which leaves the sum as it was.
  kept += row[end] - row[first];
}

}  // namespace

// Row j is added into partial sum j % 4, so that four additions are under
// way at once instead of each waiting for the one before.
float clipGain(const float* rowSums, int width, int half, const ztClipColumns* spans, int reach) {
  float whole[4] = {}, kept[4] = {};
  int j = 0;
  for (; j + 4 <= width; j += 4)
    for (int l = 0; l < 4; ++l) addGainRow(rowSums, width, half, spans, reach, j + l, whole[l], kept[l]);
  for (int l = 0; j + l < width; ++l) addGainRow(rowSums, width, half, spans, reach, j + l, whole[l], kept[l]);
  const float wholeSum = (whole[0] + whole[1]) + (whole[2] + whole[3]);
  const float keptSum = (kept[0] + kept[1]) + (kept[2] + kept[3]);
  return wholeSum > 0.0f && keptSum > 0.0f ? wholeSum / keptSum : 1.0f;
}

float clipGain(const float* rowSums, int width, int half, const ztFieldClip& clip) {
  if (!clip.clips()) return 1.0f;
  ztClipSpans spans;
  spans.add(clip, -half, 2 * half + 1);
  spans.find();
  return clipGain(rowSums, width, half, spans.spans(), half);
}
