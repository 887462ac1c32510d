#include "defocus/SliceCompositing.h"

#include <algorithm>
#include <vector>

void compositeSlices(const ztSliceAccumulators& acc, int line, const ztScatterGroup& group, float* const* out, int x,
                     int r) {
  // Channels sharing a weight row share its coverage and slice factors.
  std::vector<float> coverageRow(r - x, 0.0f), factorRow(r - x);
  float* coverage = coverageRow.data() - x;
  float* factor = factorRow.data() - x;
  for (int c = 0; c < group.colourCount; ++c) std::fill(out[c] + x, out[c] + r, 0.0f);

  // A slice that took no contribution adds +0 to every sum, a change of
  // nothing, unless some coverage is above 1 (negative kernel weights can
  // leave it an ulp over), where its weight of 0 overfills.
  bool overCovered = false;
  for (int s = 0; s < acc.slices(); ++s) {
    if (!acc.touched(s) && !overCovered) continue;
    const float* weight = acc.weightOrZero(s, line, group.weightRow);
    for (int i = x; i < r; ++i) {
      const float remaining = 1.0f - coverage[i];
      float w = weight[i];
      float f = 1.0f;
      if (w > remaining) {
        f = remaining / w;
        w = remaining;
      }
      factor[i] = f;
      coverage[i] += w;
      overCovered |= coverage[i] > 1.0f;
    }
    for (int c = 0; c < group.colourCount; ++c) {
      const float* colour = acc.colourOrZero(s, line, group.firstColour + c);
      float* o = out[c];
      for (int i = x; i < r; ++i) o[i] += factor[i] * colour[i];
    }
  }
  for (int c = 0; c < group.colourCount; ++c) {
    float* o = out[c];
    for (int i = x; i < r; ++i)
      if (coverage[i] > 0.0f) o[i] = o[i] / coverage[i];
  }
}
