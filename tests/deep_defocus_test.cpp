// The node's deep rows against the plain transcription, bit for bit, and the
// weights a deep pixel spreads with.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestOps.h"
#include "deep_reference.h"
#include "deep_test_scenes.h"

using namespace DD::Image;

namespace {

// A row of scenes() may stop after the knobs: the deep samples then fill the format and no mattes
// are used.
struct Scene {
  std::string name;
  deepscenes::Knobs knobs;
  Box deepBox = Box(0, 0, deepscenes::kWidth, deepscenes::kHeight);
  bool mattes = false;
};

// GoogleTest finds this by its name and argument type, and prints the scene's name instead of its
// raw bytes.
void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

std::vector<Scene> scenes() {
  // Appends without replacing, so a knob in both lists appears twice, with the one from `more`
  // last.
  auto with = [](deepscenes::Knobs knobs, const deepscenes::Knobs& more) {
    knobs.insert(knobs.end(), more.begin(), more.end());
    return knobs;
  };
  const deepscenes::Knobs blurring = deepscenes::blurringKnobs();
  const deepscenes::Knobs everything = deepscenes::everythingKnobs();
  const deepscenes::Knobs separate = {{"integrateFrontAndBackSeperately", "1"}};
  return {
      {"blurring", blurring},
      {"everything", everything, {0, 0, deepscenes::kWidth, deepscenes::kHeight}, true},
      {"lensBloom", with(everything, {{"outputType", "Lens Bloom"}, {"bloomCurvature", "0"}}),
       {0, 0, deepscenes::kWidth, deepscenes::kHeight}, true},
      {"separateBoth", with(blurring, separate)},
      {"separateFront", with(blurring, with(separate, {{"focusOutput", "Front"}}))},
      {"separateBack", with(everything, with(separate, {{"focusOutput", "Back"}})),
       {0, 0, deepscenes::kWidth, deepscenes::kHeight}, true},
      {"focusOutputIgnoredTogether", with(blurring, {{"focusOutput", "Front"}})},
      {"depthFromBack", with(blurring, {{"depthChannel", "deep.back"}})},
      {"oneSlice", with(blurring, {{"correctiveSlices", "1"}})},
      // focusNear below 0 keeps the negative depths: they go to slice 0.
      {"negativeDepths", with(blurring, {{"focusRegionSize", "260"}, {"multiplier", "14"}})},
      {"realLens", with(blurring, {{"realWorldLens", "1"}, {"focalLength", "50"}, {"fStop", "0.7"},
                                   {"correctiveSlices", "3"}})},
      {"deepBoxInsideFormat", blurring, Box(3, 2, 33, 26)},
      {"deepBoxBeyondFormat", with(blurring, {{"kChrAbb", "-4"}}), Box(-4, -3, 45, 34)},
  };
}

class DeepRowsMatchReference : public ::testing::TestWithParam<Scene> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used in
  // this initializer.
  deepscenes::MixedSceneNode scene{GetParam().knobs, GetParam().deepBox, GetParam().mattes};
  // Refers into `scene`, so it must stay declared after it.
  std::unique_ptr<ztSorvel>& node = scene.node;
};

TEST_P(DeepRowsMatchReference, AtOneThreadAndAtMany) {
  const ChannelSet channels = deepscenes::comparedChannels();
  // The node has to be prepared before its error state and kernel size are read below.
  testops::prepare(*node, node->info().box(), channels);
  ASSERT_FALSE(node->hasError()) << node->errorMessage();
  // With hardly any blur the two results could agree without the spreading being exercised.
  ASSERT_GT(node->kernelHalfSize, 2) << "the scene must blur";
  const frames::Frame plain = deepscenes::referenceFrame(*node, channels);
  // hardware_concurrency() may return 0 when the count is unknown; the floor of 4 still gives a
  // parallel run.
  const unsigned many = std::max(4u, std::thread::hardware_concurrency());
  // The largest count runs twice, so the second pass starts from whatever the first left in the
  // node.
  for (unsigned threads : {1u, 2u, 7u, many, many})
    EXPECT_EQ(frames::firstDifference(plain, frames::rendered(*node, channels, threads), channels,
                                          node->info().box()),
              "")
        << threads << " threads";
}

// A span that starts and ends inside the format, and one wholly beyond it.
TEST_P(DeepRowsMatchReference, PartOfTheSpanAndBeyondTheFormat) {
  const ChannelSet channels = deepscenes::comparedChannels();
  testops::prepare(*node, node->info().box(), channels);
  // Each span is tried on the first row, row 13, the last row of the format and one 20 rows past
  // its end, so both directions of leaving the format are covered. The ends are exclusive: {5, 23}
  // covers columns 5 to 22.
  for (const auto& [x, r] : {std::pair{5, 23}, std::pair{-60, -41}, std::pair{52, 70}})
    for (int y : {0, 13, deepscenes::kHeight - 1, deepscenes::kHeight + 20}) {
      Row expected(x, r), actual(x, r);
      referenceDeepRow(*node, y, x, r, channels, expected);
      // Calls the row engine directly on one thread, without the whole-frame helper used in the
      // other test.
      node->engine(y, x, r, channels, actual);
      // Comparing the bits is stricter than comparing floats: 0 and -0 differ, while a NaN matches
      // a NaN with the same bits.
      for (Channel z : channels)
        for (int i = x; i < r; ++i)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[z][i]), std::bit_cast<std::uint32_t>(actual[z][i]))
              << getName(z) << " at (" << i << ", " << y << ")";
    }
}

// The scene's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, DeepRowsMatchReference, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
