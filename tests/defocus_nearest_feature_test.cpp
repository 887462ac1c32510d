#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "defocus/NearestFeature.h"

namespace {

int distanceSquared(int a, int b, int width) {
  const int dx = a % width - b % width, dy = a / width - b / width;
  return dx * dx + dy * dy;
}

}  // namespace

// Against every feature tried in turn, on grids with lone features, clusters
// and a whole empty one; the same indices on one thread and on several.
TEST(NearestFeature, IsTheExactNearestWhateverTheThreads) {
  const int width = 37, height = 23;
  for (int density : {0, 1, 7, 60}) {
    std::vector<std::uint8_t> features(width * height);
    for (int i = 0; i < width * height; ++i) features[i] = density > 0 && (i * 7919 + i / 13) % 100 < density;
    const std::vector<int> nearest = nearestFeatures(features, width, height, 1);
    EXPECT_EQ(nearestFeatures(features, width, height, 4), nearest) << density;
    for (int i = 0; i < width * height; ++i) {
      int best = -1;
      for (int f = 0; f < width * height; ++f)
        if (features[f] && (best < 0 || distanceSquared(i, f, width) < distanceSquared(i, best, width))) best = f;
      if (best < 0) {
        ASSERT_EQ(nearest[i], -1) << density << " at " << i;
        continue;
      }
      ASSERT_GE(nearest[i], 0) << density << " at " << i;
      ASSERT_TRUE(features[nearest[i]]) << density << " at " << i;
      ASSERT_EQ(distanceSquared(i, nearest[i], width), distanceSquared(i, best, width)) << density << " at " << i;
    }
  }
}
