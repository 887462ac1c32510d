// Depth edges drawn as a lens draws them (lensEdges), and the made-up
// background both it and revealBackground spread behind nearer slices: where
// the band behind a near object starts and ends, which side feeds it, which
// edges it sees, and how a mixed silhouette pixel is split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "TestOps.h"
#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "defocus/FlatDefocusFrame.h"
#include "defocus/PullPush.h"
#include "frames.h"

using namespace DD::Image;

namespace {

const ChannelSet kRgba{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};
const ChannelSet kRgbaz{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z};
constexpr int kWidth = 160, kHeight = 40, kEdge = 80;  // first column of the right half

// Left half at depth `left`, right half at `right`; colours by column.
testops::PixelValue halves(float left, float right, std::function<float(int x)> colour) {
  return [=](Channel z, int x, int) {
    if (z == Chan_Z) return x < kEdge ? left : right;
    return z == Chan_Alpha ? 1.0f : colour(x);
  };
}

float checker(int x) { return (x / 4) % 2 ? 0.6f : 0.1f; }

// Focus at 1000, a 40 px blur at the region's edges (600 and 1400).
std::unique_ptr<ztSorvel> node(testops::TestImage& image, const char* knob) {
  auto n = testops::makeSorvel();
  n->connect(0, &image);
  for (const auto& [name, value] : {std::pair{"focalPlane", "1000"}, std::pair{"focusRegionSize", "800"},
                                    std::pair{"multiplier", "40"}, std::pair{"max_kernelsize", "64"}})
    testops::setKnob(*n, name, value);
  if (knob) testops::setKnob(*n, knob, "1");
  testops::prepare(*n, n->info().box(), kRgba);
  EXPECT_FALSE(n->hasError()) << n->errorMessage();
  return n;
}

// The flat defocus of the opened node, prepared as its opening prepares its
// own, to look inside.
std::unique_ptr<ztFlatDefocusFrame> openedFrame(ztSorvel& n) {
  auto frame = std::make_unique<ztFlatDefocusFrame>();
  frame->prepare(n.defocusSetup(), n.defocusInputs(), n.info().box(), n.info().channels());
  return frame;
}

// The made-up pixels of row y: column and red value.
std::vector<std::pair<int, float>> madeUpPixels(const ztFlatDefocusFrame& frame, int y) {
  const ztRevealBackground& reveal = frame.reveal;
  std::vector<std::pair<int, float>> pixels;
  const std::unique_ptr<Row> layer = reveal.emptyLayerRow();
  const Channel reach = frame.table.planes().reach;
  reveal.forEachLayer(y, *layer, [&](const Row& row) {
    for (int x = layer->getLeft(); x < layer->getRight(); ++x)
      if (row[reach][x] >= 0.0f) pixels.push_back({x, row[Chan_Red][x]});
  });
  return pixels;
}

// How far the near pixel at column x of row y reaches.
float reachOf(ztSorvel& n, int x, int y) {
  const std::unique_ptr<ztFlatDefocusFrame> frame = openedFrame(n);
  ztSpreadTable& table = frame->table;
  Row row(table.requestedBox().x(), table.requestedBox().r());
  const auto held = table.lend(y, false, row);
  return row[table.planes().reach][x];
}

struct FillCase {
  const char* knob;
};

class MadeUpBackground : public ::testing::TestWithParam<FillCase> {};

// A blurred near half over a sharp checker: the band behind it ends exactly
// at the near pixels' reach from the edge, and holds only the far side's
// colours, never the near side's.
TEST_P(MadeUpBackground, BandSpansTheReachAndTakesTheFarSide) {
  testops::TestImage image(Format(kWidth, kHeight), kRgbaz,
                           halves(600.0f, 1000.0f, [](int x) { return x < kEdge ? 1.0f : checker(x); }));
  auto n = node(image, GetParam().knob);
  const int y = kHeight / 2;
  const auto pixels = madeUpPixels(*openedFrame(*n), y);
  ASSERT_FALSE(pixels.empty());
  int first = kEdge;
  for (const auto& [x, red] : pixels) {
    EXPECT_LT(x, kEdge) << "only the near side is hidden";
    EXPECT_GE(red, 0.1f - 1e-6f) << x;
    EXPECT_LE(red, 0.6f + 1e-6f) << x << ": the near side's colour leaked into the fill";
    first = std::min(first, x);
  }
  const float reach = reachOf(*n, kEdge - 1, y);
  ASSERT_GT(reach, 5.0f);
  // A near pixel at distance d from the far edge pixel at kEdge is hidden
  // from it when d <= reach, and only then.
  EXPECT_EQ(first, kEdge - static_cast<int>(reach));
}

// A front and a back surface of the same blur still meet at a depth edge.
TEST_P(MadeUpBackground, EqualBlurOnBothSidesIsStillAnEdge) {
  testops::TestImage image(Format(kWidth, kHeight), kRgbaz,
                           halves(800.0f, 1200.0f, [](int x) { return x < kEdge ? 1.0f : checker(x); }));
  auto n = node(image, GetParam().knob);
  EXPECT_GT(n->engineCounters().revealedPixels, 0);
}

TEST_P(MadeUpBackground, SameFrameOnOneThreadAndOnMany) {
  testops::TestImage image(Format(kWidth, kHeight), kRgbaz,
                           halves(600.0f, 1000.0f, [](int x) { return x < kEdge ? 1.0f : checker(x); }));
  auto n = node(image, GetParam().knob);
  const unsigned many = std::max(4u, std::thread::hardware_concurrency());
  EXPECT_EQ(frames::firstDifference(frames::rendered(*n, kRgba, 1), frames::rendered(*n, kRgba, many), kRgba,
                                    Box(0, 0, kWidth, kHeight)),
            "");
}

INSTANTIATE_TEST_SUITE_P(Fills, MadeUpBackground, ::testing::Values(FillCase{"revealBackground"}, FillCase{"lensEdges"}),
                         [](const auto& info) { return std::string(info.param.knob); });

// A frame of several analysis tiles (128 px), the last ones cut by the
// frame: a near disc across the corner of four tiles, a post along the
// frame's left border, a wall and a textured ground behind, lights, a
// non-finite pixel beside the disc and an in-focus subject with a mixed rim.
float tiledScenePixel(Channel z, int x, int y) {
  const bool disc = (x - 128) * (x - 128) + (y - 128) * (y - 128) < 50 * 50;
  const bool post = x < 10;
  const bool subject = x >= 230 && x < 260 && y >= 150 && y < 250;
  const bool rim = subject && (x == 230 || x == 259);
  const bool wall = x >= 200 && y < 110;
  const bool light = x % 37 == 3 && y % 29 == 7;
  if (z == Chan_Z) return disc ? 600.0f : post ? 700.0f : subject ? 1000.0f : wall ? 1400.0f : 3000.0f;
  if (z == Chan_Alpha) return 1.0f;
  if (disc) return z == Chan_Red ? 0.9f : 0.2f;
  if (post) return 0.05f * (y % 7);
  if (x == 180 && y == 100) return std::nanf("");
  const float ground = 0.2f + 0.1f * std::sin(0.7f * x) * std::cos(0.45f * y) + (z == Chan_Blue ? 0.1f : 0.0f);
  if (rim) return 0.5f * (z == Chan_Green ? 0.8f : 0.1f) + 0.5f * ground;
  if (subject) return z == Chan_Green ? 0.8f : 0.1f;
  if (light) return 12.0f;
  return wall ? 0.5f + 0.1f * ((x / 5 + y / 5) % 2) : ground;
}

// The analysis shares the spread table with the rows and hands out its
// work a slice of a tile at a time; the frame keeps the bits it had when the
// table was computed again for the rows and the tiles were done whole.
TEST(LensEdges, TiledFrameKeepsItsBits) {
  testops::TestImage image(Format(300, 280), kRgbaz, tiledScenePixel);
  auto lens = node(image, "lensEdges");
  EXPECT_EQ(frames::bitsOf(frames::rendered(*lens, kRgba, 7), kRgba), "591f3dba4cf387c3");
}

// An in-focus dark subject over a blurred striped background; its rim column
// mixes half the subject with half the stripe behind it and carries the
// subject's depth. The lens shows half the subject over the blurred stripes
// there; spread as one pixel, the rim keeps the stripe sharp: a light line.
TEST(LensEdges, RimOfAnInFocusSubjectTakesTheBlurredBackground) {
  auto stripes = [](int x) { return ((x + 1) / 8) % 2 ? 0.0f : 1.0f; };  // 1 at columns kEdge - 1 and kEdge
  testops::TestImage image(Format(kWidth, kHeight), kRgbaz, [&](Channel z, int x, int) {
    if (z == Chan_Z) return x < kEdge ? 1000.0f : 1400.0f;
    if (z == Chan_Alpha) return 1.0f;
    if (x < kEdge - 1) return 0.0f;
    return x == kEdge - 1 ? 0.5f * stripes(x) : stripes(x);
  });
  auto plain = node(image, nullptr);
  auto lens = node(image, "lensEdges");
  const frames::Frame before = frames::rendered(*plain, kRgba, 2);
  const frames::Frame after = frames::rendered(*lens, kRgba, 2);
  auto red = [](const frames::Frame& f, int x) { return f[Chan_Red][(kHeight / 2) * kWidth + x]; };
  EXPECT_NEAR(red(before, kEdge - 1), 0.5f, 0.02f) << "the rim stays sharp without the split";
  EXPECT_NEAR(red(after, kEdge - 1), 0.25f, 0.06f) << "half the subject over the blurred stripes";
  EXPECT_FLOAT_EQ(red(after, kEdge - 20), red(before, kEdge - 20)) << "the subject's inside is left alone";
}

// A NaN pixel of the far side beside the edge spoils no made-up pixel, and
// no more of the frame than it does without the mode.
TEST(LensEdges, ANonFinitePixelStaysItsOwn) {
  testops::TestImage image(Format(kWidth, kHeight), kRgbaz, [](Channel z, int x, int y) {
    if (z == Chan_Z) return x < kEdge ? 600.0f : 1000.0f;
    if (z == Chan_Alpha) return 1.0f;
    if (x == kEdge + 1 && y == kHeight / 2) return std::nanf("");
    return x < kEdge ? 1.0f : checker(x);
  });
  auto plain = node(image, nullptr);
  auto lens = node(image, "lensEdges");
  const std::unique_ptr<ztFlatDefocusFrame> frame = openedFrame(*lens);
  for (int y = 0; y < kHeight; ++y)
    for (const auto& [x, red] : madeUpPixels(*frame, y)) EXPECT_TRUE(std::isfinite(red)) << x << "," << y;
  auto nonFinite = [](const frames::Frame& f) {
    return std::count_if(f[Chan_Red].begin(), f[Chan_Red].end(), [](float v) { return !std::isfinite(v); });
  };
  EXPECT_LE(nonFinite(frames::rendered(*lens, kRgba, 2)), nonFinite(frames::rendered(*plain, kRgba, 2)));
}

// The smooth fill: known cells keep their values, an unknown cell takes the
// values around it, weighted by closeness, and stays within them.
TEST(PullPush, FillsBetweenTheKnownValues) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> known;
    std::vector<float> values;
  };
  const int width = 9;
  const std::vector<Case> cases = {
      {"constant", {1, 1, 0, 0, 0, 0, 0, 1, 1}, {2, 2, 0, 0, 0, 0, 0, 2, 2}},
      {"two sides", {1, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"one side", {1, 1, 1, 0, 0, 0, 0, 0, 0}, {0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0}},
      {"nothing known", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5, 5}},
  };
  ztPullPush fill;  // one for all: each grid's levels reuse the last one's memory
  for (const Case& c : cases) {
    fill.build(c.values, c.known, width, 1, 1);
    float lowest = 1e30f, highest = -1e30f;
    for (int x = 0; x < width; ++x)
      if (c.known[x]) lowest = std::min(lowest, c.values[x]), highest = std::max(highest, c.values[x]);
    float previous = -1e30f;
    for (int x = 0; x < width; ++x) {
      float v;
      fill.fill(x, 0, &v);
      if (c.known[x]) {
        EXPECT_EQ(v, c.values[x]) << c.name << " " << x;
      } else if (lowest > highest) {
        EXPECT_EQ(v, 0.0f) << c.name;
      } else {
        EXPECT_GE(v, lowest - 1e-6f) << c.name << " " << x;
        EXPECT_LE(v, highest + 1e-6f) << c.name << " " << x;
      }
      if (std::string(c.name) == "two sides") {
        EXPECT_GE(v, previous) << "nearer the 1, nearer 1: " << x;
        previous = v;
      }
    }
  }
}

}  // namespace
