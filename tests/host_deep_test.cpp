#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "host_combine_reference.h"
#include "host/CombineOverlappingSamples.h"
#include "host/DeepOp.h"

using namespace DD::Image;

namespace {

const ChannelSet kDeepChannels{Chan_Red, Chan_Alpha, Chan_DeepFront, Chan_DeepBack};

// Samples given as {red, alpha, front, back}, in the order of the channel map.
DeepPlane planeOf(const std::vector<std::vector<float>>& samples) {
  DeepPlane plane(Box(0, 0, 1, 1), kDeepChannels);
  std::vector<float> flat;
  for (const auto& s : samples) flat.insert(flat.end(), s.begin(), s.end());
  plane.addPixel(flat.data(), samples.size());
  plane.finish();
  return plane;
}

using Samples = std::vector<std::vector<float>>;

std::vector<std::vector<float>> merged(const DeepPlane& plane) {
  DeepOutPixel out;
  CombineOverlappingSamples(plane.channelMap(), plane.getPixel(0, 0), out);
  std::vector<std::vector<float>> samples;
  for (std::size_t i = 0; i < out.size(); i += 4) samples.push_back({out[i], out[i + 1], out[i + 2], out[i + 3]});
  return samples;
}

}  // namespace

TEST(HostDeep, OrderedSamplesRunFromFarthestToNearest) {
  const DeepPlane plane = planeOf({{0.2f, 1, 30, 30}, {0.1f, 0.5f, 10, 12}, {0.3f, 0.5f, 10, 11}, {0.4f, 1, 20, 20}});
  const DeepPixel pixel = plane.getPixel(0, 0);
  ASSERT_EQ(pixel.getSampleCount(), 4u);
  const float fronts[] = {30, 20, 10, 10};
  const float backs[] = {30, 20, 12, 11};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepFront), fronts[i]) << i;
    EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepBack), backs[i]) << i;
  }
  EXPECT_EQ(pixel.getOrderedSample(3, Chan_Red), 0.3f) << "ties on front order by back";
  EXPECT_EQ(pixel.getOrderedSample(0, Chan_Green), 0.0f) << "a channel the plane lacks reads 0";
}

TEST(HostDeep, NanDepthsKeepTheSortWellDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const DeepPlane plane = planeOf({{1, 1, nan, nan}, {2, 1, 5, 5}, {3, 1, nan, 4}, {4, 1, 1, 1}});
  const DeepPixel pixel = plane.getPixel(0, 0);
  EXPECT_EQ(pixel.getOrderedSample(3, Chan_Red), 4.0f);
  EXPECT_EQ(pixel.getOrderedSample(2, Chan_Red), 2.0f);
}

TEST(HostDeep, CombineSplitsOverlapsAndMergesVolumetrically) {
  // Disjoint samples come out unchanged, nearest first.
  auto disjoint = merged(planeOf({{0.5f, 0.5f, 20, 21}, {0.25f, 0.25f, 1, 2}}));
  ASSERT_EQ(disjoint.size(), 2u);
  EXPECT_EQ(disjoint[0], (std::vector<float>{0.25f, 0.25f, 1, 2}));
  EXPECT_EQ(disjoint[1], (std::vector<float>{0.5f, 0.5f, 20, 21}));

  // A thick sample over [0, 2] with a point sample at 1 splits in two halves,
  // each of alpha 1 - sqrt(1 - 0.75) = 0.5, colour in proportion.
  auto split = merged(planeOf({{0.75f, 0.75f, 0, 2}, {0.1f, 0.2f, 1, 1}}));
  ASSERT_EQ(split.size(), 3u);
  EXPECT_FLOAT_EQ(split[0][1], 0.5f);
  EXPECT_FLOAT_EQ(split[0][0], 0.5f);
  EXPECT_EQ(split[0][3], 1.0f);
  EXPECT_EQ(split[1], (std::vector<float>{0.1f, 0.2f, 1, 1}));
  EXPECT_EQ(split[2][2], 1.0f);

  // Two coincident samples of alpha 0.5 combine to alpha 0.75; equal colours
  // per alpha keep that ratio.
  auto same = merged(planeOf({{0.5f, 0.5f, 3, 4}, {0.5f, 0.5f, 3, 4}}));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_FLOAT_EQ(same[0][1], 0.75f);
  EXPECT_FLOAT_EQ(same[0][0], 0.75f);

  DeepPlane empty(Box(0, 0, 1, 1), kDeepChannels);
  empty.finish();
  EXPECT_TRUE(merged(empty).empty());
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> mergedBy(void (*merge)(const ChannelMap&, const DeepPixel&, DeepOutPixel&), const Samples& samples) {
  const DeepPlane plane = planeOf(samples);
  DeepOutPixel out;
  merge(plane.channelMap(), plane.getPixel(0, 0), out);
  return std::vector<float>(out.data(), out.data() + out.size());
}

bool sameBits(float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; }

bool close(float a, float b) {
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return sameBits(a, b);
  return std::abs(a - b) <= 2e-6f * std::max({1.0f, std::abs(a), std::abs(b)});
}

// The merge against every piece merged: the same samples, each value equal
// (exactly, where no two volumes share a depth range), NaN where it is NaN.
void expectAsEveryPiece(const Samples& samples, bool exact, const std::string& what) {
  const std::vector<float> expected = mergedBy(combineByEveryPiece, samples);
  const std::vector<float> got = mergedBy(CombineOverlappingSamples, samples);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(exact ? sameBits(got[i], expected[i]) : close(got[i], expected[i]))
        << what << ": value " << i % 4 << " of merged sample " << i / 4 << ": " << got[i] << " against "
        << expected[i];
}

}  // namespace

