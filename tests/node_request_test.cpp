/*
 * Checks what the node asks of its inputs when it is itself asked for an area: how far the box is
 * padded, which channels go to which input, and what is skipped when an input is empty. The test
 * operators record the box and channels requested of them, and the tests read those records. Knobs
 * are set first, then validate runs, then request.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TestOps.h"

using namespace DD::Image;

namespace {

// Only the mattes image offers this channel, so a request for it shows that the matte knob was
// followed.
const Channel kMask = getChannel("request.mask");

// A node with every input connected, asked for rows 0..99 of columns 0..199.
class NodeRequest : public ::testing::Test {
 protected:
  // Input 2, the camera, stays empty.
  void SetUp() override {
    node->connect(0, &image);
    node->connect(1, &kernel);
    node->connect(3, &deep);
    node->connect(4, &mattes);
    testops::setKnob(*node, "defocusMatteChannel", "request.mask");
  }
  void request(const ChannelSet& channels) {
    node->validate(true);
    node->request(0, 0, 200, 100, channels, 1);
  }

  testops::TestImage image{Format(200, 100), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           testops::constant({})};
  // The box is smaller than the format, so the request shows which of the two is used.
  testops::TestImage kernel{Format(64, 64), Box(3, 5, 40, 31), Mask_RGBA, testops::constant({})};
  testops::TestImage mattes{Format(200, 100), ChannelSet{kMask}, testops::constant({})};
  // Offers alpha but no colour.
  testops::TestDeepImage deep{Box(0, 0, 200, 100), ChannelSet{Chan_Alpha},
                              [](int, int) { return std::vector<testops::DeepSample>{}; }};
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

}  // namespace

TEST_F(NodeRequest, InputsAreAskedForThePaddedArea) {
  request(Mask_RGB);
  // Half the default max_kernelsize of 256 is added on each side: 0 - 128, 200 + 128 and 100 +
  // 128.
  const Box padded(-128, -128, 328, 228);
  EXPECT_EQ(image.requestedBox(), padded);
  EXPECT_EQ(mattes.requestedBox(), padded);
  EXPECT_EQ(deep.deepRequestedBox(), padded);
  EXPECT_EQ(kernel.requestedBox(), Box(3, 5, 40, 31)) << "the kernel image is read whole";
}

TEST_F(NodeRequest, PaddingFollowsTheMaximumKernel) {
  // An odd size rounds down: 9 / 2 gives 4 pixels a side.
  testops::setKnob(*node, "max_kernelsize", "9");
  request(Mask_RGB);
  EXPECT_EQ(image.requestedBox(), Box(-4, -4, 204, 104));
}

TEST_F(NodeRequest, ChannelsFollowTheChannelRules) {
  testops::setKnob(*node, "sorvelChannels", "G");
  request(ChannelSet{Chan_Red});
  EXPECT_EQ(node->settings.processChannels, ChannelSet{Chan_Green});
  // The image is asked for the requested red, the processed green, alpha and the depth channel,
  // while the kernel needs only the processed green.
  EXPECT_EQ(image.requestedChannels(), (ChannelSet{Chan_Red, Chan_Green, Chan_Alpha, Chan_Z}));
  EXPECT_EQ(kernel.requestedChannels(), ChannelSet{Chan_Green});
  EXPECT_EQ(mattes.requestedChannels(), ChannelSet{kMask});
  EXPECT_EQ(deep.deepRequestedChannels(), (ChannelSet{Chan_Alpha, Chan_DeepFront, Chan_DeepBack}))
      << "only what the deep image offers";
}

TEST_F(NodeRequest, AllChannelsMeansTheRequestedOnes) {
  testops::setKnob(*node, "sorvelChannels", "all");
  request(ChannelSet{Chan_Red, Chan_Blue});
  EXPECT_EQ(node->settings.processChannels, (ChannelSet{Chan_Red, Chan_Blue}));
  EXPECT_EQ(kernel.requestedChannels(), (ChannelSet{Chan_Red, Chan_Blue}));
}

TEST_F(NodeRequest, AllChannelsAskedMeansTheChannelsTheNodeHas) {
  testops::setKnob(*node, "sorvelChannels", "all");
  // Mask_All is cut down to the five channels of the image, depth included.
  request(Mask_All);
  EXPECT_EQ(node->settings.processChannels, (ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z}));
}

TEST_F(NodeRequest, DepthChannelIsReadFromTheInput) {
  testops::setKnob(*node, "depthChannel", "B");
  request(ChannelSet{Chan_Red});
  EXPECT_TRUE(image.requestedChannels().contains(Chan_Blue));
  // The chosen depth channel replaces Z and is not read in addition to it.
  EXPECT_FALSE(image.requestedChannels().contains(Chan_Z));
}

TEST_F(NodeRequest, DisconnectedInputsAreNotAsked) {
  node->connect(1, nullptr);
  node->connect(3, nullptr);
  node->connect(4, nullptr);
  request(Mask_RGB);
  // An empty box means that the operator was never asked.
  EXPECT_TRUE(kernel.requestedBox().empty());
  EXPECT_TRUE(mattes.requestedBox().empty());
  EXPECT_TRUE(deep.deepRequestedBox().empty());
}

TEST_F(NodeRequest, RequestEmptiesTheKernels) {
  // Validated before the kernels are filled in, so it is the request that has to empty them. The
  // fixture's helper runs both calls together and leaves no room for that.
  node->validate(true);
  node->heroKernel.width = 5;
  node->kernelBank.resize(2);
  node->request(0, 0, 200, 100, Mask_RGB, 1);
  EXPECT_EQ(node->heroKernel.width, 0);
  EXPECT_TRUE(node->kernelBank.empty());
}
