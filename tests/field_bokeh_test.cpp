// Cat's eyes: the clipping disc's spans, its side checked against a thin
// lens traced ray by ray, and what a clipped highlight keeps of its light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "TestOps.h"
#include "defocus/KernelConvolution.h"
#include "frames.h"
#include "kernels/FieldClip.h"

using namespace DD::Image;

namespace {

TEST(FieldClip, ColumnsAreTheSamplesInsideTheDisc) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> centre(-30.0f, 30.0f), radius(0.0f, 25.0f);
  // The same rows found together, a few of each disc (batches then mix discs
  // and end part way).
  ztClipSpans together;
  struct Asked {
    ztFieldClip clip;
    int dy, index;
  };
  std::vector<Asked> asked;
  for (int n = 0; n < 3000; ++n) {
    ztFieldClip clip{centre(random), centre(random), 0.0f};
    const float r = radius(random);
    clip.radius2 = r * r;
    // Whole and half pixel centres and radii put samples on the circle.
    if (n % 3 == 0) clip = {std::round(2 * clip.x) / 2, std::round(2 * clip.y) / 2, std::round(r) * std::round(r)};
    for (int dy = -60; dy <= 60; ++dy) {
      const ztClipColumns columns = clipColumns(clip, dy);
      for (int dx = -60; dx <= 60; ++dx)
        ASSERT_EQ(insideClip(clip, dx, dy), columns.first <= dx && dx < columns.end)
            << "disc at (" << clip.x << ", " << clip.y << ") squared radius " << clip.radius2 << ", sample (" << dx
            << ", " << dy << ")";
    }
    const int rows = n % 23, firstDy = static_cast<int>(clip.y) - rows / 2;
    const int first = together.add(clip, firstDy, rows);
    for (int i = 0; i < rows; ++i) asked.push_back({clip, firstDy + i, first + i});
  }
  together.find();
  for (const Asked& a : asked) {
    const ztClipColumns alone = clipColumns(a.clip, a.dy), found = together.spans()[a.index];
    const bool empty = alone.first >= alone.end;
    ASSERT_EQ(empty, found.first >= found.end) << "row " << a.dy << " of the disc at (" << a.clip.x << ", " << a.clip.y << ")";
    if (!empty) {
      ASSERT_EQ(alone.first, found.first) << "row " << a.dy;
      ASSERT_EQ(alone.end, found.end) << "row " << a.dy;
    }
  }
}

// A thin lens of 50 mm focused at 2 m, its stop (12 mm radius) at the lens and
// a barrel (14 mm radius) 30 mm in front of it. For an object point `height`
// mm off the axis at `distance` mm, the rays through the stop that also pass
// the barrel land on the film around their centroid: how far it lies
// outward (away from the axis) of the centroid of all of them, in radii of
// the blur on the film.
double tracedOutwardShift(double distance, double height) {
  const double focal = 50, focus = 2000, stop = 12, barrel = 14, barrelDistance = 30;
  const double film = 1 / (1 / focal - 1 / focus), image = 1 / (1 / focal - 1 / distance);
  const double imageX = -height * image / distance;  // where the rays converge
  const double t = (distance - barrelDistance) / distance;
  double all = 0, kept = 0;
  int allCount = 0, keptCount = 0;
  for (double a = -stop; a <= stop; a += 0.25)
    for (double b = -stop; b <= stop; b += 0.25) {
      if (a * a + b * b > stop * stop) continue;
      const double filmX = a + (imageX - a) * film / image;
      all += filmX;
      ++allCount;
      const double x = height + t * (a - height), y = t * b;
      if (x * x + y * y > barrel * barrel) continue;
      kept += filmX;
      ++keptCount;
    }
  const double blurRadius = stop * std::fabs(1 - film / image);
  return (kept / keptCount - all / allCount) * (imageX > 0 ? 1 : -1) / blurRadius;
}

TEST(FieldClip, ClipsTheSideAThinLensBarrelDoes) {
  // 11 degrees off the axis, behind and in front of the focal plane.
  const double far = tracedOutwardShift(8000, 1600), near = tracedOutwardShift(1000, 200);
  ASSERT_GT(std::fabs(far), 0.05) << "the barrel must cut the far point's rays";
  ASSERT_GT(std::fabs(near), 0.05) << "the barrel must cut the near point's rays";
  EXPECT_LT(far * near, 0.0) << "the pupil's image flips across focus";

  // A pixel right of the centre: the disc lies on the traced side of it, and
  // the clipped kernel's centroid moves toward the disc.
  const ztFieldBokeh field{0.6f};
  const Format format(400, 200);
  EXPECT_GT(fieldClip(field, format, 390, 100, 40.0f, false).x * far, 0.0f);
  EXPECT_GT(fieldClip(field, format, 390, 100, 40.0f, true).x * near, 0.0f);
}

