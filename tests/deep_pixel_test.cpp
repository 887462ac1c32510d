// What one deep pixel spreads and shows: the weights of its samples and of
// its transparent remainder, separate front and back integration, channels
// the samples lack, and the deep focal distance visualization.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestOps.h"

using namespace DD::Image;

namespace {

const Channel kExtra = getChannel("extra.value");

using Samples = std::vector<testops::DeepSample>;
using Knobs = std::vector<std::pair<std::string, std::string>>;

testops::DeepSample sample(float depth, float alpha, float red, float green, float blue) {
  return {{Chan_DeepFront, depth}, {Chan_DeepBack, depth}, {Chan_Alpha, alpha},
          {Chan_Red, red},         {Chan_Green, green},    {Chan_Blue, blue}};
}

// Premultiplied; the focal plane is at 100.
const testops::DeepSample kHalfFront = sample(90.0f, 0.5f, 0.4f, 0.1f, 0.0f);
const testops::DeepSample kOpaqueBack = sample(110.0f, 1.0f, 0.0f, 0.2f, 0.6f);
const testops::DeepSample kHalfNaN = sample(NAN, 0.5f, 0.3f, 0.3f, 0.3f);
const testops::DeepSample kTransparent = sample(95.0f, 0.0f, 0.0f, 0.0f, 0.0f);

struct Rgba {
  float r, g, b, a;
};

// A one-pixel frame: input 0 a flat pixel (alpha 0.25, kExtra 8), input 3 a
// deep pixel of `samples`. Every blur is 1 unless the knobs say otherwise, so
// the pixel spreads onto itself alone.
class DeepPixel : public ::testing::Test {
 protected:
  void render(const Samples& samples, const Knobs& knobs, const ChannelSet& channels) {
    deep = std::make_unique<testops::TestDeepImage>(Box(0, 0, 1, 1), Mask_RGBA,
                                                    [samples](int, int) { return samples; });
    node = testops::makeSorvel();
    node->connect(0, &image);
    node->connect(3, deep.get());
    for (const auto& [name, value] : Knobs{{"focalPlane", "100"}, {"focusRegionSize", "40"}, {"multiplier", "0"}})
      testops::setKnob(*node, name, value);
    for (const auto& [name, value] : knobs) testops::setKnob(*node, name, value);
    testops::prepare(*node, Box(0, 0, 1, 1), channels);
    ASSERT_FALSE(node->hasError()) << node->errorMessage();
  }

  float value(Channel z) { return testops::rowValues(*node, 0, 0, 1, z)[0]; }
  Rgba rgba() { return {value(Chan_Red), value(Chan_Green), value(Chan_Blue), value(Chan_Alpha)}; }

  testops::TestImage image{Format(1, 1), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, kExtra},
                           testops::constant({{Chan_Red, 7.0f}, {Chan_Alpha, 0.25f}, {kExtra, 8.0f}})};
  std::unique_ptr<testops::TestDeepImage> deep;
  std::unique_ptr<ztSorvel> node;
};

void expectRgba(const Rgba& expected, const Rgba& actual, const std::string& what) {
  EXPECT_NEAR(actual.r, expected.r, 1e-6f) << what;
  EXPECT_NEAR(actual.g, expected.g, 1e-6f) << what;
  EXPECT_NEAR(actual.b, expected.b, 1e-6f) << what;
  EXPECT_NEAR(actual.a, expected.a, 1e-6f) << what;
}

const Knobs kTogether = {};
const Knobs kFront = {{"integrateFrontAndBackSeperately", "1"}, {"focusOutput", "Front"}};
const Knobs kBack = {{"integrateFrontAndBackSeperately", "1"}, {"focusOutput", "Back"}};
const Knobs kBoth = {{"integrateFrontAndBackSeperately", "1"}, {"focusOutput", "Both"}};

