// A deep image whose pixels are single opaque samples against the flat render
// of the same image with the samples' depth as Z.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestOps.h"
#include "deep_test_scenes.h"

using namespace DD::Image;

namespace {

constexpr int kWidth = 40, kHeight = 30;

float colour(Channel z, int x, int y) {
  switch (z) {
    case Chan_Red: return 0.2f + 0.02f * x + ((x * 7 + y * 3) % 13 == 0 ? 3.0f : 0.0f);
    case Chan_Green: return 0.1f + 0.03f * y;
    case Chan_Blue: return std::fmod(0.37f * x + 0.11f * y, 1.1f);
    default: return 1.0f;  // alpha
  }
}

float depth(int x, int y) { return 55.0f + 3.5f * x + 0.5f * y; }

struct Difference {
  float largest = 0.0f;
  float largestRelative = 0.0f;  // to the flat value, or to 1 below 1
  int firstRow = -1;  // lowest row holding a difference
};

Difference compare(const frames::Frame& flat, const frames::Frame& deep) {
  Difference d;
  for (Channel z : Mask_RGBA)
    for (std::size_t i = 0; i < flat[z].size(); ++i) {
      const float diff = std::fabs(flat[z][i] - deep[z][i]);
      if (diff == 0.0f) continue;
      d.largest = std::max(d.largest, diff);
      d.largestRelative = std::max(d.largestRelative, diff / std::max(std::fabs(flat[z][i]), 1.0f));
      const int row = static_cast<int>(i) / kWidth;
      d.firstRow = d.firstRow < 0 ? row : std::min(d.firstRow, row);
    }
  return d;
}

frames::Frame render(const deepscenes::Knobs& knobs, bool deepInput) {
  testops::TestImage image{Format(kWidth, kHeight), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                           [](Channel z, int x, int y) { return z == Chan_Z ? depth(x, y) : colour(z, x, y); }};
  testops::TestDeepImage deep{Box(0, 0, kWidth, kHeight), Mask_RGBA, [](int x, int y) {
                                testops::DeepSample s{{Chan_DeepFront, depth(x, y)}, {Chan_DeepBack, depth(x, y)}};
                                for (Channel z : Mask_RGBA) s[z] = colour(z, x, y);
                                return std::vector<testops::DeepSample>{s};
                              }};
  auto node = testops::makeSorvel();
  node->connect(0, &image);
  if (deepInput) node->connect(3, &deep);
  for (const auto& [name, value] : knobs) testops::setKnob(*node, name, value);
  testops::prepare(*node, node->info().box(), Mask_RGBA);
  return frames::rendered(*node, Mask_RGBA, 4);
}

// Opaque samples spread exactly as flat pixels do: weight 1, no remainder,
// the same blur, slice and position. The one difference is what is measured
// at a pixel's place in the frame above it (the bloom's radial term, the
// cat's eye's clipping): the flat defocus measures it at the source row
// clamped to one past the image's top (where the host repeats the top row),
// the deep defocus at the top row itself.
TEST(DeepFlatAgreement, SingleOpaqueSamplesRenderAsTheFlatImage) {
  struct Case {
    std::string name;
    deepscenes::Knobs knobs;
    bool exact;
    // Bloom moves by one row's change of its radial term, 1 / (height / 2):
    // 1.6 % here, less on larger frames; a clipping disc moved by a row can
    // take a kernel's edge column in or out.
    float tolerance = 0.02f;
  };
  const deepscenes::Knobs blurring = deepscenes::blurringKnobs();
  deepscenes::Knobs aberration = blurring, bloom = blurring, flatBloom = blurring;
  aberration.push_back({"kChrAbb", "3"});
  bloom.insert(bloom.end(), {{"bloom", "0.8"}, {"bloomThreshold", "0.9"}});
  flatBloom.insert(flatBloom.end(), {{"bloom", "0.8"}, {"bloomThreshold", "0.9"}, {"bloomCurvature", "0"}});
  deepscenes::Knobs catsEyes = blurring;
  catsEyes.insert(catsEyes.end(), {{"kCatEye", "0.8"}, {"kSwirl", "0.4"}, {"kChrAbb", "3"}});
  deepscenes::Knobs breathing = blurring;
  breathing.insert(breathing.end(), {{"kBreathing", "150"}, {"kChrAbb", "3"}});
  for (const Case& c : {Case{"blur", blurring, true}, Case{"aberration", aberration, true},
                        Case{"bloom without radial term", flatBloom, true}, Case{"radial bloom", bloom, false},
                        Case{"cat's eyes", catsEyes, false, 0.15f}, Case{"breathing", breathing, false, 0.15f}}) {
    const Difference d = compare(render(c.knobs, false), render(c.knobs, true));
    if (c.exact) {
      EXPECT_EQ(d.largest, 0.0f) << c.name << ": first at row " << d.firstRow;
      continue;
    }
    // Only rows that gather source rows above the top differ.
    EXPECT_GE(d.firstRow, kHeight - 1 - 12) << c.name;
    EXPECT_GT(d.largest, 0.0f) << c.name;
    EXPECT_LT(d.largestRelative, c.tolerance) << c.name << ": " << d.largest << " at most";
  }
}

}  // namespace
