/*
 * Checks that ChannelSet behaves as an ordered set of channel numbers and that channel names map
 * to fixed numbers. listOf flattens a set by iterating it, so one comparison covers both members
 * and order. Chan_Black doubles as the "nothing" result: after the last member, as the first of an
 * empty set, and for an unknown name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/ChannelSet.h"

using namespace DD::Image;

namespace {
std::vector<int> listOf(const ChannelSet& set) {
  std::vector<int> v;
  for (Channel z : set) v.push_back(z);
  return v;
}
}  // namespace

TEST(HostChannelSet, AlgebraAndAscendingOrder) {
  ChannelSet s{Chan_Alpha, Chan_Red, Chan_DeepBack};
  EXPECT_EQ(listOf(s), (std::vector<int>{1, 4, 17}));
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.first(), Chan_Red);
  EXPECT_EQ(s.next(Chan_Red), Chan_Alpha);
  EXPECT_EQ(s.next(Chan_DeepBack), Chan_Black);

  ChannelSet copy = s;
  copy += Chan_Z;
  // Red is already a member, so the mask adds just 2 and 3.
  copy += Mask_RGB;
  EXPECT_EQ(listOf(copy), (std::vector<int>{1, 2, 3, 4, 5, 17}));
  EXPECT_EQ(listOf(s), (std::vector<int>{1, 4, 17})) << "a copy owns its channels";

  copy -= Chan_Green;
  // Green was just removed and Chan_DeepFront was never in the copy, so intersecting must bring in
  // neither: 1, 3, 4, 5, 17 shrinks to 3, 5.
  copy &= ChannelSet{Chan_Green, Chan_Blue, Chan_Z, Chan_DeepFront};
  EXPECT_EQ(listOf(copy), (std::vector<int>{3, 5}));
  EXPECT_TRUE(copy.contains(Chan_Blue));
  EXPECT_FALSE(copy.contains(Chan_Red));

  ChannelSet none;
  none += Chan_Black;  // "none" is never a member
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.contains(Chan_Black));
  EXPECT_EQ(none.first(), Chan_Black);
}

TEST(HostChannelSet, AllChannelsIsAFlagOfItsOwn) {
  const ChannelSet all(Mask_All);
  ChannelSet every;
  for (int z = 1; z < kChannelCount; ++z) every += static_cast<Channel>(z);
  EXPECT_TRUE(all.all());
  // Holding each number from 1 up to kChannelCount is still not the same as carrying the flag.
  EXPECT_FALSE(every.all());
  EXPECT_FALSE(all == every);
  EXPECT_TRUE(all.contains(static_cast<Channel>(900)));
  EXPECT_TRUE(all.contains(every));

  ChannelSet narrowed = all;
  narrowed &= Mask_RGBA;
  EXPECT_EQ(narrowed, Mask_RGBA);
  ChannelSet without = all;
  without -= Chan_Z;
  // Removing one channel clears the flag, yet the remaining channels must stay members.
  EXPECT_FALSE(without.all());
  EXPECT_FALSE(without.contains(Chan_Z));
  EXPECT_TRUE(without.contains(Chan_Alpha));
}

TEST(HostChannels, NamesMapToStableNumbers) {
  EXPECT_EQ(getChannel("R"), Chan_Red);
  EXPECT_EQ(getChannel("rgba.alpha"), Chan_Alpha);
  EXPECT_EQ(getChannel("depth.Z"), Chan_Z);
  // With true as second argument, "Z" means a deep sample's front and not the depth channel.
  EXPECT_EQ(getChannel("Z", true), Chan_DeepFront);
  EXPECT_EQ(getChannel("ZBack", true), Chan_DeepBack);
  const Channel mask = getChannel("hostTest.mask");
  // Numbers 1 to 5 belong to the colours, alpha and Z, so a new name starts at 6 and must also
  // miss the two deep channels.
  EXPECT_GE(mask, 6);
  EXPECT_NE(mask, Chan_DeepFront);
  EXPECT_NE(mask, Chan_DeepBack);
  EXPECT_EQ(getChannel("hostTest.mask"), mask);
  EXPECT_EQ(findChannel("hostTest.mask"), mask);
  EXPECT_EQ(getName(mask), "hostTest.mask");
  // Looking a name up doesn't register it, unlike getChannel.
  EXPECT_EQ(findChannel("hostTest.neverRegistered"), Chan_Black);
}