TEST(FieldClip, OffsetGrowsFromTheOnsetToTheCornerAndStopsAtTheDiscsRadius) {
  const Format format(400, 300);  // half-diagonal 250
  ztFieldBokeh field{0.6f, 0.2f};
  EXPECT_FALSE(fieldClip(field, format, 199, 149, 40.0f, false).clips()) << "the centre";
  EXPECT_FALSE(fieldClip(field, format, 240, 149, 40.0f, false).clips()) << "inside the onset";
  EXPECT_FALSE(fieldClip(field, format, 399, 299, 1.0f, false).clips()) << "in focus";
  const ztFieldClip corner = fieldClip(field, format, 399, 299, 40.0f, false);
  ASSERT_TRUE(corner.clips());
  EXPECT_NEAR(std::hypot(corner.x, corner.y), 0.6 * 20 * (249.3 / 250 - 0.2) / 0.8, 0.05);
  EXPECT_NEAR(corner.radius2, 400.0f, 1e-3f);
  field.size = 0.25f;
  const ztFieldClip small = fieldClip(field, format, 399, 299, 40.0f, false);
  EXPECT_NEAR(std::hypot(small.x, small.y), 5.0, 1e-4) << "the kernel's centre stays inside";
}

// One light of 100 near the top right corner of a black frame, 40 px across
// behind (or in front of) the focal plane.
constexpr int kWidth = 240, kHeight = 140, kLightX = 200, kLightY = 110;

struct Light {
  double total = 0;
  double x = 0, y = 0;  // centroid from the light
};

Light renderedLight(const std::vector<std::pair<std::string, std::string>>& knobs, bool nearSide) {
  testops::TestImage image{Format(kWidth, kHeight), ChannelSet{Chan_Red, Chan_Alpha, Chan_Z},
                           [nearSide](Channel z, int x, int y) {
                             if (z == Chan_Z) return nearSide ? 50.0f : 200.0f;
                             if (z == Chan_Alpha) return 1.0f;
                             return x == kLightX && y == kLightY ? 100.0f : 0.0f;
                           }};
  auto node = testops::makeSorvel();
  node->connect(0, &image);
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"focalPlane", "100"}, {"focusRegionSize", "20"},
                                                        {"multiplier", "40"}, {"correctiveSlices", "1"},
                                                        {"sorvelChannels", "R,A"}})
    testops::setKnob(*node, name, value);
  for (const auto& [name, value] : knobs) testops::setKnob(*node, name, value);
  const ChannelSet channels{Chan_Red, Chan_Alpha};
  testops::prepare(*node, node->info().box(), channels);
  const Box box = node->info().box();
  const frames::Frame frame = frames::rendered(*node, channels, 4);
  Light light;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const double v = frame[Chan_Red][(y - box.y()) * box.w() + (x - box.x())];
      light.total += v;
      light.x += v * (x - kLightX);
      light.y += v * (y - kLightY);
    }
  light.x /= light.total;
  light.y /= light.total;
  return light;
}

// The rendered highlight moves toward its disc, along the line from the
// optical centre (across it with a quarter turn of swirl), and darkening
// takes light away.
TEST(FieldBokeh, ClippedHighlightsMoveTowardTheirDisc) {
  const double toCentreX = kWidth / 2.0 - (kLightX + 0.5), toCentreY = kHeight / 2.0 - (kLightY + 0.5);
  const double length = std::hypot(toCentreX, toCentreY);
  const double inwardX = toCentreX / length, inwardY = toCentreY / length;
  struct Case {
    std::string name;
    bool nearSide;
    std::string swirl;
    double alongX, alongY;  // the direction the centroid must move in
  };
  for (const Case& c : {Case{"far", false, "0", inwardX, inwardY}, Case{"near", true, "0", -inwardX, -inwardY},
                        Case{"far, tangential", false, "1", -inwardY, inwardX}}) {
    const Light whole = renderedLight({}, c.nearSide);
    const Light clipped = renderedLight({{"kCatEye", "0.6"}, {"kSwirl", c.swirl}}, c.nearSide);
    const double dx = clipped.x - whole.x, dy = clipped.y - whole.y;
    EXPECT_GT(dx * c.alongX + dy * c.alongY, 2.0) << c.name;
    EXPECT_LT(std::fabs(dx * c.alongY - dy * c.alongX), 0.2) << c.name << ": the move is along the expected line";
    const Light darkened = renderedLight({{"kCatEye", "0.6"}, {"kSwirl", c.swirl}, {"kCatEyeDarken", "1"}}, c.nearSide);
    EXPECT_LT(darkened.total / clipped.total, 0.9) << c.name;
    EXPECT_GT(darkened.total / clipped.total, 0.7) << c.name;
  }
}

