// The revealed background: a blurred foreground over a sharp background turns
// half transparent across its silhouette as a lens makes it, and nothing else
// of the frame changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "TestOps.h"
#include "deep_test_scenes.h"
#include "frames.h"

using namespace DD::Image;

namespace {

constexpr int kWidth = 400, kHeight = 200;
constexpr int kSilhouette = 200;  // first background column
constexpr float kForeground = 1.0f;
constexpr float kGrey = 0.2f;
constexpr float kRadius = 20.0f;  // of the foreground's 40 pixel blur
const ChannelSet kRgba{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};

// Colour of the in-focus background at (x, y).
using Background = float (*)(int x, int y);
float grey(int, int) { return kGrey; }
float checker(int x, int y) { return ((x / 8 + y / 8) % 2) ? 0.6f : 0.1f; }

// Left half an opaque white foreground at depth 100, right half the
// background at the focal plane, 1000.
testops::PixelValue silhouette(Background background) {
  return [background](Channel z, int x, int y) {
    const bool near = x < kSilhouette;
    if (z == Chan_Z) return near ? 100.0f : 1000.0f;
    if (z == Chan_Alpha) return 1.0f;
    return near ? kForeground : background(x, y);
  };
}

// A lens's coverage of a half plane whose edge lies d outside the pixel's
// centre.
float lensAlpha(float d) {
  const float t = std::min(std::fabs(d) / kRadius, 1.0f);
  const float outside = (std::acos(t) - t * std::sqrt(1.0f - t * t)) / static_cast<float>(M_PI);
  return d >= 0 ? outside : 1.0f - outside;
}

class RevealBackground : public ::testing::Test {
 protected:
  frames::Frame render(Background background, bool reveal, unsigned threads) {
    testops::TestImage image(Format(kWidth, kHeight), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                             silhouette(background));
    auto node = testops::makeSorvel();
    node->connect(0, &image);
    for (const auto& [name, value] : {std::pair{"focalPlane", "1000"}, std::pair{"focusRegionSize", "400"},
                                      std::pair{"multiplier", "40"}, std::pair{"max_kernelsize", "64"}})
      testops::setKnob(*node, name, value);
    testops::setKnob(*node, "revealBackground", reveal ? "1" : "0");
    testops::prepare(*node, node->info().box(), kRgba);
    EXPECT_FALSE(node->hasError()) << node->errorMessage();
    return frames::rendered(*node, kRgba, threads);
  }

  static float at(const frames::Frame& frame, int x, int y) { return frame[Chan_Red][y * kWidth + x]; }

  const unsigned many = std::max(4u, std::thread::hardware_concurrency());
};

TEST_F(RevealBackground, SilhouetteRampsAsALensMakesIt) {
  const frames::Frame frame = render(grey, true, many);
  const int y = kHeight / 2;
  float largestStep = 0.0f, largestAlphaError = 0.0f;
  for (int x = kSilhouette - 2 * kRadius; x < kSilhouette + 2 * kRadius; ++x) {
    largestStep = std::max(largestStep, std::fabs(at(frame, x + 1, y) - at(frame, x, y)));
    const float alpha = (at(frame, x, y) - kGrey) / (kForeground - kGrey);
    largestAlphaError = std::max(largestAlphaError, std::fabs(alpha - lensAlpha(x + 0.5f - kSilhouette)));
  }
  EXPECT_LE(largestStep, 0.05f);
  EXPECT_LE(largestAlphaError, 0.05f);
}

// The fill copies background pixels, so every output value is a mix of the
// inputs' colours; far from the silhouette the frame is the plain one.
TEST_F(RevealBackground, CheckerStaysInRangeAndFarPixelsStayUnchanged) {
  const frames::Frame plain = render(checker, false, many);
  const frames::Frame revealed = render(checker, true, many);
  const float largestBlur = 2 * kRadius;
  int changed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float v = at(revealed, x, y);
      ASSERT_GE(v, 0.1f - 1e-6f) << x << ", " << y;
      ASSERT_LE(v, kForeground + 1e-6f) << x << ", " << y;
      const bool far = std::abs(x + 0.5f - kSilhouette) > largestBlur;
      if (far) {
        ASSERT_EQ(v, at(plain, x, y)) << x << ", " << y;
      }
      changed += v != at(plain, x, y);
    }
  EXPECT_GE(changed, kHeight * (kRadius - 1)) << "the band behind the foreground shows";
}

TEST_F(RevealBackground, SameFrameOnOneThreadAndOnMany) {
  EXPECT_EQ(frames::firstDifference(render(checker, true, 1), render(checker, true, many), kRgba,
                                    Box(0, 0, kWidth, kHeight)),
            "");
}

// A tilted plane crosses every slice without a depth edge: nothing is hidden.
TEST(RevealBackgroundScenes, ContinuousSurfaceIsLeftAlone) {
  testops::TestImage image(Format(120, 60), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           [](Channel z, int x, int y) {
                             if (z == Chan_Z) return 40.0f + 1.5f * x;
                             return z == Chan_Alpha ? 1.0f : checker(x, y);
                           });
  auto node = testops::makeSorvel();
  node->connect(0, &image);
  for (const auto& [name, value] : {std::pair{"focalPlane", "100"}, std::pair{"focusRegionSize", "200"},
                                    std::pair{"multiplier", "20"}})
    testops::setKnob(*node, name, value);
  for (const char* knob : {"revealBackground", "lensEdges"}) {
    testops::setKnob(*node, knob, "1");
    testops::prepare(*node, node->info().box(), kRgba);
    ASSERT_GT(node->kernelHalfSize, 5);
    EXPECT_EQ(node->engineCounters().revealedPixels, 0) << knob;
    testops::setKnob(*node, knob, "0");
  }
}

// Deep images carry their hidden layers: neither knob touches deep frames.
TEST(RevealBackgroundScenes, DeepInputIsUnaffected) {
  for (const char* knob : {"revealBackground", "lensEdges"}) {
    const auto image = deepscenes::flatCompanion();
    const auto deep = deepscenes::mixedDeepImage();
    auto node = testops::makeSorvel();
    node->connect(0, image.get());
    node->connect(3, deep.get());
    for (const auto& [name, value] : deepscenes::blurringKnobs()) testops::setKnob(*node, name, value);
    testops::setKnob(*node, knob, "1");
    const ChannelSet channels = deepscenes::comparedChannels();
    testops::prepare(*node, node->info().box(), channels);
    ASSERT_GT(node->kernelHalfSize, 2);
    EXPECT_EQ(frames::firstDifference(deepscenes::referenceFrame(*node, channels),
                                      frames::rendered(*node, channels, 3), channels, node->info().box()),
              "")
        << knob;
  }
}

}  // namespace
