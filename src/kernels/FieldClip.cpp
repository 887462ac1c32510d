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

ztFieldClip fieldClip(const ztFieldBokeh& field, const Format& format, int x, int y, float blurSize, bool nearSide) {
  if (!field.active() || !(blurSize > 1.0f) || !std::isfinite(blurSize)) return {};
  const float halfWidth = static_cast<float>(format.r() - format.x()) * 0.5f;
  const float halfHeight = static_cast<float>(format.t() - format.y()) * 0.5f;
  const float halfDiagonal = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
  if (!(halfDiagonal > 0.0f)) return {};
  // From the optical centre to the pixel's centre.
  const float px = static_cast<float>(x) + 0.5f - halfWidth * (1.0f + field.centre[0]);
  const float py = static_cast<float>(y) + 0.5f - halfHeight * (1.0f + field.centre[1]);
  const float distance = std::sqrt(px * px + py * py);
  const float onset = std::min(field.onset, 0.99f);
  const float growth = (distance / halfDiagonal - onset) / (1.0f - onset);
  if (!(growth > 0.0f) || !(distance > 0.0f)) return {};

  const float radius = blurSize * 0.5f;
  const float clipRadius = field.size * radius;
  // The kernel's centre stays inside, so no highlight is clipped away whole.
  const float offset = std::min(field.amount * growth * radius, clipRadius);
  const float turn = field.swirl * static_cast<float>(std::numbers::pi / 2.0);
  const float ux = px / distance, uy = py / distance;
  const float c = std::cos(turn), s = std::sin(turn);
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

// Estimated a batch of rows side by side in vector lanes, then settled one
// by one where the estimate is not sure (seldom). Whole batches, rows past
// the last one too: a short tail would run one lane at a time.
SORVEL_VECTOR_CLONES void clipSpans(const ztFieldClip& clip, int firstDy, int count, ztClipColumns* spans) {
  constexpr int kBatch = 16;
  int first[kBatch], end[kBatch];
  for (int b = 0; b < count; b += kBatch) {
    int settled = 1;
    for (int i = 0; i < kBatch; ++i) {
      const ztFieldClipDetail::ChordEstimate e = ztFieldClipDetail::chordEstimate(clip, firstDy + b + i);
      first[i] = e.first;
      end[i] = e.last + 1;
      settled &= e.settled;
    }
    const int n = std::min(kBatch, count - b);
    for (int i = 0; i < n; ++i) spans[b + i] = {first[i], end[i]};
    if (settled) [[likely]]
      continue;
    for (int i = 0; i < n; ++i)
      if (!ztFieldClipDetail::chordEstimate(clip, firstDy + b + i).settled)
        spans[b + i] = ztFieldClipDetail::settleColumns(clip, firstDy + b + i, first[i], end[i] - 1);
  }
}

float clipGain(const float* rowSums, int width, int half, const ztClipColumns* spans, int reach) {
  float whole = 0.0f, kept = 0.0f;
  for (int j = 0; j < width; ++j) {
    const float* row = rowSums + static_cast<std::size_t>(j) * (width + 1);
    // Kernel row j lands half - j rows above the centre (it is laid down upside down).
    const ztClipColumns& columns = spans[reach + half - j];
    const int first = std::clamp(columns.first + half, 0, width), end = std::clamp(columns.end + half, first, width);
    whole += row[width];
    // An empty run adds +0, which leaves the sum as it was.
    kept += row[end] - row[first];
  }
  return whole > 0.0f && kept > 0.0f ? whole / kept : 1.0f;
}

float clipGain(const float* rowSums, int width, int half, const ztFieldClip& clip) {
  if (!clip.clips()) return 1.0f;
  std::vector<ztClipColumns> spans(2 * static_cast<std::size_t>(half) + 1);
  clipSpans(clip, -half, 2 * half + 1, spans.data());
  return clipGain(rowSums, width, half, spans.data(), half);
}
