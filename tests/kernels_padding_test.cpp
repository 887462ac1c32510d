#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "TestOps.h"
#include "host/Thread.h"
#include "kernels/PaddingEstimate.h"
#include "lens/BlurForDepth.h"

using namespace DD::Image;
using testops::TestImage;

namespace {

std::string tooSmallWarning(int blur) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Max kernel size is less than the maximum coc in the result, you may want to consider increasing "
                "the max kernel size above %d.",
                blur);
  return text;
}

// Focal plane 100 with a focus region of 1 (99.5 to 100.5), lens off.
void focusAt100(ztSorvel& node, float multiplier) {
  node.settings.focalPlane = 100.0f;
  node.settings.focusRegionSize = 1.0f;
  node.settings.multiplier = multiplier;
}

const float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

TEST(KernelPadding, LargestBlurOfTheFrame) {
  struct Case {
    const char* what;
    float depth, multiplier;
    int maxSize, kernelSize, halfSize;
    bool warns;
  };
  const Case cases[] = {
      {"everything in focus", 100.0f, 20.0f, 256, 0, 2, false},
      {"inside the focus region", 100.25f, 20.0f, 256, 10, 7, false},
      {"behind the region", 1000.0f, 20.0f, 256, 20, 12, false},
      {"in front of the region", 1.0f, 20.0f, 256, 20, 12, false},
      {"more than the maximum", 1000.0f, 200.0f, 128, 128, 66, true},
      {"exactly the maximum", 1000.0f, 128.0f, 128, 128, 66, false},
      {"a fraction rounds up", 1000.0f, 10.2f, 256, 11, 7, false},
      {"an infinite depth", kInfinity, 20.0f, 256, 20, 12, false},
  };
  for (const Case& c : cases) {
    // One pixel off the focal plane.
    TestImage image(Format(6, 4), {Chan_Red, Chan_Z},
                    [&](Channel, int x, int y) { return x == 3 && y == 2 ? c.depth : 100.0f; });
    ztSorvel node(nullptr);
    node.connect(0, &image);
    focusAt100(node, c.multiplier);
    node.settings.max_kernelsize = c.maxSize;
    node.validate(true);
    node.computeOptimalPadding();
    EXPECT_EQ(node.kernelSize, c.kernelSize) << c.what;
    EXPECT_EQ(node.kernelHalfSize, c.halfSize) << c.what;
    const std::vector<std::string> expected =
        c.warns ? std::vector<std::string>{tooSmallWarning(200)} : std::vector<std::string>{};
    EXPECT_EQ(node.warnings(), expected) << c.what;
    EXPECT_FALSE(node.hasError()) << c.what;
  }
}

// The size to raise max_kernelsize above is one the panel allows; beyond it
// the warning says so, with a number that is the blur or none at all.
TEST(KernelPadding, WarningNamesASizeThePanelAllows) {
  struct Case {
    float multiplier;
    std::string message;
  };
  const std::string past = ", more than the largest max kernel size the panel allows (256); larger blurs are drawn "
                           "with the largest kernel.";
  const std::string sentence = "Max kernel size is less than the maximum coc in the result";
  const Case cases[] = {
      {256.0f, tooSmallWarning(256)},
      {300.0f, sentence + ", which needs a blur of 300" + past},
      {1e30f, sentence + ", which needs a blur too large to count" + past},
  };
  for (const Case& c : cases) {
    TestImage image(Format(4, 2), {Chan_Red, Chan_Z}, testops::constant({{Chan_Z, 1000.0f}}));
    ztSorvel node(nullptr);
    node.connect(0, &image);
    focusAt100(node, c.multiplier);
    node.settings.max_kernelsize = 128;
    node.validate(true);
    node.computeOptimalPadding();
    EXPECT_EQ(node.kernelSize, 128) << c.multiplier;
    EXPECT_EQ(node.warnings(), std::vector<std::string>{c.message}) << c.multiplier;
  }
}

