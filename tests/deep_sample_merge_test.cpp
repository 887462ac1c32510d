/*
 * Checks the deep sample merge against pieces worked out by hand and against a plain recursion.
 * Samples are written as short float lists, packed into a one-pixel DeepPlane and merged, and the
 * flat output is cut back into lists of the same shape. The small tests pin down how a thick
 * sample is split, which samples stay whole and what addSample reports to its caller. The last two
 * compare whole outputs byte by byte.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "deep/DeepSampleMerge.h"
#include "deep_reference.h"

using namespace DD::Image;

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const ChannelSet kChannels{Chan_Red, Chan_Alpha, Chan_DeepFront, Chan_DeepBack};

// Samples as {red, alpha, front, back}, in stored order.
using Samples = std::vector<std::vector<float>>;

// The plane is told the number of samples, not of floats, so each inner list must hold one value
// per channel, in the channel set's own order.
DeepPlane planeOf(const Samples& samples, const ChannelSet& channels = kChannels) {
  DeepPlane plane(Box(0, 0, 1, 1), channels);
  std::vector<float> flat;
  for (const auto& s : samples) flat.insert(flat.end(), s.begin(), s.end());
  plane.addPixel(flat.data(), samples.size());
  plane.finish();
  return plane;
}

// `perSample` must divide the output's size, since the last step reads that many floats whatever
// is left: 4 for kChannels, 5 once Chan_Z is added.
Samples split(const DeepOutPixel& out, std::size_t perSample) {
  Samples samples;
  for (std::size_t i = 0; i < out.size(); i += perSample)
    samples.emplace_back(out.data() + i, out.data() + i + perSample);
  return samples;
}

Samples merged(const Samples& stored) {
  const DeepPlane plane = planeOf(stored);
  DeepOutPixel out;
  combineSamples(kChannels, plane.getPixel(0, 0), out);
  return split(out, 4);
}

void expectSamplesNear(const Samples& actual, const Samples& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(actual[i][c], expected[i][c]) << "sample " << i << " value " << c;
}

// Comparing bytes lets a NaN match the same NaN, which == would refuse, and tells -0 from 0.
bool sameFloats(const DeepOutPixel& a, const DeepOutPixel& b) {
  // memcmp takes no null pointer, even for no bytes.
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Runs `work` on a thread with a stack of `bytes`.
void runWithStack(std::size_t bytes, std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    (*static_cast<std::function<void()>*>(w))();
    return nullptr;
  };
  // The thread gets the address of `work`, a parameter of this function, so the join must come
  // before the return.
  ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

// A piece keeps the share of red and alpha that its thickness has in the whole sample. With S at
// 10..20 and N at 14..16, the piece 10..14 is 4 of 10, so 1.0 and 0.5 become 0.4 and 0.2.
TEST(DeepSampleMerge, ThickSampleIsCutAroundTheSampleInsideIt) {
  // One fifth of S lies inside N and is dropped.
  expectSamplesNear(merged({{1.0f, 0.5f, 10, 20}, {0.2f, 1.0f, 14, 16}}),
                    {{0.4f, 0.2f, 10, 14}, {0.2f, 1.0f, 14, 16}, {0.4f, 0.2f, 16, 20}});
  // N reaching past S's back leaves S its near piece alone.
  expectSamplesNear(merged({{1.0f, 0.5f, 10, 20}, {0.2f, 1.0f, 15, 30}}),
                    {{0.5f, 0.25f, 10, 15}, {0.2f, 1.0f, 15, 30}});
  // A point sample cuts S in halves and drops nothing.
  expectSamplesNear(merged({{1.0f, 0.5f, 10, 20}, {0.2f, 1.0f, 15, 15}}),
                    {{0.5f, 0.25f, 10, 15}, {0.2f, 1.0f, 15, 15}, {0.5f, 0.25f, 15, 20}});
}

// Near pieces come out from the outside in, then the innermost sample, then far pieces from the
// inside out. N is 6 thick, so its ends 2..4 and 6..8 each keep 2/6 of its 0.2.
TEST(DeepSampleMerge, ChainsNestNearPiecesOutsideFarPieces) {
  // S 0..10 > N 2..8 > M 4..6, stored farthest first.
  expectSamplesNear(merged({{0.3f, 0.3f, 4, 6}, {0.2f, 0.2f, 2, 8}, {1.0f, 1.0f, 0, 10}}),
                    {{0.2f, 0.2f, 0, 2},
                     {0.2f * (2.0f / 6.0f), 0.2f * (2.0f / 6.0f), 2, 4},
                     {0.3f, 0.3f, 4, 6},
                     {0.2f * (2.0f / 6.0f), 0.2f * (2.0f / 6.0f), 6, 8},
                     {0.2f, 0.2f, 8, 10}});
  // The far piece of S starts at N's back even when M, nested in N, reaches
  // beyond it; S has no far piece when N's back passes S's.
  expectSamplesNear(merged({{1, 1, 0, 10}, {1, 1, 2, 5}, {1, 1, 4, 9}}),
                    {{0.2f, 0.2f, 0, 2}, {2.0f / 3.0f, 2.0f / 3.0f, 2, 4}, {1, 1, 4, 9}, {0.5f, 0.5f, 5, 10}});
  expectSamplesNear(merged({{1, 1, 0, 10}, {1, 1, 2, 12}, {1, 1, 14, 16}}),
                    {{0.2f, 0.2f, 0, 2}, {1, 1, 2, 12}, {1, 1, 14, 16}});
}

TEST(DeepSampleMerge, SamplesThatCannotBeCutAreCopiedWhole) {
  struct Case {
    const char* what;
    Samples stored;
    Samples expected;
  };
  // Touching samples stay whole because a front equal to the nearer back does not count as inside.
  // The thin case spans about 0.0000006, so the point within it does not cut it.
  const Case cases[] = {
      {"a single thick sample", {{0.5f, 0.5f, 1, 3}}, {{0.5f, 0.5f, 1, 3}}},
      {"touching samples", {{0.1f, 0.2f, 3, 5}, {0.3f, 0.4f, 1, 3}}, {{0.3f, 0.4f, 1, 3}, {0.1f, 0.2f, 3, 5}}},
      {"point samples sharing a depth keep stored order",
       {{0.1f, 1, 7, 7}, {0.2f, 1, 7, 7}, {0.3f, 1, 2, 2}},
       {{0.3f, 1, 2, 2}, {0.1f, 1, 7, 7}, {0.2f, 1, 7, 7}}},
      {"negative thickness", {{0.1f, 0.5f, 12, 13}, {0.5f, 0.5f, 10, 8}}, {{0.5f, 0.5f, 10, 8}, {0.1f, 0.5f, 12, 13}}},
      {"thinner than a millionth, a point, around a point inside it",
       {{0.2f, 1, 1.0000002f, 1.0000002f}, {0.5f, 0.5f, 1.0f, 1.0000006f}},
       {{0.5f, 0.5f, 1.0f, 1.0000006f}, {0.2f, 1, 1.0000002f, 1.0000002f}}},
      {"unsorted samples", {{0.1f, 1, 9, 9}, {0.2f, 1, 3, 4}, {0.3f, 1, 6, 6}},
       {{0.2f, 1, 3, 4}, {0.3f, 1, 6, 6}, {0.1f, 1, 9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(merged(c.stored), c.expected);
  }
  EXPECT_TRUE(merged({}).empty()) << "an empty pixel appends nothing";
}

TEST(DeepSampleMerge, NanDepthsAreCopiedWhole) {
  const Samples out = merged({{0.5f, 0.5f, 10, kNan}, {0.2f, 1, 12, 13}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][0], 0.5f);
  EXPECT_EQ(out[0][2], 10.0f);
  EXPECT_TRUE(std::isnan(out[0][3]));
  EXPECT_EQ(out[1], (std::vector<float>{0.2f, 1, 12, 13}));

  // A NaN front sorts farthest, so the thick sample before it is not cut.
  const Samples beforeNan = merged({{0.5f, 0.5f, 10, 20}, {0.2f, 1, kNan, 13}});
  ASSERT_EQ(beforeNan.size(), 2u);
  EXPECT_EQ(beforeNan[0], (std::vector<float>{0.5f, 0.5f, 10, 20}));
}

TEST(DeepSampleMerge, DepthChannelTakesThePieceFront) {
  const ChannelSet withZ{Chan_Red, Chan_Alpha, Chan_Z, Chan_DeepFront, Chan_DeepBack};
  // Stored as {red, alpha, Z, front, back}; the stored Z is not used.
  const DeepPlane plane = planeOf({{1.0f, 0.5f, 99, 10, 20}, {0.2f, 1.0f, 98, 15, 15}}, withZ);
  DeepOutPixel out;
  combineSamples(withZ, plane.getPixel(0, 0), out);
  const Samples pieces = split(out, 5);
  ASSERT_EQ(pieces.size(), 3u);
  // Z follows the piece's front, 10 here instead of the stored 99, while red and alpha halve
  // because 10..15 is 5 of 10.
  EXPECT_EQ(pieces[0], (std::vector<float>{0.5f, 0.25f, 10, 10, 15}));
  EXPECT_EQ(pieces[1], (std::vector<float>{0.2f, 1.0f, 15, 15, 15}));
  EXPECT_EQ(pieces[2], (std::vector<float>{0.5f, 0.25f, 15, 15, 20}));
}

TEST(DeepSampleMerge, AddSampleReportsTheBackAndTheLastSampleConsumed) {
  // Nearest first: S 0..10 > N 2..5 > M 4..9, then a far point at 20.
  const DeepPlane plane = planeOf({{1, 1, 20, 20}, {1, 1, 4, 9}, {1, 1, 2, 5}, {1, 1, 0, 10}});
  DeepOutPixel out;
  // Index 0 is the farthest sample and 3 the nearest, so the call starts at S and works downwards.
  std::size_t index = 3;
  EXPECT_EQ(addSample(kChannels, plane.getPixel(0, 0), out, index), 10.0f) << "S's back, though M reaches 9 < 10";
  EXPECT_EQ(index, 1u) << "M is the farthest sample consumed";
  // The next sample to merge is one below the last one consumed. A sample on its own returns its
  // own back and leaves the index unchanged.
  index = 0;
  EXPECT_EQ(addSample(kChannels, plane.getPixel(0, 0), out, index), 20.0f);
  EXPECT_EQ(index, 0u);
}

TEST(DeepSampleMerge, LongChainsMatchTheRecursionWithoutDeepStacks) {
  // Every sample begins inside the nearer one before it.
  constexpr std::size_t kChain = 100000;
  Samples stored;
  // Sample k ends at least 1.5 past its front and the next begins 1 past it, so the chain never
  // breaks. The k % 5 term makes some backs outreach the next one's, which gives far pieces:
  // sample 4 ends at 9.5, sample 5 at 6.5.
  for (std::size_t k = 0; k < kChain; ++k)
    stored.push_back({0.5f + 0.25f * (k % 3), 0.3f, static_cast<float>(k), k + 1.5f + (k % 5)});
  const DeepPlane plane = planeOf(stored);
  const DeepPixel pixel = plane.getPixel(0, 0);

  DeepOutPixel loop, recursion;
  // 64 KiB is less than one byte per link, so a merge that recursed per sample would overflow
  // here. The recursion gets 1 GiB, about 10 KiB per link.
  runWithStack(64 * 1024, [&] { combineSamples(kChannels, pixel, loop); });
  runWithStack(std::size_t{1} << 30, [&] { referenceCombineSamples(kChannels, pixel, recursion); });
  EXPECT_GT(loop.size(), 4 * kChain);
  EXPECT_TRUE(sameFloats(loop, recursion));
}

TEST(DeepSampleMerge, RandomPixelsMatchTheRecursion) {
  std::mt19937 random(8);
  std::uniform_int_distribution<int> count(0, 12), depth(0, 20), kind(0, 9);
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  for (int pixel = 0; pixel < 20000; ++pixel) {
    Samples stored;
    for (int s = count(random); s > 0; --s) {
      // Coarse depths so ties, touches and nesting are common.
      const float front = 0.5f * depth(random);
      const int k = kind(random);
      // Kind 0 is a point, 1 has its back nearer than its front, 2 has a NaN back and 3 a NaN
      // front. The other six get a thickness of 0 to 5 in quarter steps.
      const float back = k == 0 ? front : k == 1 ? front - 1.0f : k == 2 ? kNan : front + 0.25f * depth(random);
      stored.push_back({value(random), value(random), k == 3 ? kNan : front, back});
    }
    const DeepPlane plane = planeOf(stored);
    DeepOutPixel loop, recursion;
    combineSamples(kChannels, plane.getPixel(0, 0), loop);
    referenceCombineSamples(kChannels, plane.getPixel(0, 0), recursion);
    ASSERT_TRUE(sameFloats(loop, recursion)) << "pixel " << pixel;
  }
}