// A lone pixel comes out as its own samples laid front to back, each by its
// alpha times the transparency the spread samples left in front of it, with
// alpha the part they cover: the remainder adds coverage, no colour.
TEST_F(DeepPixel, SpreadsEachSampleByTheTransparencyInFrontOfIt) {
  struct Case {
    std::string name;
    Samples samples;
    Knobs knobs;
    Rgba expected;
  };
  const std::vector<Case> cases = {
      {"opaque alone: weight 1, no remainder", {kOpaqueBack}, kTogether, {0.0f, 0.2f, 0.6f, 1.0f}},
      {"half over opaque: 0.5 and 0.5", {kOpaqueBack, kHalfFront}, kTogether, {0.4f, 0.2f, 0.3f, 1.0f}},
      {"half alone: half remainder", {kHalfFront}, kTogether, {0.4f, 0.1f, 0.0f, 0.5f}},
      {"empty: the remainder alone", {}, kTogether, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"alpha 0 spreads nothing", {kTransparent, kOpaqueBack}, kTogether, {0.0f, 0.2f, 0.6f, 1.0f}},
      {"together ignores focusOutput", {kOpaqueBack, kHalfFront}, {{"focusOutput", "Front"}},
       {0.4f, 0.2f, 0.3f, 1.0f}},
      // The back sample is skipped and leaves the transparency to the remainder.
      {"front region", {kOpaqueBack, kHalfFront}, kFront, {0.4f, 0.1f, 0.0f, 0.5f}},
      // The skipped front sample does not hide any of the back one.
      {"back region", {kOpaqueBack, kHalfFront}, kBack, {0.0f, 0.2f, 0.6f, 1.0f}},
      {"front over back by the front alpha", {kOpaqueBack, kHalfFront}, kBoth, {0.4f, 0.2f, 0.3f, 1.0f}},
      {"NaN depth, all samples", {kHalfNaN}, kTogether, {0.3f, 0.3f, 0.3f, 0.5f}},
      {"NaN depth is not in front", {kHalfNaN}, kFront, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"NaN depth is not behind", {kHalfNaN}, kBack, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"NaN depth, front and back", {kHalfNaN}, kBoth, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    render(c.samples, c.knobs, Mask_RGBA);
    expectRgba(c.expected, rgba(), c.name);
  }
}

// An empty pixel next to an opaque one in focus darkens it like a
// transparent background, at the background's blur (a far pixel on the other
// side gives the frame a kernel that large). With one slice: otherwise the
// opaque pixel covers itself before the background's slice is laid under.
TEST_F(DeepPixel, AnEmptyPixelDilutesItsNeighbours) {
  testops::TestImage wide{Format(3, 1), Mask_RGBA, testops::constant({})};
  deep = std::make_unique<testops::TestDeepImage>(Box(0, 0, 3, 1), Mask_RGBA, [](int x, int) {
    if (x == 0) return Samples{sample(100.0f, 1.0f, 1.0f, 0.0f, 0.0f)};
    return x == 1 ? Samples{} : Samples{sample(200.0f, 1.0f, 0.0f, 0.0f, 0.0f)};
  });
  node = testops::makeSorvel();
  node->connect(0, &wide);
  node->connect(3, deep.get());
  for (const auto& [name, value] :
       Knobs{{"focalPlane", "100"}, {"focusRegionSize", "40"}, {"multiplier", "3"}, {"correctiveSlices", "1"}})
    testops::setKnob(*node, name, value);
  testops::prepare(*node, Box(0, 0, 3, 1), Mask_RGBA);
  const std::vector<float> red = testops::rowValues(*node, 0, 0, 3, Chan_Red);
  const std::vector<float> alpha = testops::rowValues(*node, 0, 0, 3, Chan_Alpha);
  ASSERT_GE(node->kernelSize, 3);
  EXPECT_GT(red[0], 0.3f);
  EXPECT_LT(red[0], 0.99f) << "the empty pixel's remainder reaches it";
  EXPECT_FLOAT_EQ(red[0], alpha[0]) << "and adds coverage, no colour";
  EXPECT_EQ(red[1], 0.0f);
}

TEST_F(DeepPixel, ChannelsTheSamplesLackComeFromTheFlatInput) {
  // Processed: the flat value is spread with each sample's weight.
  render({kHalfFront}, {{"sorvelChannels", "all"}}, ChannelSet{Chan_Red, Chan_Alpha, kExtra});
  EXPECT_NEAR(value(kExtra), 0.5f * 8.0f, 1e-6f);
  // Not processed: passed through unchanged.
  render({kHalfFront}, {}, ChannelSet{Chan_Red, Chan_Alpha, kExtra});
  EXPECT_EQ(value(kExtra), 8.0f);
  render({kHalfFront}, {{"sorvelChannels", "R,G,B"}}, ChannelSet{Chan_Red, Chan_Alpha, kExtra});
  EXPECT_EQ(value(Chan_Alpha), 0.25f);
  for (const Knobs& knobs : {kFront, kBack, kBoth}) {
    render({kOpaqueBack, kHalfFront}, knobs, ChannelSet{Chan_Red, kExtra});
    EXPECT_EQ(value(kExtra), 8.0f) << knobs[1].second;
  }
}

// Alpha is not asked for, yet the front is still laid over the back by it.
TEST_F(DeepPixel, FrontOverBackWithoutAlphaAskedFor) {
  render({kOpaqueBack, kHalfFront}, kBoth, Mask_RGB);
  EXPECT_NEAR(value(Chan_Green), 0.2f, 1e-6f);
  EXPECT_NEAR(value(Chan_Blue), 0.3f, 1e-6f);
}

TEST_F(DeepPixel, FocalDistanceVisualization) {
  struct Case {
    std::string name;
    Samples samples;
    std::string type;
    Rgba expected;  // alpha: the flat input's
  };
  const float farBlur = 9.0f / 21.0f;  // multiplier x backmultiplier / kernelSize
  const std::vector<Case> cases = {
      {"opaque at focus", {sample(100.0f, 1.0f, 0.0f, 0.0f, 0.0f)}, "Focal Distance Visualization",
       {1.0f, 0.0f, 0.0f, 0.25f}},
      {"half in front", {kHalfFront}, "Focus Matte", {0.0f, 0.5f, 0.5f, 0.25f}},
      {"empty", {}, "Focus Matte", {0.0f, 0.0f, 1.0f, 0.25f}},
      {"empty", {}, "Focal Distance Visualization", {0.0f, 0.0f, farBlur, 0.25f}},
      {"NaN depth is region none", {kHalfNaN}, "Focus Matte", {0.5f, 0.0f, 0.5f, 0.25f}},
      {"alpha 0 adds nothing", {kTransparent}, "Focus Matte", {0.0f, 0.0f, 1.0f, 0.25f}},
      {"hidden behind opaque", {kOpaqueBack, sample(90.0f, 1.0f, 0, 0, 0)}, "Focus Matte", {0.0f, 1.0f, 0.0f, 0.25f}},
  };
  for (const Case& c : cases) {
    render(c.samples, {{"outputType", c.type}, {"multiplier", "9"}, {"max_kernelsize", "21"}}, Mask_RGBA);
    expectRgba(c.expected, rgba(), c.name + ", " + c.type);
  }
}

TEST_F(DeepPixel, VisualizationWritesOnlyTheColourAskedFor) {
  render({kHalfFront}, {{"outputType", "Focus Matte"}}, ChannelSet{Chan_Green, kExtra});
  Row out(0, 1);
  node->engine(0, 0, 1, ChannelSet{Chan_Green, kExtra}, out);
  EXPECT_FLOAT_EQ(out[Chan_Green][0], 0.5f);
  EXPECT_EQ(out[kExtra][0], 8.0f);
  EXPECT_FALSE(out.has(Chan_Red));
  EXPECT_FALSE(out.has(Chan_Blue));
}

}  // namespace
