// The layered defocus through the node: what a frame looks like for the cases
// that decide it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestOps.h"
#include "defocus/SliceCompositing.h"

using namespace DD::Image;
using testops::rowValues;

namespace {

constexpr int kWidth = 32, kHeight = 16;
const Channel kPassThrough = getChannel("extra.value");

float colourOf(Channel z, int x, int y) {
  switch (z) {
    case Chan_Red: return 0.1f + 0.03f * x + 0.01f * y;
    case Chan_Green: return (x * 5 + y * 3) % 7 * 0.125f;
    case Chan_Blue: return 1.0f - 0.02f * x;
    case Chan_Alpha: return 0.5f + 0.02f * y;
    default: return 7.0f + x - y;
  }
}

// A scene whose depth comes from `depth`; focal plane 100, focus region 80 to
// 120, full blur 6.
class LayeredDefocus : public ::testing::Test {
 protected:
  void use(std::function<float(int, int)> depth, std::vector<std::pair<std::string, std::string>> knobs = {}) {
    image = std::make_unique<testops::TestImage>(
        Format(kWidth, kHeight), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z, kPassThrough},
        [depth](Channel z, int x, int y) { return z == Chan_Z ? depth(x, y) : colourOf(z, x, y); });
    node->connect(0, image.get());
    knobs.insert(knobs.begin(), {{"focalPlane", "100"}, {"focusRegionSize", "40"}, {"multiplier", "6"}});
    for (const auto& [name, value] : knobs) testops::setKnob(*node, name, value);
    testops::prepare(*node, Box(0, 0, kWidth, kHeight), kChannels);
  }

  std::vector<float> row(int y, Channel z) { return rowValues(*node, y, 0, kWidth, z); }
  std::vector<float> inputRow(int y, Channel z) { return rowValues(*image, y, 0, kWidth, z); }

  const ChannelSet kChannels{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, kPassThrough};
  std::unique_ptr<testops::TestImage> image;
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

TEST_F(LayeredDefocus, EverythingInFocusReproducesTheInput) {
  use([](int, int) { return 100.0f; });
  for (int y : {0, 7, 15})
    for (Channel z : kChannels) EXPECT_EQ(row(y, z), inputRow(y, z)) << getName(z) << " row " << y;
}

// A bank kernel that misses the aperture altogether (a one-pixel hero, a
// squeeze to nothing, a ring the small kernels fall inside) keeps the pixel
// where it is instead of losing it.
TEST_F(LayeredDefocus, KernelsWithoutWeightKeepInFocusPixels) {
  testops::TestImage ring(Format(65, 65), Mask_RGBA, [](Channel, int x, int y) {
    return std::max(std::abs(x - 32), std::abs(y - 32)) >= 28 ? 1.0f : 0.0f;
  });
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases{
      {{"max_kernelsize", "1"}},
      {{"kAspectRatio", "0"}},
      {{"kernelType", "Input"}},
  };
  for (const auto& knobs : cases) {
    node = testops::makeSorvel();
    node->connect(1, &ring);
    use([](int x, int) { return x < 20 ? 100.0f : 1000.0f; }, knobs);
    for (int y : {0, 7, 15})
      for (Channel z : kChannels) {
        const std::vector<float> out = row(y, z), in = inputRow(y, z);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 12), std::vector<float>(in.begin(), in.begin() + 12))
            << knobs[0].first << ": " << getName(z) << " row " << y;
      }
  }
}

// With one slice the depths only set the blur: a depth map and its mirror
// image about the focal plane give the same blurs and so the same frame.
TEST_F(LayeredDefocus, OneSliceAveragesWhateverTheDepths) {
  auto frame = [&](float nearSide, const char* slices) {
    use([nearSide](int x, int y) { return (x / 4 + y / 4) % 2 ? nearSide : 200.0f - nearSide; },
        {{"correctiveSlices", slices}});
    std::vector<float> all;
    for (int y = 0; y < kHeight; ++y)
      for (Channel z : Mask_RGBA) {
        const std::vector<float> r = row(y, z);
        all.insert(all.end(), r.begin(), r.end());
      }
    return all;
  };
  EXPECT_EQ(frame(90.0f, "1"), frame(110.0f, "1"));
  EXPECT_NE(frame(90.0f, "2"), frame(110.0f, "2")) << "with two slices the layering tells them apart";
}

