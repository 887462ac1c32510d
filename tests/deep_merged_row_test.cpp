/*
 * Checks a row-wide merge of deep samples against the per-pixel combineSamples, which serves as
 * the expected result. A seeded random plane is merged row by row, and each pixel's sample count
 * and floats must match bit for bit, so NaN depths compare too. A second test merges a plane that
 * was given no pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "deep/DeepSampleMerge.h"
#include "deep/MergedDeepRow.h"

using namespace DD::Image;

namespace {

// A plane over `box` with 0 to 5 samples a pixel, thick and point samples
// that often nest, some with NaN depths.
DeepPlane randomPlane(const Box& box, const ChannelSet& channels, unsigned seed) {
  // A fixed seed gives the same plane on every run, so a failing pixel can be found again.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> count(0, 5), depth(0, 12), kind(0, 7);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  DeepPlane plane(box, channels);
  const ChannelMap& map = plane.channelMap();
  std::vector<float> values;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      values.clear();
      const int n = count(random);
      for (int s = 0; s < n; ++s) {
        const float front = static_cast<float>(depth(random));
        const int k = kind(random);
        // Kind 0 gives a NaN back, 1 and 2 a point sample, 3 to 7 a back 0 to 12 behind the front:
        // front 4 plus 9 ends at 13, enclosing samples that start between.
        const float back = k == 0 ? std::numeric_limits<float>::quiet_NaN() : front + (k < 3 ? 0.0f : depth(random));
        for (Channel z : channels)
          values.push_back(z == Chan_DeepFront ? front : z == Chan_DeepBack ? back : value(random));
      }
      plane.addPixel(values.data(), map.size() ? values.size() / map.size() : 0);
    }
  plane.finish();
  return plane;
}

}  // namespace

TEST(MergedDeepRow, HoldsEachPixelsCombinedSamples) {
  const ChannelSet channels{Chan_Red, Chan_Blue, Chan_Alpha, Chan_DeepFront, Chan_DeepBack, static_cast<Channel>(20)};
  // The box starts away from the origin, at a negative x, so an index that forgets to subtract the
  // row's start shows up.
  const Box box(-3, 5, 17, 9);
  const DeepPlane plane = randomPlane(box, channels, 3);
  for (int y = box.y(); y < box.t(); ++y) {
    const ztMergedDeepRow row = mergeDeepRow(plane, y);
    EXPECT_EQ(row.y, y);
    EXPECT_EQ(row.x, box.x());
    EXPECT_EQ(row.r, box.r());
    EXPECT_EQ(row.channels.channels(), plane.channels());
    std::size_t total = 0;
    for (int x = box.x(); x < box.r(); ++x) {
      DeepOutPixel expected;
      combineSamples(channels, plane.getPixel(y, x), expected);
      ASSERT_EQ(row.sampleCount(x) * row.channels.size(), expected.size()) << x << "," << y;
      if (expected.size() > 0) {  // memcmp takes no null pointer, even for no bytes
        EXPECT_EQ(std::memcmp(row.samples(x), expected.data(), expected.size() * sizeof(float)), 0) << x << "," << y;
      }
      total += row.sampleCount(x);
    }
    EXPECT_EQ(row.totalSamples(), total);
  }
}

TEST(MergedDeepRow, EmptyPlaneRowHasNoSamples) {
  // No pixel is added before finish(), so the merge has to cope with a plane without samples.
  DeepPlane plane(Box(0, 0, 4, 1), ChannelSet{Chan_Alpha, Chan_DeepFront, Chan_DeepBack});
  plane.finish();
  const ztMergedDeepRow row = mergeDeepRow(plane, 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(row.sampleCount(x), 0u);
  EXPECT_EQ(row.totalSamples(), 0u);
}
