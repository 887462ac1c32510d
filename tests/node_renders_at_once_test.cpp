// Renders at once in one process: what a render chooses (the copy of the
// scatter it runs) and whether it was aborted are its own, so neither
// disturbs another render running beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "TestOps.h"
#include "defocus/ScatterIsa.h"
#include "frames.h"

using namespace DD::Image;

namespace {

const ChannelSet kRgba{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};
constexpr int kWidth = 160, kHeight = 96;

// Depths from 600 to 1400 across a colour pattern: blurs up to 40 px.
float scenePixel(Channel z, int x, int y) {
  // The result depends on the arguments alone, so threads can evaluate it together. The remainder
  // runs from 0 to 95, giving depths from 600 to about 1392 on both sides of the focal plane at
  // 1000.
  if (z == Chan_Z) return 600.0f + 800.0f * static_cast<float>((x * 7 + y * 3) % 96) / 96.0f;
  if (z == Chan_Alpha) return 1.0f;
  return 0.5f + 0.5f * std::sin(0.3f * static_cast<float>(x * static_cast<int>(z) + y));
}

class NodeRendersAtOnce : public ::testing::Test {
 protected:
  // Every node made here reads the fixture's one image and has the same settings, so a frame from
  // one can serve as the reference for another.
  std::unique_ptr<ztSorvel> blurringNode() {
    auto node = testops::makeSorvel();
    node->connect(0, &image);
    for (const auto& [name, value] : {std::pair{"focalPlane", "1000"}, std::pair{"focusRegionSize", "100"},
                                      std::pair{"multiplier", "40"}, std::pair{"max_kernelsize", "64"}})
      testops::setKnob(*node, name, value);
    return node;
  }

  // A frame from a fresh opening, on two threads.
  static frames::Frame render(ztSorvel& node) {
    // Without this a second render of the same node could reuse what the first one opened.
    node.invalidate();
    testops::prepare(node, node.info().box(), kRgba);
    return frames::rendered(node, kRgba, 2);
  }

  // An empty string means that the frames agree over the whole image.
  std::string differenceFrom(const frames::Frame& expected, const frames::Frame& actual) const {
    return frames::firstDifference(expected, actual, kRgba, Box(0, 0, kWidth, kHeight));
  }

  testops::TestImage image{Format(kWidth, kHeight), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           scenePixel};
};

TEST_F(NodeRendersAtOnce, EachWithItsOwnScatterCopyAsItRendersAlone) {
  auto narrowest = blurringNode(), widest = blurringNode();
  narrowest->useScatterIsa(ztScatterIsa::Baseline);
  widest->useScatterIsa(runnableScatterIsas().back());
  // Each node is compared with its own frame rendered alone, so the test does not ask the two
  // copies to agree with each other.
  const frames::Frame narrowestAlone = render(*narrowest), widestAlone = render(*widest);
  // A scene without blur would pass while hardly using the scatter at all.
  ASSERT_GT(narrowest->kernelHalfSize, 10) << "the scene must blur";
  // How the two renders overlap is up to the scheduler, so they get three chances to disturb each
  // other.
  for (int round = 0; round < 3; ++round) {
    frames::Frame narrowestAtOnce, widestAtOnce;
    std::thread other([&] { narrowestAtOnce = render(*narrowest); });
    widestAtOnce = render(*widest);
    // The other thread writes narrowestAtOnce, which may be read only after the join.
    other.join();
    EXPECT_EQ(differenceFrom(narrowestAlone, narrowestAtOnce), "") << "round " << round;
    EXPECT_EQ(differenceFrom(widestAlone, widestAtOnce), "") << "round " << round;
  }
}

TEST_F(NodeRendersAtOnce, AnAbortedOneLeavesTheOtherWhole) {
  auto aborted = blurringNode(), running = blurringNode();
  const frames::Frame alone = render(*running);
  // Set before the thread starts, so that render is aborted from its first row, whatever the
  // timing.
  aborted->abort();
  frames::Frame abortedFrame, runningFrame;
  std::thread other([&] { abortedFrame = render(*aborted); });
  runningFrame = render(*running);
  other.join();
  EXPECT_EQ(differenceFrom(alone, runningFrame), "") << "the render beside the aborted one";
  // Shows that the abort took effect; otherwise the check above would prove nothing.
  EXPECT_NE(differenceFrom(alone, abortedFrame), "") << "the aborted render made no rows";
  aborted->abort(false);
  EXPECT_EQ(differenceFrom(alone, render(*aborted)), "") << "no longer aborted";
}

}  // namespace
