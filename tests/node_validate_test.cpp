/*
 * Checks what validating the node derives from its knobs and inputs: the output box, format and
 * channels, the lens, kernel sizes, slice depths, matte flags and errors. Each test starts from a
 * fresh fixture with only the image connected, sets knobs or connects more inputs, calls validate
 * and then reads the node's fields. validate(true) recomputes the lens and the slice depths, while
 * validate(false) leaves those as they were but still updates the kernel sizes, the box and the
 * deep flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TestOps.h"

using namespace DD::Image;

namespace {

// A node on a 200 x 100 image, with a camera, mattes and a deep image at hand.
class NodeValidate : public ::testing::Test {
 protected:
  // Input 0 is the image, 1 the kernel, 2 the camera, 3 the deep image and 4 the mattes. A test
  // that needs one of the others connects it itself.
  void SetUp() override { node->connect(0, &image); }

  testops::TestImage image{Format(200, 100), Box(10, 20, 150, 90), ChannelSet{Chan_Red, Chan_Alpha, Chan_Z},
                           testops::constant({})};
  testops::TestImage mattes{Format(200, 100), Mask_RGBA, testops::constant({})};
  // In order: focal length, aperture width, aperture height, focus distance and f-stop.
  testops::TestCamera camera{50, 24.576, 18.672, 250, 2.8};
  testops::TestDeepImage deep{Box(0, 0, 200, 100), Mask_RGBA,
                              [](int, int) { return std::vector<testops::DeepSample>{}; }};
  // Declared last so that it is destroyed first: members go in reverse order, so the ops it is
  // connected to outlive it.
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

}  // namespace

TEST_F(NodeValidate, CopiesTheInputAndDerivesTheLens) {
  OutputContext half;
  half.setScale(0.5, 0.5);
  node->setUiContext(half);
  node->validate(true);
  EXPECT_EQ(node->info().box(), Box(10, 20, 150, 90));
  EXPECT_EQ(node->format(), Format(200, 100));
  EXPECT_EQ(node->channels(), (ChannelSet{Chan_Red, Chan_Alpha, Chan_Z})) << "no channels of its own";
  // The square root of the format's area over that of the 22 x 16 aperture: 141.42 / 18.76, about
  // 7.54. The format is the full 200 x 100, so the half scale set above does not enter it.
  EXPECT_FLOAT_EQ(node->lens.pixelsPerMm, std::sqrt(20000.0f) / std::sqrt(22.0f * 16.0f));
  EXPECT_EQ(node->lens.focusNear, 99.5f);
  EXPECT_EQ(node->lens.proxyScale, 0.5f);
  // The expression spelled out in the camera test gives this for focal length 35, focus 100 and
  // f-stop 6: 35 / (1000 - 35) * 35 / 6.
  EXPECT_NEAR(node->lens.lensFactor, 0.2116f, 1e-4f);
  EXPECT_EQ(node->correctiveSliceDepths.size(), 10u);
  EXPECT_FALSE(node->hasError());
}

TEST_F(NodeValidate, KernelSizesStartFromTheMaximum) {
  for (auto [maximum, half] : {std::pair{256, 128}, {255, 127}, {1, 0}}) {
    testops::setKnob(*node, "max_kernelsize", std::to_string(maximum));
    // Stale kernels are planted in each round, since the round before emptied them; without them
    // the checks below would pass with nothing done.
    node->heroKernel.width = 5;
    node->kernelBank.resize(3);
    node->validate(false);
    EXPECT_EQ(node->kernelSize, maximum);
    EXPECT_EQ(node->kernelHalfSize, half);
    EXPECT_EQ(node->heroKernel.width, 0) << "kernels are emptied";
    EXPECT_TRUE(node->kernelBank.empty());
  }
}

TEST_F(NodeValidate, QuickValidationKeepsTheLastLensValues) {
  node->validate(true);
  testops::setKnob(*node, "focalPlane", "20");
  testops::setKnob(*node, "correctiveSlices", "2");
  node->validate(false);
  EXPECT_EQ(node->lens.focusNear, 99.5f);
  EXPECT_EQ(node->correctiveSliceDepths.size(), 10u);
  node->validate(true);
  EXPECT_EQ(node->lens.focusNear, 19.5f);
  // The first depth is 0, not focusNear. The last is focusNear plus (n - 1) / n, here 19.5 + 1 / 2
  // = 20; with ten slices it is focusNear + 0.9.
  EXPECT_EQ(node->correctiveSliceDepths, (std::vector<float>{0.0f, 20.0f}));
}

// The camera's five values are in effect while it is connected; the knobs
// keep what was typed, and hold again once it is gone.
TEST_F(NodeValidate, ACameraLensIsInEffectOnlyWhileConnected) {
  testops::setKnob(*node, "focalPlane", "20");
  testops::setKnob(*node, "fStop", "11");
  const ztSorvelSettings& s = node->settings;
  const ztLens& lens = node->lens;
  // settings holds what the panel says and lens what is in effect, so the same check must pass in
  // all three camera states.
  auto expectPanelKnobs = [&](const char* when) {
    EXPECT_EQ(s.focalPlane, 20.0f) << when;
    EXPECT_EQ(s.focalLength, 35.0f) << when;
    EXPECT_EQ(s.fStop, 11.0f) << when;
    EXPECT_EQ(s.apertureWidth, 22.0f) << when;
    EXPECT_EQ(s.apertureHeight, 16.0f) << when;
  };
  ASSERT_TRUE(node->connect(2, &camera));
  node->validate(true);
  EXPECT_EQ(lens.focalPlane, 250.0f);
  EXPECT_EQ(lens.focalLength, 50.0f);
  EXPECT_EQ(lens.fStop, 2.8f);
  EXPECT_EQ(lens.apertureWidth, 24.576f);
  EXPECT_EQ(lens.apertureHeight, 18.672f);
  expectPanelKnobs("camera connected");

  camera.set(85, 36, 24, 12.5, 1.4);
  node->validate(false);
  EXPECT_EQ(lens.focalPlane, 250.0f) << "a quick validation keeps the last lens";
  node->validate(true);
  EXPECT_EQ(lens.focalPlane, 12.5f);
  EXPECT_EQ(lens.focusNear, 12.0f) << "derived from the camera's focus";
  EXPECT_EQ(lens.focalLength, 85.0f);
  EXPECT_EQ(node->correctiveSliceDepths.back(), 12.0f + 9.0f * 0.1f) << "slices from the camera's focus";
  expectPanelKnobs("camera changed");

  ASSERT_TRUE(node->connect(2, nullptr));
  node->validate(true);
  EXPECT_EQ(lens.focalPlane, 20.0f) << "the panel's values hold again";
  EXPECT_EQ(lens.focusNear, 19.5f);
  EXPECT_EQ(lens.focalLength, 35.0f);
  EXPECT_EQ(lens.fStop, 11.0f);
  EXPECT_EQ(lens.apertureWidth, 22.0f);
  EXPECT_EQ(lens.apertureHeight, 16.0f);
  EXPECT_NEAR(lens.lensFactor, 35.0 / (200.0 - 35.0) * 35.0 / 11.0, 1e-6);
  expectPanelKnobs("camera disconnected");
}

TEST_F(NodeValidate, MatteFlagsNeedTheMattesInput) {
  testops::setKnob(*node, "bloomMatteChannel", "A");
  testops::setKnob(*node, "chromicAberrationMatteChannel", "G");
  node->validate(true);
  EXPECT_FALSE(node->hasBloomMatte || node->hasDefocusMatte || node->hasChromaticMatte) << "nothing connected";
  EXPECT_TRUE(node->matteChannels.empty());

  ASSERT_TRUE(node->connect(4, &mattes));
  node->validate(true);
  EXPECT_TRUE(node->hasBloomMatte);
  EXPECT_FALSE(node->hasDefocusMatte) << "its channel is none";
  EXPECT_TRUE(node->hasChromaticMatte);
  // The union of the channels in use: alpha for bloom and green for chromatic aberration. The
  // defocus matte, set to none, adds nothing.
  EXPECT_EQ(node->matteChannels, (ChannelSet{Chan_Green, Chan_Alpha}));

  ASSERT_TRUE(node->connect(4, nullptr));
  node->validate(true);
  EXPECT_FALSE(node->hasBloomMatte || node->hasDefocusMatte || node->hasChromaticMatte);
  EXPECT_TRUE(node->matteChannels.empty());
}

TEST_F(NodeValidate, DeepFlagFollowsTheDeepInput) {
  ASSERT_TRUE(node->connect(3, &deep));
  node->validate(false);
  EXPECT_TRUE(node->settings.hasDeepInput);
  EXPECT_TRUE(deep.realValid()) << "the deep input is always validated for real";
  ASSERT_TRUE(node->connect(3, nullptr));
  node->validate(false);
  EXPECT_FALSE(node->settings.hasDeepInput);
}

TEST_F(NodeValidate, BoundingBoxGrowsByTheMaximumKernel) {
  testops::setKnob(*node, "expandBBoxToMaxKernelSize", "1");
  // The left and bottom grow by the kernel's half, the right and top by the maximum less one less
  // that half. For 256 that is 10 - 128 = -118 and 150 + 127 = 277; for 255 each side grows by
  // 127, and a kernel of 1 adds nothing.
  for (auto [maximum, box] : {std::pair{256, Box(-118, -108, 277, 217)}, {255, Box(-117, -107, 277, 217)},
                              {1, Box(10, 20, 150, 90)}}) {
    testops::setKnob(*node, "max_kernelsize", std::to_string(maximum));
    node->validate(false);
    EXPECT_EQ(node->info().box(), box) << maximum;
    EXPECT_EQ(node->format(), Format(200, 100)) << "the format stays";
  }
}

TEST_F(NodeValidate, KernelTypeInputNeedsAKernel) {
  testops::setKnob(*node, "kernelType", "Input");
  node->validate(true);
  EXPECT_EQ(node->errorMessage(), "No input kernel connected!");
  EXPECT_EQ(node->info().box(), Box(10, 20, 150, 90)) << "validation went on";
  EXPECT_EQ(node->correctiveSliceDepths.size(), 10u);

  ASSERT_TRUE(node->connect(1, &mattes));
  node->validate(true);
  EXPECT_FALSE(node->hasError());
  // The kernel is taken away before the type changes, which shows that the missing input matters
  // only to the Input type.
  ASSERT_TRUE(node->connect(1, nullptr));
  testops::setKnob(*node, "kernelType", "Aperture Blades");
  node->validate(true);
  EXPECT_FALSE(node->hasError());
}
