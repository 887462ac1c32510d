#pragma once

#include <cstddef>
#include <vector>

#include "host/DeepPlane.h"

// The merged samples (combineSamples) of every pixel of one row of a deep
// plane, in one flat array: merged once, then read by every output row that
// gathers the source row.
struct ztMergedDeepRow {
  int y = 0;
  int x = 0;  // columns [x, r)
  int r = 0;
  DD::Image::ChannelMap channels;       // layout of each merged sample: the plane's channels
  std::vector<std::size_t> offsets{0};  // first merged sample of each column, r - x + 1 entries
  std::vector<float> values;

  // Column px must lie in [x, r); samples nearest first.
  std::size_t sampleCount(int px) const { return offsets[px - x + 1] - offsets[px - x]; }
  const float* samples(int px) const { return values.data() + offsets[px - x] * channels.size(); }
  std::size_t totalSamples() const { return offsets.back(); }
};

// Merges row y of `plane`, which must lie inside the plane's box.
ztMergedDeepRow mergeDeepRow(const DD::Image::DeepPlane& plane, int y);
