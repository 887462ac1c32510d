/*
 * Checks how a blur and the side of focus it lies on become visualization pixels. The table test
 * sets the node's fields by hand and calls getPassValue on one value at a time. The fixture tests
 * type their settings into knobs, prepare the node over a depth ramp and read rows back, so the
 * node itself works out region and blur from depth.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>

#include "TestOps.h"
#include "lens/BlurForDepth.h"

using namespace DD::Image;
using testops::rowValues;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The starting value matters because getPassValue works in place: a colour's 9 has to be replaced,
// while an alpha of 128 is itself scaled to 128 / 256 = 0.5.
struct PassCase {
  int outputType;
  bool normalize;
  float blur;
  int region;
  Channel z;
  float before;  // what the output held
  float after;
};

}  // namespace

TEST(LensPassValue, ByChannelAndOutputType) {
  constexpr int FDV = kFocalDistanceVisualization, FM = kFocusMatte;
  // The expected red falls as 1 - 2 * blur and stops at 0: a blur of 0.25 gives 0.5, while 0.5 and
  // 3 both give 0. A NaN blur counts as in focus.
  const PassCase cases[] = {
      // In-focus indicator: never normalised.
      {FDV, true, 0.0f, kRegionBack, Chan_Red, 9, 1.0f},
      {FDV, true, 0.25f, kRegionFront, Chan_Red, 9, 0.5f},
      {FDV, true, 0.5f, kRegionBack, Chan_Red, 9, 0.0f},
      {FDV, true, 3.0f, kRegionBack, Chan_Red, 9, 0.0f},
      {FDV, true, kNaN, kRegionNone, Chan_Red, 9, 1.0f},
      // Blur by side, as a fraction of kernelSize 256 when normalised.
      {FDV, true, 64.0f, kRegionFront, Chan_Green, 9, 0.25f},
      {FDV, false, 64.0f, kRegionFront, Chan_Green, 9, 64.0f},
      {FDV, true, 64.0f, kRegionBack, Chan_Green, 9, 0.0f},
      {FDV, true, 128.0f, kRegionBack, Chan_Blue, 9, 0.5f},
      {FDV, true, 128.0f, kRegionFront, Chan_Blue, 9, 0.0f},
      // Other channels keep their value, normalised.
      {FDV, true, 5.0f, kRegionBack, Chan_Alpha, 128, 0.5f},
      {FDV, false, 5.0f, kRegionBack, Chan_Alpha, 128, 128.0f},
      // Focus matte: exact 0/1 whatever the blur or normalisation.
      {FM, true, 64.0f, kRegionFront, Chan_Red, 9, 0.0f},
      {FM, true, 64.0f, kRegionFront, Chan_Green, 9, 1.0f},
      {FM, true, 64.0f, kRegionFront, Chan_Blue, 9, 0.0f},
      {FM, false, 0.0f, kRegionBack, Chan_Green, 9, 0.0f},
      {FM, false, 0.0f, kRegionBack, Chan_Blue, 9, 1.0f},
      {FM, true, 1.0f, kRegionNone, Chan_Red, 9, 1.0f},
      {FM, true, 1.0f, kRegionBack, Chan_Alpha, 0.7f, 0.7f},
      // Any other output type writes nothing.
      {kDefocusedImage, true, 1.0f, kRegionBack, Chan_Red, 0.7f, 0.7f},
      {kFilterShape, true, 1.0f, kRegionFront, Chan_Green, 0.7f, 0.7f},
  };
  const auto node = testops::makeSorvel();
  node->kernelSize = 256;
  for (const PassCase& c : cases) {
    node->settings.outputType = c.outputType;
    node->settings.normalizeVisualization = c.normalize;
    float value = c.before;
    node->getPassValue(c.blur, c.region, c.z, &value);
    EXPECT_FLOAT_EQ(value, c.after) << "type " << c.outputType << ", channel " << c.z << ", blur " << c.blur
                                    << ", region " << c.region;
  }
}

namespace {

// A 10 x 2 image whose depth is its column: focal plane 5, region 4..6, full
// blur 10 px, kernel size 20; alpha 0.3 and a spare channel that is never
// asked for.
class DepthVisualization : public ::testing::Test {
 protected:
  // A region of size 2 around 5 has its edges at columns 4 and 6, and the blur is already full
  // there, so column 4 expects the same green as column 0.
  void SetUp() override {
    node->connect(0, &input);
    testops::setKnob(*node, "focalPlane", "5");
    testops::setKnob(*node, "focusRegionSize", "2");
    testops::setKnob(*node, "multiplier", "10");
    testops::setKnob(*node, "max_kernelsize", "20");
  }
  // Has to run before colour or rowValues, which read from the node as prepared here.
  void render(const char* outputType) {
    testops::setKnob(*node, "outputType", outputType);
    testops::prepare(*node, Box(0, 0, 10, 2), Mask_RGBA);
  }
  // Red, green and blue of row y.
  std::array<std::vector<float>, 3> colour(int y) {
    return {rowValues(*node, y, 0, 10, Chan_Red), rowValues(*node, y, 0, 10, Chan_Green),
            rowValues(*node, y, 0, 10, Chan_Blue)};
  }

  const Channel spare = getChannel("visualization.spare");
  // Declared after spare, which it uses for its channels and fill, and before node, so that the
  // node connected to it is destroyed first.
  testops::TestImage input{Format(10, 2), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z, spare},
                           testops::withRamp(testops::constant({{Chan_Red, 0.9f}, {Chan_Alpha, 0.3f}, {spare, 2}}),
                                             Chan_Z, 0.0f, 1.0f)};
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

}  // namespace

TEST_F(DepthVisualization, ShowsFocusAndSidesThroughTheEngine) {
  render("Focal Distance Visualization");
  // Columns 0..4 are in front (clamped to the near edge from column 4 on),
  // 5 is in focus, 6..9 behind: full blur 10 of 20 is 0.5.
  const auto [red, green, blue] = colour(1);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(red[x], x == 5 ? 1.0f : 0.0f) << x;
    EXPECT_FLOAT_EQ(green[x], x < 5 ? 0.5f : 0.0f) << x;
    EXPECT_FLOAT_EQ(blue[x], x > 5 ? 0.5f : 0.0f) << x;
  }
  // Green at 10 / 20 shows that normalising is on, yet alpha is expected as the input's own 0.3
  // and not divided by 20.
  EXPECT_EQ(rowValues(*node, 0, 0, 10, Chan_Alpha), std::vector<float>(10, 0.3f)) << "alpha comes through";
}

TEST_F(DepthVisualization, FocusMatteIsExactlyFrontOrBack) {
  render("Focus Matte");
  const auto [red, green, blue] = colour(0);
  // Column 5 lies exactly on the focal plane and still counts as back: the matte has no in-focus
  // band here, so red stays 0 all along the row.
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(red[x], 0.0f) << x;
    EXPECT_EQ(green[x], x < 5 ? 1.0f : 0.0f) << x;
    EXPECT_EQ(blue[x], x < 5 ? 0.0f : 1.0f) << x;
  }
}

TEST_F(DepthVisualization, WritesOnlyTheRequestedChannelsAndSpan) {
  render("Focal Distance Visualization");
  // The row is wider than the span 3..6, so columns 2 and 6 exist and can show a stray write. The
  // span's end is exclusive: column 5 is the last one written.
  Row out(2, 8);
  node->depthVisualization(0, 3, 6, ChannelSet{Chan_Green, Chan_Alpha}, out);
  EXPECT_FALSE(out.has(Chan_Red));
  EXPECT_FALSE(out.has(Chan_Blue));
  EXPECT_FALSE(out.has(spare));
  EXPECT_EQ(out[Chan_Alpha][5], 0.3f);
  EXPECT_EQ(out[Chan_Alpha][2], 0.0f) << "outside the span";
  EXPECT_EQ(out[Chan_Green][6], 0.0f) << "outside the span";

  // An empty span over an empty row has nothing to compare; the call only has to return.
  Row empty(4, 4);
  node->depthVisualization(0, 4, 4, Mask_RGBA, empty);
}
