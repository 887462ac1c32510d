#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lens/BlurForDepth.h"
#include "lens/LensDerivation.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Focal plane 10, focus region 9..11, full blur 10 px; the sides get
// different factors so a result shows which side it took.
ztLens focusControls(int falloff = kFalloffLinear) {
  ztLens s;
  s.focalPlane = 10.0f;
  s.focusRegionSize = 2.0f;
  s.multiplier = 10.0f;
  s.frontmultiplier = 2.0f;
  s.backmultiplier = 3.0f;
  s.focusRegionFalloff = falloff;
  deriveFocusRegion(s);
  return s;
}

// Focal plane 100 cm, 35 mm f/6, 100 px per mm of film back.
ztLens realLens() {
  ztLens s;
  s.realWorldLens = true;
  s.worldScale = kScaleCm;
  s.pixelsPerMm = 100.0f;
  deriveFocusRegion(s);
  s.lensFactor = lensFactor(s);
  return s;
}

struct Blur {
  float size;
  int region;
};

Blur blurOf(const ztLens& s, float depth, float infiniteBlur = 64.0f) {
  Blur b{};
  b.size = blurForDepth(s, depth, true, infiniteBlur, b.region);
  return b;
}

}  // namespace

TEST(LensBlurForDepth, FocusControlsGrowTheBlurAcrossTheRegion) {
  struct Case {
    int falloff;
    float depth;
    float blur;
    int region;
  };
  const Case cases[] = {
      {kFalloffLinear, 10.0f, 0.0f, kRegionBack},   // the focal plane itself is back
      {kFalloffQuadratic, 10.0f, 0.0f, kRegionBack},
      {kFalloffLinear, 10.5f, 15.0f, kRegionBack},  // half way: 5 px x 3
      {kFalloffQuadratic, 10.5f, 7.5f, kRegionBack},  // 2.5 px x 3
      {kFalloffLinear, 9.5f, 10.0f, kRegionFront},
      {kFalloffLinear, 11.0f, 30.0f, kRegionBack},  // the region's far edge: full blur
      {kFalloffLinear, 1e6f, 30.0f, kRegionBack},   // beyond it: the same
      {kFalloffLinear, 9.0f, 20.0f, kRegionFront},
      {kFalloffLinear, -5.0f, 20.0f, kRegionFront},
  };
  for (const Case& c : cases) {
    const Blur b = blurOf(focusControls(c.falloff), c.depth);
    EXPECT_FLOAT_EQ(b.size, c.blur) << "falloff " << c.falloff << ", depth " << c.depth;
    EXPECT_EQ(b.region, c.region) << "depth " << c.depth;
  }
}

TEST(LensBlurForDepth, ProxyScaleScalesEveryBlur) {
  ztLens s = focusControls();
  s.proxyScale = 0.5f;
  EXPECT_FLOAT_EQ(blurOf(s, 10.5f).size, 7.5f);
  s.realWorldLens = true;
  s.worldScale = kScaleMm;
  s.pixelsPerMm = 1.0f;
  EXPECT_FLOAT_EQ(blurOf(s, kInfiniteDepth, 64.0f).size, 32.0f) << "kernelSize x proxyScale";
}

TEST(LensBlurForDepth, RealWorldLensIsTheThinLensCircleOfConfusion) {
  const ztLens s = realLens();
  // |D - S| / D * f^2 / (N (S - f)) on the film back, in pixels.
  auto thinLens = [](double depthMm) {
    const double S = 1000.0, f = 35.0, N = 6.0;
    return std::fabs(depthMm - S) / depthMm * f * f / (N * (S - f)) * 100.0;
  };
  for (float depth : {20.0f, 50.0f, 99.0f, 150.0f, 1000.0f}) {
    const Blur b = blurOf(s, depth);
    EXPECT_NEAR(b.size, thinLens(depth * 10.0), 1e-5 * thinLens(depth * 10.0)) << "depth " << depth;
    EXPECT_EQ(b.region, depth < 100.0f ? kRegionFront : kRegionBack);
  }
  EXPECT_EQ(blurOf(s, 100.0f).size, 0.0f);
  EXPECT_EQ(blurOf(s, 100.0f).region, kRegionBack);
}