// Samples as {red, alpha, front, back}.
TEST(HostDeep, CombineByRangesGivesWhatEveryPieceGives) {
  struct Case {
    const char* what;
    Samples samples;
    bool exact;
  };
  const std::vector<Case> cases{
      {"disjoint volumes and points", {{0.5f, 0.5f, 20, 21}, {0.25f, 0.25f, 1, 2}, {0.1f, 0.3f, 5, 5}}, true},
      {"a point inside a volume", {{0.75f, 0.75f, 0, 2}, {0.1f, 0.2f, 1, 1}}, true},
      {"touching volumes", {{0.2f, 0.4f, 0, 1}, {0.3f, 0.6f, 1, 3}}, true},
      {"points at one depth", {{0.1f, 0.3f, 4, 4}, {0.2f, 0.5f, 4, 4}, {0.4f, 1, 4, 4}}, true},
      {"a malformed sample, back before front", {{0.3f, 0.5f, 6, 2}, {0.2f, 0.4f, 1, 3}}, true},
      {"infinite and undefined depths apart",
       {{1, 1, kInf, kInf}, {0.5f, 0.5f, kNaN, kNaN}, {0.2f, 0.3f, kInf, kInf}, {0.1f, 0.2f, kInf, kInf},
        {0.3f, 0.6f, kNaN, 4}, {0.2f, 0.4f, 1, kNaN}, {0.5f, 0.5f, 2, kInf}},
       true},
      {"coincident volumes", {{0.5f, 0.5f, 3, 4}, {0.25f, 0.5f, 3, 4}}, false},
      {"nested volumes", {{0.3f, 0.3f, 0, 10}, {0.2f, 0.5f, 2, 8}, {0.6f, 0.7f, 4, 6}, {0.1f, 0.2f, 5, 5}}, false},
      {"an opaque volume over a translucent one", {{1, 1, 0, 4}, {0.25f, 0.5f, 2, 6}}, false},
      {"an opaque volume whole inside a range", {{0.25f, 0.5f, 0, 10}, {0.8f, 1, 3, 4}}, false},
      {"alpha above 1", {{1.5f, 1.5f, 0, 4}, {0.5f, 0.5f, 2, 6}, {2, 1.25f, 1, 3}}, false},
      {"clear, negative and undefined alpha", {{0.5f, 0, 0, 4}, {0.5f, -0.5f, 2, 6}, {0.2f, 0, 3, 5}}, false},
      {"an undefined alpha among translucent", {{0.5f, kNaN, 0, 4}, {0.5f, 0.5f, 2, 6}}, false},
      {"a volume to infinity", {{0.5f, 0.5f, 1, kInf}, {0.25f, 0.5f, 2, 3}}, false},
      {"a volume from minus infinity", {{0.5f, 0.5f, -kInf, 2}, {0.25f, 0.5f, 1, 3}}, false},
  };
  for (const Case& c : cases) expectAsEveryPiece(c.samples, c.exact, c.what);
}

// Depths on a coarse grid, so samples coincide, touch and nest; alphas from
// clear to beyond opaque.
TEST(HostDeep, CombineByRangesGivesWhatEveryPieceGivesOnRandomPixels) {
  std::mt19937 random(21);
  const float alphas[] = {0.0f, 0.05f, 0.3f, 0.5f, 0.9f, 0.999f, 1.0f, 1.25f};
  auto depth = [&] { return static_cast<float>(random() % 12) * 0.5f; };
  for (int pixel = 0; pixel < 400; ++pixel) {
    const bool disjoint = pixel % 2 == 0;  // each volume on a span of its own, points anywhere
    Samples samples;
    const int count = 1 + static_cast<int>(random() % (disjoint ? 5 : 12));
    float next = 0.0f;
    for (int s = 0; s < count; ++s) {
      const float alpha = alphas[random() % 8];
      const float red = alpha * static_cast<float>(random() % 100) / 100.0f;
      if (random() % 3 == 0) {
        samples.push_back({red, alpha, depth(), 0});
        samples.back()[3] = samples.back()[2];
        continue;
      }
      const float front = disjoint ? next + depth() : depth();
      const float back = front + 0.5f + depth();
      next = back;
      samples.push_back({red, alpha, front, back});
    }
    expectAsEveryPiece(samples, disjoint, "pixel " + std::to_string(pixel));
  }
}

// Many nested volumes of mixed densities: each range's alpha and colour as
// the volumes over it give them in double precision, where a product of
// every piece's alpha in single precision drifts.
TEST(HostDeep, CombineByRangesKeepsItsPrecisionOverManyNestedVolumes) {
  Samples samples;
  for (int s = 0; s < 300; ++s) {
    const float alpha = s % 50 == 0 ? 0.95f : 1e-4f * static_cast<float>(1 + s % 7);
    samples.push_back({alpha * 0.5f, alpha, static_cast<float>(s), static_cast<float>(1000 - s)});
  }
  const std::vector<float> got = mergedBy(CombineOverlappingSamples, samples);
  ASSERT_EQ(got.size(), 4u * 599);
  for (std::size_t i = 0; i < got.size(); i += 4) {
    const float front = got[i + 2], back = got[i + 3];
    double density = 0.0;
    for (const std::vector<float>& s : samples)
      if (s[2] <= front && s[3] >= back) density += -std::log1p(-static_cast<double>(s[1])) / (s[3] - s[2]);
    const double alpha = -std::expm1(-density * (back - front));
    // A range of one volume is cut as before, 1 - (1 - a)^fraction in
    // single precision: within the spacing of floats below 1.
    const double tolerance = 1e-6 * alpha + 6e-8;
    EXPECT_NEAR(got[i + 1], alpha, tolerance) << front << " to " << back;
    EXPECT_NEAR(got[i], 0.5 * alpha, tolerance) << front << " to " << back;
  }
}
