/*
 * Builds zeroed accumulation rows for each slice and flattens one channel of them into an output
 * line. The float pointers in the tables lead into the Rows that the same struct owns, so they
 * hold only as long as it does; they are indexed by absolute x, and stay null for channels not in
 * processed.
 */
#include "reference_slice_rows.h"

#include <algorithm>

using namespace DD::Image;

ReferenceSliceRows makeReferenceSliceRows(const ChannelSet& processed, int slices, int x, int r) {
  ReferenceSliceRows rows;
  rows.colourAccum.assign(slices, std::vector<float*>(kChannelCount, nullptr));
  rows.weightAccum.assign(slices, std::vector<float*>(kChannelCount, nullptr));
  for (int i = 0; i < slices; ++i) {
    rows.colour.push_back(std::make_unique<Row>(x, r));
    rows.weight.push_back(std::make_unique<Row>(x, r));
    for (Channel z : processed) {
      rows.colourAccum[i][z] = rows.colour[i]->writable(z);
      rows.weightAccum[i][z] = rows.weight[i]->writable(z);
      std::fill(rows.colourAccum[i][z] + x, rows.colourAccum[i][z] + r, 0.0f);
      std::fill(rows.weightAccum[i][z] + x, rows.weightAccum[i][z] + r, 0.0f);
    }
  }
  return rows;
}

void compositeReferenceSlices(const ReferenceSliceRows& rows, int slices, Channel z, int x, int r, float* o) {
  std::vector<float> coverage(r - x, 0.0f);
  std::fill(o + x, o + r, 0.0f);
  for (int i = 0; i < slices; ++i) {
    const float* colour = rows.colourAccum[i][z];
    const float* weight = rows.weightAccum[i][z];
    for (int c = x; c < r; ++c) {
      const float remaining = 1.0f - coverage[c - x];
      float w = weight[c];
      float f = 1.0f;
      // With coverage 0.75 and a weight of 0.5, only 0.25 remains: f is 0.5, half the colour is
      // added and coverage ends at 1. Later slices then add nothing.
      if (w > remaining) {
        f = remaining / w;
        w = remaining;
      }
      o[c] += f * colour[c];
      coverage[c - x] += w;
    }
  }
  for (int c = x; c < r; ++c)
    if (coverage[c - x] > 0.0f) o[c] = o[c] / coverage[c - x];
}