TEST(LensBlurForDepth, RealWorldLensIgnoresTheFocusRegionButKeepsSideFactors) {
  ztLens s = realLens();
  const float plain = blurOf(s, 200.0f).size;
  s.multiplier = 50.0f;
  s.focusRegionFalloff = kFalloffQuadratic;
  s.focusRegionSize = 1000.0f;
  deriveFocusRegion(s);
  EXPECT_EQ(blurOf(s, 200.0f).size, plain) << "no clamp, no t, no multiplier";
  s.backmultiplier = 2.0f;
  EXPECT_EQ(blurOf(s, 200.0f).size, 2.0f * plain);
}

TEST(LensBlurForDepth, NormalizeDepthByStyle) {
  struct Case {
    int style;
    float raw;
    float depth;
  };
  const Case cases[] = {
      {kDepthReal, 12.5f, 12.5f},           {kDepthReal, -3.0f, -3.0f},
      {kDepthReal, kInf, kInfiniteDepth},   {kDepthReal, kNaN, kInfiniteDepth},
      {kDepthInverse, 4.0f, 0.25f},         {kDepthInverse, 0.0f, kInfiniteDepth},
      {kDepthInverse, -2.0f, kInfiniteDepth}, {kDepthInverse, kInf, kDepthAtCamera},
      {kDepthInverse, kNaN, kDepthAtCamera},
  };
  for (const Case& c : cases) {
    ztLens s;
    s.depthStyle = c.style;
    EXPECT_EQ(normalizeDepth(s, c.raw), c.depth) << "style " << c.style << ", raw " << c.raw;
  }
}

TEST(LensBlurForDepth, InfinitelyFarAndAtTheCamera) {
  // Focus controls clamp both to the region's edges: the full blur of a side.
  const ztLens controls = focusControls();
  EXPECT_FLOAT_EQ(blurOf(controls, kInfiniteDepth).size, 30.0f);
  EXPECT_EQ(blurOf(controls, kInfiniteDepth).region, kRegionBack);
  EXPECT_FLOAT_EQ(blurOf(controls, kDepthAtCamera).size, 20.0f);
  EXPECT_EQ(blurOf(controls, kDepthAtCamera).region, kRegionFront);
  // The real lens gives infinity the kernel size, and the camera plane's
  // overflowing circle of confusion is reset to 0.
  const ztLens lens = realLens();
  EXPECT_EQ(blurOf(lens, kInfiniteDepth, 64.0f).size, 64.0f);
  EXPECT_EQ(blurOf(lens, kDepthAtCamera).size, 0.0f);
  EXPECT_EQ(blurOf(lens, kDepthAtCamera).region, kRegionFront);
}

TEST(LensBlurForDepth, FocalPlaneAtTheFocalLengthGivesNoBlur) {
  ztLens s = realLens();
  s.worldScale = kScaleMm;
  s.focalPlane = 35.0f;
  s.lensFactor = lensFactor(s);
  ASSERT_TRUE(std::isinf(s.lensFactor));
  for (float depth : {1.0f, 34.0f, 36.0f, 5000.0f}) EXPECT_EQ(blurOf(s, depth).size, 0.0f) << "depth " << depth;
  EXPECT_EQ(blurOf(s, kInfiniteDepth, 64.0f).size, 64.0f);
}

TEST(LensBlurForDepth, NanDepthHasNoRegion) {
  // Only a deep sample can bring NaN this far; the clamp must not turn it into
  // an edge of the focus region.
  for (bool clamp : {true, false}) {
    int region = -1;
    blurForDepth(focusControls(), kNaN, clamp, 64.0f, region);
    EXPECT_EQ(region, kRegionNone) << "clamp " << clamp;
  }
}
