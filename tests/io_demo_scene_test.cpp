#include <gtest/gtest.h>

#include <limits>

#include "render/DemoScene.h"

using namespace DD::Image;

// The demo shows what a defocus does only if the scene has what it needs:
// near and far content in real units, an opaque frame and small, very bright
// lights.
TEST(IoDemoScene, HasDepthsInCentimetresOpaquePixelsAndBrightLights) {
  const sorvel::PlanarImage scene = sorvel::makeDemoScene(320, 180);
  EXPECT_EQ(scene.format(), Format(320, 180));
  EXPECT_EQ(scene.box(), Box(0, 0, 320, 180));
  EXPECT_TRUE(scene.channels() == (Mask_RGBA + ChannelSet(Chan_Z)));
  float nearest = std::numeric_limits<float>::max();
  int sky = 0, bright = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const float z = scene.at(x, y, Chan_Z);
      nearest = std::min(nearest, z);
      sky += z == std::numeric_limits<float>::max();
      bright += scene.at(x, y, Chan_Red) > 10.0f;
      ASSERT_EQ(scene.at(x, y, Chan_Alpha), 1.0f);
    }
  EXPECT_GT(nearest, 100.0f);
  EXPECT_LT(nearest, 200.0f) << "something stands in front of the focus";
  EXPECT_GT(sky, 0) << "the sky is infinitely far";
  EXPECT_GE(bright, 24) << "a few dozen highlights";
  EXPECT_LT(bright, 320 * 180 / 100) << "highlights are small";
  EXPECT_NEAR(scene.at(160, 90, Chan_Z), sorvel::kDemoFocusDepth, 150.0f) << "the middle object sits mid-frame";
}

TEST(IoDemoScene, IsTheSameAtEveryCall) {
  const sorvel::PlanarImage a = sorvel::makeDemoScene(96, 54), b = sorvel::makeDemoScene(96, 54);
  for (std::size_t p = 0; p < a.planes().size(); ++p) EXPECT_EQ(a.planes()[p].values, b.planes()[p].values);
}
