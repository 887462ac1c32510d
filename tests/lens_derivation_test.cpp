/*
 * Checks the functions that turn lens settings into derived numbers, with no node involved: the
 * focus region's edges, the corrective slice depths, the lens factor and the film back's pixel
 * scale. The focus helper runs deriveFocusRegion straight away, so the slice cases start from a
 * lens whose edges are filled in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lens/LensDerivation.h"

namespace {

ztLens focus(float focalPlane, float regionSize) {
  ztLens lens;
  lens.focalPlane = focalPlane;
  lens.focusRegionSize = regionSize;
  deriveFocusRegion(lens);
  return lens;
}

// Equal near and far switch the override off, which is what the default arguments rely on.
ztSliceControls slices(int count, float near = 0.0f, float far = 0.0f) {
  return {count, near != far, {near, far}};
}

}  // namespace

TEST(LensDerivation, FocusRegionIsCentredOnTheFocalPlane) {
  // Half the size goes to each side: 0.2 - 0.5 = -0.3 and 0.2 + 0.5 = 0.7, with 1 / 0.5 = 2 as the
  // inverse.
  const ztLens s = focus(0.2f, 1.0f);
  EXPECT_FLOAT_EQ(s.focusNear, -0.3f) << "may be negative";
  EXPECT_FLOAT_EQ(s.focusFar, 0.7f);
  EXPECT_EQ(s.focusHalfSizeInv, 2.0f);
  EXPECT_TRUE(std::isinf(focus(5.0f, 0.0f).focusHalfSizeInv)) << "a zero region is not guarded";
}

TEST(LensDerivation, CorrectiveSliceDepths) {
  struct Case {
    const char* what;
    ztLens lens;
    ztSliceControls slices;
    std::vector<float> depths;
  };
  // The region -0.3..0.7 starts at 0 once clamped, and three slices share the 0.7 that is left.
  // Likewise 8..12 in four slices steps by 1: the first depth is the camera's 0, then 9, 10 and
  // 11, and the far edge is not listed.
  const float step = 0.7f / 3.0f;
  const Case cases[] = {
      {"one slice", focus(10.0f, 4.0f), slices(1), {}},
      {"two slices: camera and focal plane", focus(10.0f, 4.0f), slices(2), {0.0f, 10.0f}},
      {"slices across the focus region", focus(10.0f, 4.0f), slices(4), {0.0f, 9.0f, 10.0f, 11.0f}},
      {"near clamped at the camera", focus(0.2f, 1.0f), slices(3), {0.0f, step, 2.0f * step}},
      {"override far, near", focus(10.0f, 4.0f), slices(4, 50.0f, 10.0f), {0.0f, 20.0f, 30.0f, 40.0f}},
      {"override near, far", focus(10.0f, 4.0f), slices(4, 10.0f, 50.0f), {0.0f, 20.0f, 30.0f, 40.0f}},
      {"override is ignored for two slices", focus(10.0f, 4.0f), slices(2, 50.0f, 10.0f), {0.0f, 10.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> depths = correctiveSliceDepths(c.lens, c.slices);
    // Stops here on a mismatch, since the loop below indexes both vectors by the size of one.
    ASSERT_EQ(depths.size(), c.depths.size()) << c.what;
    for (std::size_t i = 0; i < depths.size(); ++i) EXPECT_FLOAT_EQ(depths[i], c.depths[i]) << c.what << " " << i;
  }
}

TEST(LensDerivation, LensFactorConvertsTheFocalPlaneToMillimetres) {
  struct Case {
    int worldScale;
    float multiplier, focalPlane;
    double focalPlaneMm;
  };
  const Case cases[] = {
      {kScaleCm, 1, 100, 1000},  // the defaults
      {kScaleMm, 1, 100, 100},   {kScaleM, 1, 2, 2000},       {kScaleInches, 1, 10, 254},
      {kScaleFeet, 1, 10, 3048}, {kScaleCm, 10, 10, 1000},    {99, 1, 500, 500},  // unknown unit: mm
  };
  for (const Case& c : cases) {
    ztLens s;
    s.worldScale = c.worldScale;
    s.worldScaleMultiplier = c.multiplier;
    s.focalPlane = c.focalPlane;
    // The 35 and 6 have to match what a new ztLens holds, as the cases leave those fields alone.
    // At 1000 mm this is 35 / 965 * 35 / 6 = 0.2116.
    const double expected = 35.0 / (c.focalPlaneMm - 35.0) * 35.0 / 6.0;
    EXPECT_NEAR(lensFactor(s), expected, 1e-6 * expected) << "unit " << c.worldScale << ", F " << c.focalPlane;
  }
  const ztLens s;
  EXPECT_NEAR(lensFactor(s), 0.2116, 1e-4);
}

TEST(LensDerivation, PixelsPerMillimetreOfFilmBack) {
  // The expected value fits the square root of the area ratio: 2048 * 1556 / (22 * 16) is about
  // 9053.1, whose root is 95.148.
  EXPECT_NEAR(pixelsPerMm(DD::Image::Format(2048, 1556), 22.0f, 16.0f), 95.147, 1e-3);
  EXPECT_FLOAT_EQ(pixelsPerMm(DD::Image::Format(100, 100), 10.0f, 10.0f), 10.0f);
  EXPECT_TRUE(std::isinf(pixelsPerMm(DD::Image::Format(100, 100), 0.0f, 16.0f)));
  // 65536 * 65536 is 2^32, one more than a 32-bit unsigned integer can hold.
  EXPECT_NEAR(pixelsPerMm(DD::Image::Format(65536, 65536), 1.0f, 1.0f), 65536.0f, 1.0f) << "no overflow";
}
