#include <gtest/gtest.h>

#include "TestOps.h"

using namespace DD::Image;

// A 12 x 8 format previews an 8 x 8 kernel in its bottom-left corner.
TEST(KernelFilterShape, ShowsTheHeroKernelInTheCorner) {
  testops::TestImage image(Format(12, 8), Mask_RGBA, testops::constant({{Chan_Red, 0.5f}}));
  ztSorvel node(nullptr);
  node.connect(0, &image);
  node.settings.outputType = kFilterShape;
  node.settings.kSoftness = 1.0f;
  node.settings.sorvelChannels = Mask_RGB;
  testops::prepare(node, Box(0, 0, 12, 8), Mask_RGBA);
  const ztChannelFloatBuffer& hero = node.heroKernel;
  ASSERT_EQ(hero.width, 8);
  EXPECT_TRUE(node.kernelBank.empty());

  for (int y = -1; y <= 8; ++y) {
    Row out(-3, 14);
    out.writable(Chan_Alpha)[0] = 9.0f;  // stale values must be cleared
    node.kernelVisualization(y, -3, 14, Mask_RGBA, out);
    for (int x = -3; x < 14; ++x) {
      const bool inside = y >= 0 && y < 8 && x >= 0 && x < 8;
      for (Channel z : Mask_RGB)
        EXPECT_EQ(out[z][x], inside ? hero.plane(z)[y * 8 + x] : 0.0f) << "channel " << z << " at " << x << "," << y;
      EXPECT_EQ(out[Chan_Alpha][x], 0.0f) << "alpha is not processed";
    }
  }
  Row middle(0, 8), bottom(0, 8);
  node.kernelVisualization(4, 0, 8, Mask_RGB, middle);
  node.kernelVisualization(0, 0, 8, Mask_RGB, bottom);
  EXPECT_GT(middle[Chan_Green][4], 0.9f) << "the dome's top";
  EXPECT_GT(middle[Chan_Green][0], 0.0f) << "the disc touches the left edge";
  EXPECT_EQ(bottom[Chan_Green][0], 0.0f) << "the corner lies beyond the rim";
}
