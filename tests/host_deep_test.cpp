#include <gtest/gtest.h>

#include <vector>

#include "host/CombineOverlappingSamples.h"
#include "host/DeepOp.h"

using namespace DD::Image;

namespace {

const ChannelSet kDeepChannels{Chan_Red, Chan_Alpha, Chan_DeepFront, Chan_DeepBack};

// Samples given as {red, alpha, front, back}, in the order of the channel map.
DeepPlane planeOf(const std::vector<std::vector<float>>& samples) {
  DeepPlane plane(Box(0, 0, 1, 1), kDeepChannels);
  std::vector<float> flat;
  for (const auto& s : samples) flat.insert(flat.end(), s.begin(), s.end());
  plane.addPixel(flat.data(), samples.size());
  plane.finish();
  return plane;
}

std::vector<std::vector<float>> merged(const DeepPlane& plane) {
  DeepOutPixel out;
  CombineOverlappingSamples(plane.channelMap(), plane.getPixel(0, 0), out);
  std::vector<std::vector<float>> samples;
  for (std::size_t i = 0; i < out.size(); i += 4) samples.push_back({out[i], out[i + 1], out[i + 2], out[i + 3]});
  return samples;
}

}  // namespace

TEST(HostDeep, OrderedSamplesRunFromFarthestToNearest) {
  const DeepPlane plane = planeOf({{0.2f, 1, 30, 30}, {0.1f, 0.5f, 10, 12}, {0.3f, 0.5f, 10, 11}, {0.4f, 1, 20, 20}});
  const DeepPixel pixel = plane.getPixel(0, 0);
  ASSERT_EQ(pixel.getSampleCount(), 4u);
  const float fronts[] = {30, 20, 10, 10};
  const float backs[] = {30, 20, 12, 11};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepFront), fronts[i]) << i;
    EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepBack), backs[i]) << i;
  }
  EXPECT_EQ(pixel.getOrderedSample(3, Chan_Red), 0.3f) << "ties on front order by back";
  EXPECT_EQ(pixel.getOrderedSample(0, Chan_Green), 0.0f) << "a channel the plane lacks reads 0";
}

TEST(HostDeep, NanDepthsKeepTheSortWellDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const DeepPlane plane = planeOf({{1, 1, nan, nan}, {2, 1, 5, 5}, {3, 1, nan, 4}, {4, 1, 1, 1}});
  const DeepPixel pixel = plane.getPixel(0, 0);
  EXPECT_EQ(pixel.getOrderedSample(3, Chan_Red), 4.0f);
  EXPECT_EQ(pixel.getOrderedSample(2, Chan_Red), 2.0f);
}

TEST(HostDeep, CombineSplitsOverlapsAndMergesVolumetrically) {
  // Disjoint samples come out unchanged, nearest first.
  auto disjoint = merged(planeOf({{0.5f, 0.5f, 20, 21}, {0.25f, 0.25f, 1, 2}}));
  ASSERT_EQ(disjoint.size(), 2u);
  EXPECT_EQ(disjoint[0], (std::vector<float>{0.25f, 0.25f, 1, 2}));
  EXPECT_EQ(disjoint[1], (std::vector<float>{0.5f, 0.5f, 20, 21}));

  // A thick sample over [0, 2] with a point sample at 1 splits in two halves,
  // each of alpha 1 - sqrt(1 - 0.75) = 0.5, colour in proportion.
  auto split = merged(planeOf({{0.75f, 0.75f, 0, 2}, {0.1f, 0.2f, 1, 1}}));
  ASSERT_EQ(split.size(), 3u);
  EXPECT_FLOAT_EQ(split[0][1], 0.5f);
  EXPECT_FLOAT_EQ(split[0][0], 0.5f);
  EXPECT_EQ(split[0][3], 1.0f);
  EXPECT_EQ(split[1], (std::vector<float>{0.1f, 0.2f, 1, 1}));
  EXPECT_EQ(split[2][2], 1.0f);

  // Two coincident samples of alpha 0.5 combine to alpha 0.75; equal colours
  // per alpha keep that ratio.
  auto same = merged(planeOf({{0.5f, 0.5f, 3, 4}, {0.5f, 0.5f, 3, 4}}));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_FLOAT_EQ(same[0][1], 0.75f);
  EXPECT_FLOAT_EQ(same[0][0], 0.75f);

  DeepPlane empty(Box(0, 0, 1, 1), kDeepChannels);
  empty.finish();
  EXPECT_TRUE(merged(empty).empty());
}
