// One source pixel spread over one kernel row, and what a source pixel's
// depth turns into.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TestOps.h"
#include "defocus/ChromaticShift.h"
#include "defocus/SourcePixel.h"

using namespace DD::Image;

namespace {

constexpr int kSpan = 160;

// Accumulation rows of one slice over [0, kSpan) for RGBA, as the layered
// defocus hands them to the convolution.
struct Accumulators {
  Accumulators() : colourRows(kChannelCount), weightRows(kChannelCount) {
    colour.assign(1, std::vector<float*>(kChannelCount, nullptr));
    weight.assign(1, std::vector<float*>(kChannelCount, nullptr));
    for (Channel z : Mask_RGBA) {
      colourRows[z].assign(kSpan, 0.0f);
      weightRows[z].assign(kSpan, 0.0f);
      colour[0][z] = colourRows[z].data();
      weight[0][z] = weightRows[z].data();
    }
  }
  std::vector<std::vector<float>> colourRows, weightRows;
  std::vector<std::vector<float*>> colour, weight;
};

// A node opened over a 160 x 100 frame far behind the focus with a 20 pixel
// blur, so its bank holds kernels up to width 23.
class KernelConvolution : public ::testing::Test {
 protected:
  void SetUp() override {
    node->connect(0, &image);
    testops::setKnob(*node, "multiplier", "20");
    testops::prepare(*node, Box(0, 0, kSpan, 100), Mask_RGBA);
    ASSERT_GE(node->kernelBank.size(), 23u);
  }

  void spread(Accumulators& acc, int srcX, int srcY, int outY, float blur, float weight = 1.0f) {
    float values[kChannelCount] = {};
    values[Chan_Red] = 1.0f;
    values[Chan_Green] = 2.0f;
    values[Chan_Blue] = 3.0f;
    values[Chan_Alpha] = 0.5f;
    float bloomMatte = 1.0f, chromaticMatte = 1.0f;
    node->convole(srcX, srcY, 0, outY, kSpan, srcX, srcY, blur, 0, weight, values, acc.colour, acc.weight, Mask_RGBA,
                  bloomMatte, chromaticMatte);
  }