TEST_F(LayeredDefocus, ASharpObjectStaysOverABlurredBackground) {
  auto inObject = [](int x, int y) { return x >= 12 && x < 20 && y >= 4 && y < 12; };
  use([&](int x, int y) { return inObject(x, y) ? 99.9f : 300.0f; }, {{"correctiveSlices", "2"}});
  for (int y = 4; y < 12; ++y) {
    const std::vector<float> red = row(y, Chan_Red), input = inputRow(y, Chan_Red);
    for (int x = 12; x < 20; ++x) EXPECT_EQ(red[x], input[x]) << x << ", " << y;
  }
  // Far from the object the background is its own blur.
  EXPECT_NE(row(1, Chan_Red)[2], inputRow(1, Chan_Red)[2]);
}

TEST(SliceCompositing, ASliceThatWouldOverfillIsScaledToWhatIsLeft) {
  ztSliceAccumulators acc(2, 1, 1, 1, 0, 1);
  acc.touch(0);
  acc.touch(1);
  acc.colour(0, 0, 0)[0] = 0.6f;
  acc.weight(0, 0, 0)[0] = 0.6f;
  acc.colour(1, 0, 0)[0] = 0.5f;
  acc.weight(1, 0, 0)[0] = 1.0f;
  float out = -1.0f;
  float* outRows[] = {&out};
  compositeSlices(acc, 0, ztScatterGroup{0, 0, 0, 1, 0}, outRows, 0, 1);
  EXPECT_FLOAT_EQ(out, 0.8f);  // 0.6 + 0.5 * 0.4 / 1.0, over coverage 1
}

TEST_F(LayeredDefocus, FocusOutputKeepsOnlyItsSide) {
  struct Case {
    const char* focusOutput;
    float depth;  // every pixel on the other side
  };
  for (const Case& c : {Case{"Front", 150.0f}, Case{"Back", 50.0f}}) {
    use([&](int, int) { return c.depth; }, {{"focusOutput", c.focusOutput}});
    for (int y : {0, 8}) {
      for (Channel z : Mask_RGBA) EXPECT_EQ(row(y, z), std::vector<float>(kWidth, 0.0f)) << c.focusOutput;
      EXPECT_EQ(row(y, kPassThrough), inputRow(y, kPassThrough)) << c.focusOutput;
    }
  }
}

TEST_F(LayeredDefocus, LensBloomWithoutBloomIsBlackWithTheDefocusedAlpha) {
  auto depth = [](int x, int) { return 60.0f + 5.0f * x; };
  use(depth);
  const std::vector<float> alpha = row(5, Chan_Alpha);
  use(depth, {{"outputType", "Lens Bloom"}});
  for (Channel z : Mask_RGB) EXPECT_EQ(row(5, z), std::vector<float>(kWidth, 0.0f)) << getName(z);
  EXPECT_EQ(row(5, Chan_Alpha), alpha);
}

// In focus, every pixel spreads onto itself alone, so the output shows the
// spread value.
TEST_F(LayeredDefocus, BloomBrightensColoursAboveTheThresholdButNeverAlpha) {
  const std::vector<std::pair<std::string, std::string>> bloom = {
      {"bloom", "1"}, {"bloomCurvature", "0"}, {"bloomThreshold", "0.7"}};
  for (const char* output : {"Defocused Image", "Lens Bloom"}) {
    auto knobs = bloom;
    knobs.push_back({"outputType", output});
    use([](int, int) { return 100.0f; }, knobs);
    const float red = colourOf(Chan_Red, 31, 3), bloomPart = red - 0.7f;
    ASSERT_GT(bloomPart, 0.0f);
    EXPECT_EQ(row(3, Chan_Red)[31], std::string(output) == "Lens Bloom" ? bloomPart : red + bloomPart) << output;
    EXPECT_EQ(row(3, Chan_Alpha), inputRow(3, Chan_Alpha)) << output;
  }
}

