/*
 * Draws hero kernels with makeHeroKernel and checks the planes it leaves in node.heroKernel, for
 * the disc, the blades and a kernel read from an image on input 1. Each test changes
 * node.settings, draws, and compares pixels with hand-worked values or with another draw. Settings
 * carry over from one draw to the next within a test, so the order of assignments decides what
 * each draw shows. Planes that must outlive a later draw are copied first. Pixel (i, j) of an n x
 * n plane is stored at j * n + i.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestOps.h"

using namespace DD::Image;
using testops::TestImage;

namespace {

// Squared distance of pixel (i, j) of an n x n kernel from its centre, in
// radii.
float radiusSquared(int i, int j, int n) {
  // Half the side is the radius, and + 0.5 measures from pixel centres. For n = 4, pixel (1, 1)
  // has x = y = -0.5, so 0.5 / 4 = 1/8; the corner has -1.5, so 4.5 / 4 = 9/8.
  const float h = 0.5f * n;
  const float x = i + 0.5f - h, y = j + 0.5f - h;
  return (x * x + y * y) / (h * h);
}

// The framework builds a new fixture for each test, so every test starts from a node with default
// settings.
class KernelHero : public testing::Test {
 protected:
  // The drawn red plane of an n x n hero kernel.
  std::vector<float> draw(int n) {
    node.settings.max_kernelsize = n;
    node.makeHeroKernel(false);
    // Returned by value: the copy stays valid when the next draw changes the node's planes.
    return node.heroKernel.channels[Chan_Red];
  }

  ztSorvel node{nullptr};
};

}  // namespace

TEST_F(KernelHero, DiscOfFourPixels) {
  // At softness 1 the ramp spans the whole radius, so pixel (1, 1) holds 1 - 1/8 = 7/8.
  node.settings.kSoftness = 1.0f;
  const std::vector<float> disc = draw(4);
  const ztChannelFloatBuffer& hero = node.heroKernel;
  EXPECT_EQ(hero.width, 4);
  EXPECT_EQ(hero.height, 4);
  EXPECT_EQ(hero.half, 2);
  EXPECT_EQ(hero.count, 16u);
  // ASSERT, because the lines below index channels by channel number.
  ASSERT_EQ(hero.channels.size(), static_cast<size_t>(kChannelCount));
  EXPECT_FLOAT_EQ(disc[1 * 4 + 1], 7.0f / 8.0f) << "offsets (-0.5, -0.5): r^2 = 1/8";
  EXPECT_EQ(disc[0], 0.0f) << "the corner lies outside: r^2 = 9/8";
  for (Channel z : Mask_RGBA) EXPECT_EQ(hero.channels[z], disc) << "every processed channel has the same shape";
  EXPECT_TRUE(hero.channels[Chan_Z].empty()) << "unprocessed channels have no plane";
}

TEST_F(KernelHero, SmallSoftnessSaturatesTheInterior) {
  const int n = 64;
  const std::vector<float> disc = draw(n);  // default softness 0.1
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float r2 = radiusSquared(i, j, n), v = disc[j * n + i];
      // The ramp starts at 1 - 0.1 = 0.9. Pixels between 0.899 and 0.901 are left unchecked, as
      // rounding may put them on either side.
      if (r2 < 0.899f) {
        EXPECT_EQ(v, 1.0f) << i << "," << j;
      } else if (r2 > 0.901f && r2 < 1.0f) {
        EXPECT_TRUE(v > 0.0f && v < 1.0f) << "edge ramp at " << i << "," << j << ": " << v;
      } else if (r2 >= 1.0f) {
        EXPECT_EQ(v, 0.0f) << i << "," << j;
      }
    }
}

TEST_F(KernelHero, SphericalAberration) {
  const int n = 32;
  node.settings.kSoftness = 1.0f;
  // The reference has to be drawn before the loop sets kSphAbb.
  const std::vector<float> plain = draw(n);
  struct Case {
    float amount;
    // A plain function pointer is enough because the lambdas below capture nothing.
    float (*expected)(float disc, float r2);
  };
  // Positive amounts scale the disc by 1 - amount; -1 subtracts r^2 and stops at 0. Where r^2 =
  // 0.25 the disc holds 0.75 and the result is 0.5; where r^2 = 0.75 it would be 0.25 - 0.75, so
  // 0.
  const Case cases[] = {
      {1.0f, [](float, float) { return 0.0f; }},
      {0.5f, [](float disc, float) { return 0.5f * disc; }},
      {-1.0f, [](float disc, float r2) { return disc > 0.0f ? std::fmax(0.0f, disc - r2) : 0.0f; }},
  };
  for (const Case& c : cases) {
    node.settings.kSphAbb = c.amount;
    const std::vector<float> aberrated = draw(n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(aberrated[j * n + i], c.expected(plain[j * n + i], radiusSquared(i, j, n)), 1e-6f)
            << "amount " << c.amount << " at " << i << "," << j;
  }
}

TEST_F(KernelHero, BladesOfFullCurvatureAreTheDisc) {
  node.settings.kAspectRatio = 1.4f;
  node.settings.kSoftness = 0.3f;
  node.settings.kCurvature = 1.0f;
  node.settings.kRotation = 0.2f;
  node.settings.kernelType = kKernelCircular;
  const std::vector<float> disc = draw(48);
  // Only the kernel type changes between the two draws, and the comparison is exact: full
  // curvature must leave no trace of the sides, even with a rotation and an aspect ratio set.
  node.settings.kernelType = kKernelBlades;
  EXPECT_EQ(draw(48), disc);
}

TEST_F(KernelHero, BladesCutIntoTheDisc) {
  const int n = 64;
  node.settings.kSoftness = 1.0f;
  const std::vector<float> disc = draw(n);
  node.settings.kernelType = kKernelBlades;
  node.settings.kCurvature = 0.0f;
  const std::vector<float> blades = draw(n);
  int cut = 0;
  for (int k = 0; k < n * n; ++k) {
    EXPECT_LE(blades[k], disc[k]);
    cut += blades[k] < disc[k];
  }
  // A disc covers about pi / 4 of the 4096 pixels, some 3200; straight sides must lower more than
  // 1024 of them.
  EXPECT_GT(cut, n * n / 4);
}

TEST_F(KernelHero, FullTurnOfRotationChangesNothing) {
  const int n = 64;
  node.settings.kernelType = kKernelBlades;
  node.settings.kCurvature = 0.0f;
  // A pentagon maps onto itself only by fifths of a turn, so a rotation of 1 taken as half a turn
  // or as one radian would show.
  node.settings.kNumSides = 5;
  const std::vector<float> unturned = draw(n);
  node.settings.kRotation = 1.0f;
  const std::vector<float> turned = draw(n);
  for (int k = 0; k < n * n; ++k) EXPECT_NEAR(turned[k], unturned[k], 1e-4f) << k;
}

TEST_F(KernelHero, AspectRatioSqueezesOneAxis) {
  const int n = 64;
  struct Case {
    float aspect;
    int across, up;  // pixels of the middle row and the middle column inside the shape
  };
  for (const Case& c : {Case{2.0f, 32, 64}, Case{0.5f, 64, 32}, Case{1.0f, 64, 64}}) {
    node.settings.kAspectRatio = c.aspect;
    const std::vector<float> shape = draw(n);
    int across = 0, up = 0;
    for (int k = 0; k < n; ++k) {
      // With an even n the middle row lies half a pixel off the centre, too little to lose its end
      // pixels: 31.5 / 32 is still inside. At aspect 2 the distance across doubles, so 15.5 counts
      // as 31 and is inside, 16.5 counts as 33 and is outside, which leaves 32 pixels.
      across += shape[(n / 2) * n + k] > 0.0f;
      up += shape[k * n + n / 2] > 0.0f;
    }
    EXPECT_EQ(across, c.across) << "aspect " << c.aspect;
    EXPECT_EQ(up, c.up) << "aspect " << c.aspect;
  }
}

TEST_F(KernelHero, FilterShapeTakesTheFormatsSmallerSide) {
  TestImage image(Format(40, 24), Mask_RGBA, testops::constant({}));
  node.connect(0, &image);
  node.validate(true);
  // With true the side comes from input 0's format, min(40, 24) = 24.
  node.makeHeroKernel(true);
  EXPECT_EQ(node.heroKernel.width, 24);
}

// The kernel image is a ramp: red is its column, green its row, counted from
// its bounding box's corner. Catmull-Rom reproduces a ramp, so every hero
// pixel away from the edges reads where it sampled the image.
TEST_F(KernelHero, KernelImageIsFittedByFractionalSteps) {
  struct Case {
    int kw, kh, maxSize, hero;
  };
  // The hero's side is the smallest of kw, kh and maxSize. 151 x 97 gives 97, with steps of about
  // 1.56 across and 1 down.
  const Case cases[] = {{128, 128, 64, 64}, {100, 100, 256, 100}, {300, 100, 256, 100}, {151, 97, 256, 97},
                        {80, 120, 64, 64}};
  node.settings.kernelType = kKernelInput;
  node.settings.processChannels = {Chan_Red, Chan_Green};
  for (const Case& c : cases) {
    // A corner away from the origin, negative in y, shows whether sampling starts at the image's
    // box and not at (0, 0).
    const int kx = 10, ky = -5;
    TestImage kernel(Format(kx, ky, kx + c.kw, ky + c.kh), {Chan_Red, Chan_Green}, [&](Channel z, int x, int y) {
      return z == Chan_Red ? float(x - kx) : float(y - ky);
    });
    kernel.validate(true);
    node.connect(1, &kernel);
    node.settings.max_kernelsize = c.maxSize;
    node.makeHeroKernel(false);
    const ztChannelFloatBuffer& hero = node.heroKernel;
    ASSERT_EQ(hero.width, c.hero) << c.kw << "x" << c.kh;
    ASSERT_EQ(hero.height, c.hero);
    const float sx = float(c.kw) / c.hero, sy = float(c.kh) / c.hero;
    const int n = c.hero;
    // The filter also reads neighbours, and past the image's edge the ramp does not go on, so two
    // pixels on each side are left out.
    for (int j = 2; j < n - 2; ++j)
      for (int i = 2; i < n - 2; ++i) {
        EXPECT_NEAR(hero.plane(Chan_Red)[j * n + i], (i + 0.5f) * sx, 1e-3f) << c.kw << "x" << c.kh << " " << i;
        EXPECT_NEAR(hero.plane(Chan_Green)[j * n + i], (j + 0.5f) * sy, 1e-3f) << c.kw << "x" << c.kh << " " << j;
      }
    // The image dies with this iteration while the node lives on, so it is disconnected first.
    node.connect(1, nullptr);
  }
}

TEST_F(KernelHero, MissingKernelChannelIsSubstituted) {
  node.settings.kernelType = kKernelInput;
  node.settings.max_kernelsize = 8;
  node.settings.processChannels = {Chan_Red, Chan_Green};
  // Image and kernel are both 8 wide, so the step is 1 and column 3 reads 3.5 * 0.25 = 0.875.
  TestImage kernel(Format(8, 8), ChannelSet(Chan_Red), testops::withRamp(testops::constant({}), Chan_Red, 0.0f, 0.25f));
  kernel.validate(true);
  node.connect(1, &kernel);

  node.makeHeroKernel(false);
  const std::vector<float> red = node.heroKernel.channels[Chan_Red];
  EXPECT_EQ(red[3], 0.875f) << "column 3 samples the ramp at 3.5";
  EXPECT_EQ(node.heroKernel.channels[Chan_Green], std::vector<float>(64, 0.0f)) << "a missing channel reads 0";

  node.settings.missingKernelChannel = Chan_Red;
  node.makeHeroKernel(false);
  EXPECT_EQ(node.heroKernel.channels[Chan_Green], red);
  EXPECT_EQ(node.heroKernel.channels[Chan_Red], red) << "channels the image has are read as they are";
}

TEST_F(KernelHero, AMissingKernelChannelWithoutSubstituteWarnsOnce) {
  node.settings.kernelType = kKernelInput;
  node.settings.max_kernelsize = 8;
  node.settings.processChannels = Mask_RGBA;
  // Blue exists but is 0 everywhere, so it must not be named as missing; alpha is the one
  // processed channel the image lacks.
  TestImage kernel(Format(8, 8), Mask_RGB, testops::constant({{Chan_Red, 1.0f}}));
  kernel.validate(true);
  node.connect(1, &kernel);
  node.makeHeroKernel(false);
  // The second draw meets the same missing channel and must not add a second warning.
  node.makeHeroKernel(false);
  ASSERT_EQ(node.warnings().size(), 1u);
  const std::string warning = node.warnings()[0];
  EXPECT_NE(warning.find(getName(Chan_Alpha)), std::string::npos) << warning;
  EXPECT_EQ(warning.find(getName(Chan_Blue)), std::string::npos) << warning;
  EXPECT_NE(warning.find("missingKernelChannel"), std::string::npos) << warning;

  // A new node, since the first one already holds its warning.
  ztSorvel substituted{nullptr};
  substituted.settings = node.settings;
  substituted.settings.missingKernelChannel = Chan_Red;
  substituted.connect(1, &kernel);
  substituted.makeHeroKernel(false);
  EXPECT_TRUE(substituted.warnings().empty()) << "a substitute is set";
}

TEST_F(KernelHero, EmptyKernelImageGivesAnEmptyKernel) {
  node.settings.kernelType = kKernelInput;
  // The box runs from x = 5 to x = 5: four rows high but no pixels wide.
  TestImage kernel(Format(5, 5, 5, 9), Mask_RGBA, testops::constant({{Chan_Red, 1.0f}}));
  kernel.validate(true);
  node.connect(1, &kernel);
  node.makeHeroKernel(false);
  EXPECT_EQ(node.heroKernel.width, 0);
  EXPECT_EQ(node.heroKernel.count, 0u);
}

// A NaN or an infinity in a kernel image is no light: it reads as 0, so one
// such pixel leaves the rest of the aperture as it is (before, any of them
// left the kernel without weight and the frame unblurred).
TEST_F(KernelHero, NonFiniteKernelPixelsReadAsZero) {
  node.settings.kernelType = kKernelInput;
  node.settings.max_kernelsize = 12;
  node.settings.processChannels = Mask_RGBA;
  auto square = [](int x, int y) { return x >= 2 && x < 10 && y >= 2 && y < 10; };
  auto heroOf = [&](testops::PixelValue value) {
    TestImage kernel(Format(12, 12), Mask_RGBA, value);
    kernel.validate(true);
    node.connect(1, &kernel);
    node.makeHeroKernel(false);
    node.connect(1, nullptr);
    return node.heroKernel.channels;
  };
  // The reference has a plain 0 at (4, 5), where the loop below puts each bad value. A NaN that
  // got through would fail the comparison, because NaN equals nothing.
  const auto clean = heroOf([&](Channel, int x, int y) { return square(x, y) && !(x == 4 && y == 5) ? 1.0f : 0.0f; });
  for (float bad : {NAN, INFINITY, -INFINITY})
    EXPECT_EQ(heroOf([&](Channel, int x, int y) { return x == 4 && y == 5 ? bad : square(x, y) ? 1.0f : 0.0f; }), clean)
        << bad;
  const auto none = heroOf([](Channel, int, int) { return 0.0f; });
  EXPECT_EQ(heroOf([](Channel, int, int) { return NAN; }), none);
}