// Focus breathing moves the light's footprint away from the optical centre
// behind the focal plane and toward it in front, by its share of the
// distance (the centre truncated to a pixel). The black around it moves
// too, its footprints spread over s * s the area for a scale s, so the
// picture divided by their coverage carries the light s * s brighter: as
// much as a flat area is not darkened.
TEST(FieldBokeh, BreathingMovesHighlightsAlongTheRadius) {
  const Format format(kWidth, kHeight);
  for (const bool nearSide : {false, true}) {
    const Light still = renderedLight({}, nearSide);
    const Light breathing = renderedLight({{"kBreathing", "20"}}, nearSide);
    const ztFieldShift shift = breathingShift(ztFieldBokeh{.breathing = 20.0f}, format, kLightX, kLightY, 40.0f, nearSide);
    // 20 % per 100 px of a 40 px blur: 8 % of the light's distance from the centre.
    EXPECT_NEAR(shift.x, (nearSide ? -0.08 : 0.08) * (kLightX + 0.5 - kWidth / 2.0), 1e-4);
    EXPECT_NEAR(shift.y, (nearSide ? -0.08 : 0.08) * (kLightY + 0.5 - kHeight / 2.0), 1e-4);
    const int movedX = static_cast<int>(kLightX + shift.x) - kLightX, movedY = static_cast<int>(kLightY + shift.y) - kLightY;
    // The coverage of the moved black falls off toward the frame's edge nearby.
    EXPECT_NEAR(breathing.x - still.x, movedX, 0.3) << (nearSide ? "near" : "far");
    EXPECT_NEAR(breathing.y - still.y, movedY, 0.3) << (nearSide ? "near" : "far");
    const double scale = nearSide ? 0.92 : 1.08;
    EXPECT_NEAR(breathing.total / still.total, scale * scale, 0.02) << (nearSide ? "near" : "far");
  }
  EXPECT_EQ(breathingShift(ztFieldBokeh{.breathing = 20.0f}, format, kLightX, kLightY, 1.0f, false).x, 0.0f)
      << "in focus nothing moves";
}

// One source pixel spread over every output row: what its clipped kernel
// adds up to, colour and weight, beside the whole kernel's.
struct Spread {
  double colour = 0, weight = 0;
};

Spread spreadPixel(const ztDefocusSetup& setup, float blur, const ztFieldClip& clip) {
  constexpr int kSpan = 120;
  std::vector<float> colourRow(kSpan), weightRow(kSpan);
  ztAccumulatorTable colour(1, std::vector<float*>(kChannelCount, nullptr)), weight = colour;
  colour[0][Chan_Red] = colourRow.data();
  weight[0][Chan_Red] = weightRow.data();
  float values[kChannelCount] = {};
  values[Chan_Red] = 2.0f;
  Spread total;
  for (int y = 0; y < kSpan; ++y) {
    std::fill(colourRow.begin(), colourRow.end(), 0.0f);
    std::fill(weightRow.begin(), weightRow.end(), 0.0f);
    kernelConvolution(setup, 60, 60, 0, y, kSpan, 60, 60, blur, 0, 1.0f, values, colour, weight,
                      ChannelSet{Chan_Red}, 1.0f, 1.0f, clip);
    for (int x = 0; x < kSpan; ++x) {
      total.colour += colourRow[x];
      total.weight += weightRow[x];
    }
  }
  return total;
}

// Each clipped kernel keeps its kernel's weight; darkened, its colour loses
// the clipped part of it, in proportion.
TEST(FieldBokeh, ClippedKernelsKeepTheirWeight) {
  for (const char* kernelType : {"Circular", "Aperture Blades"}) {
    testops::TestImage image{Format(120, 120), ChannelSet{Chan_Red, Chan_Alpha, Chan_Z},
                             testops::constant({{Chan_Z, 1000.0f}, {Chan_Alpha, 1.0f}})};
    auto node = testops::makeSorvel();
    node->connect(0, &image);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"multiplier", "40"}, {"kernelType", kernelType}, {"kCatEye", "0.6"}, {"sorvelChannels", "R"}})
      testops::setKnob(*node, name, value);
    testops::prepare(*node, Box(0, 0, 120, 120), ChannelSet{Chan_Red});
    ztDefocusSetup setup = node->defocusSetup();
    for (float blur : {7.4f, 24.0f, 40.0f}) {
      const ztFieldClip clip{0.3f * blur, -0.2f * blur, blur * blur / 4};
      const Spread whole = spreadPixel(setup, blur, {});
      const Spread clipped = spreadPixel(setup, blur, clip);
      EXPECT_NEAR(clipped.weight / whole.weight, 1.0, 1e-5) << kernelType << ", blur " << blur;
      EXPECT_NEAR(clipped.colour / clipped.weight, 2.0, 1e-5) << kernelType << ", blur " << blur;
      setup.field.darken = true;
      const Spread darkened = spreadPixel(setup, blur, clip);
      setup.field.darken = false;
      EXPECT_NEAR(darkened.weight / whole.weight, 1.0, 1e-5) << kernelType << ", blur " << blur;
      // Two discs of one radius 0.72 radii apart overlap by about 55 %.
      EXPECT_NEAR(darkened.colour / whole.colour, 0.55, 0.06) << kernelType << ", blur " << blur;
    }
  }
}

}  // namespace
