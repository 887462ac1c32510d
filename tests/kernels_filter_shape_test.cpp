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

// The grid's cells across a 250 x 120 format (cells 50 x 40, kernels 35
// across): without the cat's eye every cell holds the same kernel; with
// it, a corner cell loses its outer side, a highlight behind the focal plane
// being clipped by a disc toward the centre.
TEST(KernelFilterShape, GridShowsTheKernelsAcrossTheFrame) {
  testops::TestImage image(Format(250, 120), Mask_RGBA, testops::constant({{Chan_Red, 0.5f}}));
  ztSorvel node(nullptr);
  node.connect(0, &image);
  node.settings.outputType = kFilterShape;
  node.settings.kFieldGrid = true;
  node.settings.sorvelChannels = Mask_RGB;
  auto lit = [&](int x, int y) {
    Row out(0, 250);
    node.kernelVisualization(y, 0, 250, Mask_RGB, out);
    return out[Chan_Green][x] > 0.5f;
  };
  auto litPixels = [&](int cx, int cy) {
    int count = 0;
    for (int y = cy - 17; y <= cy + 17; ++y)
      for (int x = cx - 17; x <= cx + 17; ++x) count += lit(x, y) ? 1 : 0;
    return count;
  };
  testops::prepare(node, Box(0, 0, 250, 120), Mask_RGBA);
  const int centre = litPixels(125, 60);
  EXPECT_GT(centre, 700) << "a disc 35 across";
  EXPECT_EQ(litPixels(225, 100), centre);
  EXPECT_FALSE(lit(100, 60)) << "between cells";

  testops::setKnob(node, "kCatEye", "0.6");
  testops::prepare(node, Box(0, 0, 250, 120), Mask_RGBA);
  EXPECT_LT(litPixels(225, 100), centre * 9 / 10) << "the top right corner cell is clipped";
  EXPECT_FALSE(lit(225 + 11, 100 + 6)) << "on its outer side";
  EXPECT_TRUE(lit(225 - 11, 100 - 6)) << "not on its inner side";
  EXPECT_GT(litPixels(125, 60), centre * 99 / 100) << "the centre cell hardly";
}