TEST(KernelPadding, EmptyFormatNeedsNoBlur) {
  TestImage image(Format(16, 0), {Chan_Red, Chan_Z}, testops::constant({{Chan_Z, 1000.0f}}));
  ztSorvel node(nullptr);
  node.connect(0, &image);
  focusAt100(node, 50.0f);
  node.validate(true);
  node.computeOptimalPadding();
  EXPECT_EQ(node.kernelSize, 0);
  EXPECT_EQ(node.kernelHalfSize, 2);
  EXPECT_TRUE(node.warnings().empty());
}

// With the real-world lens, an infinitely far depth takes the blur found so
// far, so it adds nothing of its own.
TEST(KernelPadding, InfiniteDepthAddsNothingWithTheLens) {
  TestImage image(Format(4, 4), {Chan_Red, Chan_Z}, [](Channel, int x, int) { return x == 0 ? kInfinity : 100.0f; });
  ztSorvel node(nullptr);
  node.connect(0, &image);
  focusAt100(node, 1.0f);
  node.settings.realWorldLens = true;
  node.validate(true);
  node.computeOptimalPadding();
  EXPECT_EQ(node.kernelSize, 0);
  EXPECT_EQ(node.kernelHalfSize, 2);
}

// Bands of rows are searched on many workers; with the real-world lens an
// infinitely far depth takes the largest blur found before it times the
// proxy scale, so above a scale of 1 the order of the search counts: the
// infinite depths both before and after the largest finite blur, rows not a
// whole number of bands.
TEST(KernelPadding, SearchInBandsFindsWhatARowByRowSearchFinds) {
  const int width = 23, height = 37;
  auto depth = [](Channel, int x, int y) {
    if ((y == 2 || y == 30 || y == 36) && x % 5 == 1) return kInfinity;
    return y == 20 && x == 7 ? 1000.0f : 120.0f + x % 3;
  };
  TestImage image(Format(width, height), {Chan_Red, Chan_Z}, depth);
  ztSorvel node(nullptr);
  node.connect(0, &image);
  focusAt100(node, 1.0f);
  node.settings.realWorldLens = true;
  node.validate(true);
  for (float proxyScale : {0.5f, 1.0f, 2.0f}) {
    ztLens lens = node.lens;
    lens.proxyScale = proxyScale;
    int expected = 0, region;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float blur = blurForDepth(lens, normalizeDepth(lens, depth(Chan_Z, x, y)), true,
                                        static_cast<float>(expected), region);
        if (blur > 0.0f) expected = std::max(expected, static_cast<int>(std::ceil(blur)));
      }
    for (unsigned threads : {1u, 6u}) {
      const testops::ProcessorCount processors(threads);
      EXPECT_EQ(largestFlatBlur(lens, image, Chan_Z, width, height), expected)
          << "proxy scale " << proxyScale << ", " << threads << " threads";
    }
  }
}

// Only the nearest sample of a deep pixel counts, by its back depth, and
// without the clamp to the focus region: an infinitely far back depth takes
// the blur found so far instead of the full blur.
TEST(KernelPadding, DeepInputCountsTheNearestSampleByItsBack) {
  using Samples = std::vector<testops::DeepSample>;
  auto sample = [](float front, float back) { return testops::DeepSample{{Chan_DeepFront, front}, {Chan_DeepBack, back}}; };
  TestImage flat(Format(4, 3), {Chan_Red, Chan_Z}, testops::constant({{Chan_Z, 100.0f}}));
  testops::TestDeepImage deep(Box(0, 0, 4, 3), ChannelSet(), [&](int x, int y) -> Samples {
    if (x == 1 && y == 1) return {sample(1000.0f, 1000.0f), sample(100.0f, 100.25f)};  // the far one stored first
    if (x == 3 && y == 0) return {sample(kInfiniteDepth, kInfiniteDepth)};
    if (x == 2) return {};
    return {sample(100.0f, 100.0f)};
  });
  ztSorvel node(nullptr);
  node.connect(0, &flat);
  node.connect(3, &deep);
  focusAt100(node, 20.0f);
  node.validate(true);
  ASSERT_TRUE(node.settings.hasDeepInput);
  node.computeOptimalPadding();
  EXPECT_EQ(node.kernelSize, 10) << "only the back 100.25 of pixel (1, 1) blurs, by 10";
  EXPECT_EQ(node.kernelHalfSize, 7);
}
