#include "kernels/FieldClip.h"

#include <algorithm>
#include <numbers>

using namespace DD::Image;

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

void clipSpans(const ztFieldClip& clip, int reach, ztClipColumns* spans) {
  ztClipColumns near{0, 0};
  for (int dy = -reach; dy <= reach; ++dy) spans[reach + dy] = near = clipColumns(clip, dy, near);
}

float clipGain(const float* rowSums, int width, int half, const ztClipColumns* spans, int reach) {
  float whole = 0.0f, kept = 0.0f;
  for (int j = 0; j < width; ++j) {
    const float* row = rowSums + static_cast<std::size_t>(j) * (width + 1);
    // Kernel row j lands half - j rows above the centre (it is laid down upside down).
    const ztClipColumns& columns = spans[reach + half - j];
    const int first = std::clamp(columns.first + half, 0, width), end = std::clamp(columns.end + half, 0, width);
    whole += row[width];
    if (first < end) kept += row[end] - row[first];
  }
  return whole > 0.0f && kept > 0.0f ? whole / kept : 1.0f;
}

float clipGain(const float* rowSums, int width, int half, const ztFieldClip& clip) {
  if (!clip.clips()) return 1.0f;
  std::vector<ztClipColumns> spans(2 * static_cast<std::size_t>(half) + 1);
  clipSpans(clip, half, spans.data());
  return clipGain(rowSums, width, half, spans.data(), half);
}
