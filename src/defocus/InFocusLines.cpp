#include "defocus/InFocusLines.h"

#include <algorithm>
#include <vector>

bool picksOnlyInFocusPixels(const ztScatterRows& rows, int yy, const float* reach) {
  const int last = rows.y + rows.lines - 1;
  const float rowsAway = static_cast<float>(std::max({0, rows.y - yy, yy - last}));
  for (int xx = rows.x - rows.pad; xx < rows.r + rows.pad; ++xx)
    if (reach[xx] > 0.0f && reach[xx] >= rowsAway) return false;
  return true;
}

namespace {

// The pixel's passes as the scatter keeps them: a positive weight and a
// kernel plane for the group.
template <class Add>
void forEachPass(const ztScatterRows& rows, const ztScatterSource& source, const ztScatterGroup& group, int xx,
                 Add&& add) {
  for (int k = 0; k < 2; ++k) {
    const float w = source.weight[k][xx];
    const float* plane = rows.plan->plane(static_cast<int>(source.kernel[k][xx]), group.planGroup);
    if (w > 0.0f && plane) add(plane[0], w);
  }
}

}  // namespace

void compositeInFocusPixels(const ztScatterRows& rows, const ztScatterSource& source, const ztScatterGroup& group,
                            float* const* out) {
  const int x = rows.x, r = rows.r;
  std::vector<float> factorRow(r - x), coverageRow(r - x);
  float* factor = factorRow.data() - x;
  float* coverage = coverageRow.data() - x;
  for (int xx = x; xx < r; ++xx) {
    float weight = 0.0f;  // the weight row of the pixel's slice starts at +0
    forEachPass(rows, source, group, xx, [&](float k, float w) { weight += k * w; });
    // The slices before it leave the coverage at 0, so 1 remains.
    factor[xx] = 1.0f;
    if (weight > 1.0f) {
      factor[xx] = 1.0f / weight;
      weight = 1.0f;
    }
    coverage[xx] = 0.0f + weight;
  }
  for (int c = 0; c < group.colourCount; ++c) {
    const float* values = source.values[group.firstColour + c];
    float* o = out[c];
    for (int xx = x; xx < r; ++xx) {
      float colour = 0.0f;
      forEachPass(rows, source, group, xx, [&](float k, float w) { colour += k * values[xx] * w; });
      o[xx] = 0.0f + factor[xx] * colour;
      if (coverage[xx] > 0.0f) o[xx] = o[xx] / coverage[xx];
    }
  }
}