TEST_F(LayeredDefocus, BloomIsNoneAtTheFrameCentreAndFullAtTheCorner) {
  use([](int, int) { return 100.0f; }, {{"bloom", "1"}, {"bloomCurvature", "2"}, {"bloomThreshold", "0"}});
  EXPECT_EQ(row(kHeight / 2, Chan_Green)[kWidth / 2], colourOf(Chan_Green, kWidth / 2, kHeight / 2));
  EXPECT_EQ(row(0, Chan_Blue)[0], 2.0f * colourOf(Chan_Blue, 0, 0));
  // Halfway to the right edge the term is 0.5 to the power 2.001.
  const float blue = colourOf(Chan_Blue, 24, kHeight / 2);
  EXPECT_FLOAT_EQ(row(kHeight / 2, Chan_Blue)[24], blue + blue * 0.24982677f);
}

TEST_F(LayeredDefocus, RowsBeyondTheBoxReadTheClampedRow) {
  image = std::make_unique<testops::TestImage>(Format(kWidth, kHeight), Box(0, 4, kWidth, 12),
                                               ChannelSet{Chan_Red, Chan_Alpha, Chan_Z},
                                               [](Channel z, int x, int y) {
                                                 return z == Chan_Z ? 100.0f : colourOf(z, x, y);
                                               });
  node->connect(0, image.get());
  testops::setKnob(*node, "expandBBoxToMaxKernelSize", "1");
  testops::setKnob(*node, "max_kernelsize", "8");
  testops::prepare(*node, Box(0, 0, kWidth, kHeight), Mask_RGBA);
  ASSERT_LE(node->info().y(), 2);
  EXPECT_EQ(row(2, Chan_Red), inputRow(4, Chan_Red));
  EXPECT_EQ(row(14, Chan_Red), inputRow(11, Chan_Red));
}

}  // namespace

// The result at a pixel is a weighted average of the colours spread onto it,
// so it stays within the source's range: a bright light beside a dim field,
// cut by the focal plane, through smooth and hard-edged apertures, on either
// side alone (where little weight reaches the pixels by the cut) and on both.
TEST(LayeredDefocusRange, ResultsStayWithinTheSpreadColours) {
  constexpr int size = 48;
  constexpr float dim = 0.1f, light = 50.0f;
  auto isLight = [](int x, int y) { return x >= 20 && x < 22 && y >= 23 && y < 25; };
  testops::TestImage image(Format(size, size), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           [&](Channel z, int x, int y) {
                             if (z == Chan_Z) return x < 24 ? 60.0f : 200.0f;
                             if (z == Chan_Alpha) return 1.0f;
                             return isLight(x, y) ? light : dim;
                           });
  // A hard-edged "F" of ones.
  testops::TestImage letter(Format(16, 16), Mask_RGBA, [](Channel, int x, int y) {
    return (x >= 3 && x < 6 && y >= 2 && y < 14) || (y >= 11 && y < 14 && x >= 3 && x < 13) ||
                   (y >= 7 && y < 9 && x >= 3 && x < 10)
               ? 1.0f
               : 0.0f;
  });
  for (const char* kernel : {"Circular", "Aperture Blades", "Input"})
    for (const char* side : {"Front", "Back", "Both"}) {
      const std::unique_ptr<ztSorvel> node = testops::makeSorvel();
      node->connect(0, &image);
      node->connect(1, &letter);
      for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
               {"focalPlane", "100"}, {"focusRegionSize", "2"}, {"multiplier", "15"}, {"max_kernelsize", "48"},
               {"kernelType", kernel}, {"focusOutput", side}, {"correctiveSlices", "3"}})
        testops::setKnob(*node, name, value);
      testops::prepare(*node, Box(0, 0, size, size), Mask_RGBA);
      int outside = 0;
      float lowest = 0.0f;
      for (int y = 0; y < size; ++y)
        for (Channel z : Mask_RGBA) {
          const float highest = z == Chan_Alpha ? 1.0f : light;
          for (float v : rowValues(*node, y, 0, size, z)) {
            outside += v >= 0.0f && v <= highest * 1.0001f ? 0 : 1;
            lowest = std::min(lowest, v);
          }
        }
      EXPECT_EQ(outside, 0) << kernel << ", " << side << ": lowest " << lowest;
    }
}
