// The composite of a line's slices against the plain one, which visits every
// slice, bit for bit, on columns that push the skipping of slices that took
// nothing past its assumption.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "defocus/SliceCompositing.h"
#include "reference_slice_rows.h"

using namespace DD::Image;

namespace {

// One column's weight and colour in each of four slices; slice 2 takes
// nothing unless `emptyTouched`.
constexpr int kSlices = 4, kEmpty = 2;
struct Column {
  float weight[kSlices], colour[kSlices];
};

TEST(SliceCompositing, SlicesThatTookNothingChangeNothingButWhereCoverageIsOverOne) {
  // 1 - c rounds up, so that a slice filling what is left leaves the coverage an ulp over 1.
  const float c = -(1.0f + 3 * std::numeric_limits<float>::epsilon());
  const std::vector<Column> columns = {
      {{0.6f, 0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.0f, 0.5f}},         // the last slice overfills
      {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},         // nothing at all
      {{0.3f, 0.0f, 0.0f, 0.2f}, {-0.0f, 0.0f, 0.0f, NAN}},         // a non-finite colour
      {{c, 3.0f, 0.0f, 0.5f}, {0.5f, 2.0f, 0.0f, 1.0f}},     // coverage an ulp over 1 before the empty slice
      {{0.5f, c, 0.0f, 3.0f}, {0.5f, 0.5f, 0.0f, 2.0f}},     // below 0 before it
      {{INFINITY, 0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f}},     // an infinite weight
  };
  const int x = 3, r = x + static_cast<int>(columns.size());
  for (bool emptyTouched : {false, true}) {
    ztSliceAccumulators acc(kSlices, 1, 1, 1, x, r);
    const ReferenceSliceRows reference = makeReferenceSliceRows(ChannelSet(Chan_Red), kSlices, x, r);
    for (int s = 0; s < kSlices; ++s) {
      if (s == kEmpty && !emptyTouched) continue;
      acc.touch(s);
      for (int i = x; i < r; ++i) {
        acc.weight(s, 0, 0)[i] = reference.weightAccum[s][Chan_Red][i] = columns[i - x].weight[s];
        acc.colour(s, 0, 0)[i] = reference.colourAccum[s][Chan_Red][i] = columns[i - x].colour[s];
      }
    }
    const ztScatterGroup group{0, 0, 0, 1, 0};
    std::vector<float> expected(r), actual(r);
    compositeReferenceSlices(reference, kSlices, Chan_Red, x, r, expected.data());
    float* out = actual.data();
    compositeSlices(acc, 0, group, &out, x, r);
    for (int i = x; i < r; ++i)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(expected[i]), std::bit_cast<std::uint32_t>(actual[i]))
          << "column " << i - x << (emptyTouched ? ", the empty slice touched" : "") << ": " << expected[i]
          << " expected, " << actual[i];
  }
}

}  // namespace