  testops::TestImage image{Format(kSpan, 100), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           testops::constant({{Chan_Z, 1000.0f}, {Chan_Alpha, 1.0f}})};
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

TEST(ChromaticShift, TheWorkedExample) {
  ztChromaticAberration s;
  s.amount = 5.0f;
  auto shift = [&](Channel z) { return chromaticShift(s, 20.0f, 1.0f, chromaticOffset(s, chromaticClass(z))); };
  EXPECT_FLOAT_EQ(shift(Chan_Red), 0.45f);
  EXPECT_FLOAT_EQ(shift(Chan_Green), 2.25f);
  EXPECT_FLOAT_EQ(shift(Chan_Blue), -2.25f);
  EXPECT_FLOAT_EQ(shift(Chan_Alpha), -2.25f);
  EXPECT_EQ(chromaticShift(s, 4.0f, 0.5f, 3.0f), 0.0f) << "no shift for a blur of 2 or less";
  EXPECT_EQ(shiftedCoordinate(5, 0.3f), 5);
  EXPECT_EQ(shiftedCoordinate(5, -0.3f), 4);
}

// Blur 20, amount 5, pixel (100, 50): each channel's footprint is the
// unshifted footprint of a pixel at its shifted position.
TEST_F(KernelConvolution, ChromaticAberrationMovesEachChannelsFootprint) {
  struct Landing {
    Channel z;
    int x, y;
  };
  for (int outY = 35; outY <= 65; ++outY) {
    Accumulators shifted;
    node->settings.kChrAbb = 5.0f;
    spread(shifted, 100, 50, outY, 20.0f);
    node->settings.kChrAbb = 0.0f;
    for (const Landing& l : {Landing{Chan_Red, 100, 50}, Landing{Chan_Green, 102, 52}, Landing{Chan_Blue, 97, 47},
                             Landing{Chan_Alpha, 97, 47}}) {
      Accumulators plain;
      spread(plain, l.x, l.y, outY, 20.0f);
      EXPECT_EQ(shifted.colourRows[l.z], plain.colourRows[l.z]) << getName(l.z) << " row " << outY;
      EXPECT_EQ(shifted.weightRows[l.z], plain.weightRows[l.z]) << getName(l.z) << " row " << outY;
    }
  }
}

// Blur 4.5 lies between widths 3 and 5: a quarter of the first, three
// quarters of the second, added in that order.
TEST_F(KernelConvolution, AFractionalBlurBlendsTheTwoNeighbouringWidths) {
  for (int outY = 46; outY <= 54; ++outY) {
    Accumulators blended, parts;
    spread(blended, 80, 50, outY, 4.5f);
    spread(parts, 80, 50, outY, 3.0f, 0.25f);
    spread(parts, 80, 50, outY, 5.0f, 0.75f);
    for (Channel z : Mask_RGBA) {
      EXPECT_EQ(blended.colourRows[z], parts.colourRows[z]) << getName(z) << " row " << outY;
      EXPECT_EQ(blended.weightRows[z], parts.weightRows[z]) << getName(z) << " row " << outY;
    }
  }
}

TEST_F(KernelConvolution, FootprintsAreClippedToTheSpanAndWeightsAtOrBelowZeroAddNothing) {
  Accumulators acc;
  spread(acc, 2, 50, 50, 9.0f);
  EXPECT_GT(acc.weightRows[Chan_Red][0], 0.0f);
  EXPECT_EQ(acc.weightRows[Chan_Red][7], 0.0f) << "width 9 reaches 4 columns";
  Accumulators none;
  spread(none, 80, 50, 50, 9.0f, 0.0f);
  spread(none, 80, 50, 50, 9.0f, -1.0f);
  spread(none, 80, 50, 40, 9.0f);  // 10 rows away
  EXPECT_EQ(none.weightRows[Chan_Red], std::vector<float>(kSpan, 0.0f));
}

// The kernel is laid down upside down: a kernel whose rows above the centre
// are empty spreads only onto rows at or above the source row.
TEST_F(KernelConvolution, AKernelWithEmptyUpperRowsSpreadsOnlyUpward) {
  for (ztChannelFloatBuffer& k : node->kernelBank)
    for (Channel z : Mask_RGBA) {
      float* plane = k.plane(z);
      for (int j = 0; j < k.width; ++j)
        for (int i = 0; i < k.width; ++i) plane[j * k.width + i] = j > k.half ? 0.0f : 1.0f + i + 10.0f * j;
    }
  const std::vector<float> zeros(kSpan, 0.0f);
  for (int outY = 40; outY <= 60; ++outY) {
    Accumulators acc;
    spread(acc, 80, 50, outY, 7.0f);
    if (outY < 50) {
      EXPECT_EQ(acc.weightRows[Chan_Red], zeros) << outY;
    }
    if (outY >= 50 && outY <= 53) {
      // Output row 50 + d takes stored row 3 - d, left to right as stored.
      EXPECT_EQ(acc.weightRows[Chan_Red][77], 1.0f + 10.0f * (53 - outY)) << outY;
      EXPECT_EQ(acc.weightRows[Chan_Red][83], 7.0f + 10.0f * (53 - outY)) << outY;
    }
  }
}

// Depth to slice and blur for the special depth values.
TEST(SourcePixel, SpecialDepths) {
  ztLens s;
  s.focalPlane = 100.0f;
  s.focusNear = 80.0f;
  s.focusFar = 120.0f;
  s.focusHalfSizeInv = 1.0f / 20.0f;
  s.multiplier = 6.0f;
  s.pixelsPerMm = 90.0f;
  s.lensFactor = 0.2f;
  const std::vector<float> slices = {0.0f, 90.0f, 100.0f, 110.0f};
  const int kernelSize = 40;
  struct Case {
    const char* what;
    int depthStyle;
    bool realWorldLens;
    float raw, matte;
    int slice;
    float blur;  // 0: not checked
  };
  const Case cases[] = {
      {"1/z at or below 0 is infinitely far: the largest blur", kDepthInverse, true, 0.0f, 0.5f, 3, 20.0f},
      {"... clamped to the far edge without the lens", kDepthInverse, false, -3.0f, 1.0f, 3, 6.0f},
      {"an infinite Real depth alike", kDepthReal, true, INFINITY, 1.0f, 3, 40.0f},
      {"... and without the lens", kDepthReal, false, INFINITY, 1.0f, 3, 6.0f},
      {"an infinite 1/z value is at the camera: blur 0 overflows", kDepthInverse, true, INFINITY, 1.0f, 0, 1.0f},
      {"... and is raised to the near edge without the lens", kDepthInverse, false, NAN, 1.0f, 0, 6.0f},
      {"a negative Real depth goes to the nearest slice", kDepthReal, true, -5.0f, 1.0f, 0, 0.0f},
      {"a defocus matte of 0 still spreads over one pixel", kDepthReal, false, 150.0f, 0.0f, 3, 1.0f},
  };
  for (const Case& c : cases) {
    s.depthStyle = c.depthStyle;
    s.realWorldLens = c.realWorldLens;
    ztDefocusSetup setup;
    setup.lens = s;
    setup.sliceDepths = slices;
    setup.slices = 4;
    setup.kernelSize = kernelSize;
    const ztSourcePixel p = sourcePixel(setup, c.raw, c.matte);
    EXPECT_EQ(p.slice, c.slice) << c.what;
    if (c.blur > 0.0f) {
      EXPECT_FLOAT_EQ(p.blurSize, c.blur) << c.what;
    }
    EXPECT_TRUE(p.spread) << c.what;
  }
}

}  // namespace
