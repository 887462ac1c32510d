#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "TestOps.h"

using namespace DD::Image;
using testops::rowValues;

namespace {

// A 16 x 8 image, red = 10 * y + x, alpha 0.5, depth 3.
class NodeEngine : public ::testing::Test {
 protected:
  void SetUp() override { node->connect(0, &image); }

  testops::TestImage image{Format(16, 8), ChannelSet{Chan_Red, Chan_Green, Chan_Alpha, Chan_Z},
                           testops::withRamp(testops::constant({{Chan_Alpha, 0.5f}, {Chan_Z, 3.0f}}), Chan_Red, 0.0f,
                                             1.0f, 10.0f)};
  testops::TestDeepImage deep{Box(0, 0, 16, 8), Mask_RGBA, [](int, int) {
                                return std::vector<testops::DeepSample>{
                                    {{Chan_Red, 1}, {Chan_Alpha, 1}, {Chan_DeepFront, 2}, {Chan_DeepBack, 2}}};
                              }};
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

// Aborts an operator's render for one scope.
struct AbortedRender {
  explicit AbortedRender(Op& op) : op(op) { op.abort(true); }
  ~AbortedRender() { op.abort(false); }
  Op& op;
};

}  // namespace

TEST_F(NodeEngine, AnAbortedRenderLeavesTheRowAlone) {
  testops::setKnob(*node, "outputType", "Focus Matte");
  testops::prepare(*node, Box(0, 0, 16, 8), Mask_RGBA);
  Row out(0, 16);
  out.writable(Chan_Red)[3] = 7.0f;
  {
    AbortedRender aborted(*node);
    node->engine(2, 0, 16, Mask_RGBA, out);
  }
  EXPECT_EQ(out[Chan_Red][3], 7.0f);
  EXPECT_FALSE(out.has(Chan_Green));
  EXPECT_EQ(image.engineCalls(), 0) << "nothing was read";
}

TEST_F(NodeEngine, InputRowsAreComputedOncePerFrame) {
  // The visualization reads each input row twice (depth, then alpha); the
  // engine's interest must serve the second read from the cache.
  testops::setKnob(*node, "outputType", "Focal Distance Visualization");
  testops::prepare(*node, Box(0, 0, 16, 8), Mask_RGBA);
  for (int y = 0; y < 8; ++y) rowValues(*node, y, 0, 16, Chan_Alpha);
  EXPECT_EQ(image.engineCalls(), 8);
}

// The working room the defocus rows keep from block to block is the node's,
// and the node frees it when it closes, for flat and deep input alike.
TEST_F(NodeEngine, TheRowsWorkingRoomIsFreedWhenTheNodeCloses) {
  for (bool deepInput : {false, true}) {
    SCOPED_TRACE(deepInput ? "deep" : "flat");
    if (deepInput) node->connect(3, &deep);
    testops::setKnob(*node, "focalPlane", "1");
    testops::setKnob(*node, "multiplier", "4");
    testops::prepare(*node, Box(0, 0, 16, 8), Mask_RGBA);
    for (int y = 0; y < 8; ++y) rowValues(*node, y, 0, 16, Chan_Red);
    EXPECT_GT(node->engineCounters().idleScratch, 0u) << "the blocks gave their room back";
    node->close();
    EXPECT_EQ(node->engineCounters().idleScratch, 0u);
  }
}

// Every deep pixel is one opaque red sample: the defocus spreads the deep
// input, not the flat one (alpha 0.5 there).
TEST_F(NodeEngine, DeepInputIsDefocusedFromItsSamples) {
  node->connect(3, &deep);
  for (const auto& [type, red] : {std::pair{"Defocused Image", 1.0f}, std::pair{"Lens Bloom", 0.0f}}) {
    testops::setKnob(*node, "outputType", type);
    testops::prepare(*node, Box(0, 0, 16, 8), ChannelSet{Chan_Red, Chan_Alpha});
    for (int y : {0, 5}) {
      EXPECT_EQ(rowValues(*node, y, 0, 16, Chan_Red), std::vector<float>(16, red)) << type << " " << y;
      EXPECT_EQ(rowValues(*node, y, 0, 16, Chan_Alpha), std::vector<float>(16, 1.0f)) << type << " " << y;
    }
  }
}

TEST_F(NodeEngine, FilterShapeWithDeepInputShowsTheKernel) {
  testops::setKnob(*node, "outputType", "Filter Shape");
  testops::prepare(*node, Box(0, 0, 16, 8), Mask_RGBA);
  std::vector<std::vector<float>> flat;
  for (int y = 0; y < 8; ++y) flat.push_back(rowValues(*node, y, 0, 16, Chan_Red));
  node->connect(3, &deep);
  testops::prepare(*node, Box(0, 0, 16, 8), Mask_RGBA);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(rowValues(*node, y, 0, 16, Chan_Red), flat[y]) << y;
}
