// Deep input from the command line: every output type, with and without a
// flat input, and the real deep files.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DemoScene.h"

namespace {

constexpr int kWidth = 48, kHeight = 27;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Opaque surfaces, fog in front of a surface, and empty pixels.
void writeDeepScene(const std::string& path) {
  // Each inner vector is one sample, with its values in the order of the channel names; an empty
  // outer vector is a pixel without samples.
  iotest::writeDeepExr(path, {"R", "G", "B", "A", "Z", "ZBack"}, kWidth, kHeight,
                       [](int x, int y) -> std::vector<std::vector<float>> {
                         // z runs from 150 - 3 * 26 = 72 to 150 + 10 * 47 = 620, so it stays
                         // positive and lies on both sides of the focal plane of 300.
                         const float z = 150.0f + 10.0f * x - 3.0f * y;
                         if (x % 3 == 0) return {{0.8f, 0.4f, 0.1f, 1.0f, z, z}};
                         // The surface is listed before the fog although the fog often starts
                         // nearer: at x = 10, y = 0 the surface lies at 250 and the fog spans 120
                         // to 200.
                         if (x % 3 == 1) return {{0.5f, 0.5f, 0.5f, 1.0f, z, z}, {0.1f, 0.1f, 0.1f, 0.2f, 120, 200}};
                         return {};
                       },
                       false);
}

std::vector<std::string> channelNames(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  return in ? in->spec().channelnames : std::vector<std::string>{};
}

bool allFinite(const std::vector<float>& values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  // An empty vector counts as a failure, so an output without pixels does not pass as finite.
  return !values.empty();
}

// GoogleTest builds a new fixture for each test, so every test here gets its own folder with a
// fresh deep file and a flat scene of the same size. If the ASSERT in SetUp fails, the test body
// is not run.
class CliDeep : public ::testing::Test {
 protected:
  void SetUp() override {
    writeDeepScene(deep);
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(scene, sorvel::makeDemoScene(kWidth, kHeight), "zip", problem)) << problem;
  }

  // The caller's arguments follow the common settings, so a test can give focalPlane again, as the
  // depth channel test does with 200 instead of 300. The small max_kernelsize keeps the many runs
  // short.
  iotest::CommandResult render(const std::string& arguments, const std::string& out) {
    return iotest::runSorvel("render --deep " + deep + " --set focalPlane=300 --set focusRegionSize=50 " +
                             "--set multiplier=6 --set max_kernelsize=9 --quiet " + arguments + " -o " + out);
  }

  // Declared first because members are initialised in declaration order and both paths below are
  // made from it.
  iotest::TempFolder folder;
  const std::string deep = folder.file("deep.exr"), scene = folder.file("scene.exr");
};

TEST_F(CliDeep, EveryOutputTypeWithAndWithoutAFlatInput) {
  for (const char* type :
       {"Defocused Image", "Lens Bloom", "Focal Distance Visualization", "Filter Shape", "Focus Matte"})
    for (bool flat : {false, true})
      for (const char* separate : {"0", "1"}) {
        const std::string what = std::string(type) + (flat ? ", with --input" : "") + ", separate " + separate;
        const std::string out = folder.file("out.exr");
        // Removed before each of the 20 runs, 5 types by 2 inputs by 2 settings; otherwise the
        // file of the previous run could satisfy the checks.
        std::filesystem::remove(out);
        const auto run = render(std::string("--set 'outputType=") + type + "' --set integrateFrontAndBackSeperately=" +
                                    separate + (flat ? " --input " + scene : ""),
                                out);
        ASSERT_EQ(run.status, 0) << what << "\n" << run.err;
        // With a flat input the output keeps the flat file's channels; with the deep file alone it
        // holds RGBA, without the deep depth channels.
        const std::vector<std::string> expected =
            flat ? channelNames(scene) : std::vector<std::string>{"R", "G", "B", "A"};
        EXPECT_EQ(channelNames(out), expected) << what;
        EXPECT_TRUE(allFinite(iotest::pixels(out))) << what;
      }
}

// Input 0 is black in the deep image's format: the output is the deep
// colour, defocused.
TEST_F(CliDeep, ADeepFileAloneGivesItsDefocusedColour) {
  const std::string uniform = folder.file("uniform.exr"), out = folder.file("out.exr");
  // One colour at one depth: a blur whose weights sum to 1 gives it back unchanged, borders
  // included. The input values can therefore be expected again, although depth 900 is far from the
  // default focal plane of 100.
  iotest::writeDeepExr(uniform, {"R", "G", "B", "A", "Z"}, 20, 10,
                       [](int, int) { return std::vector<std::vector<float>>{{0.5f, 0.25f, 1.0f, 1.0f, 900}}; },
                       false);
  const auto run = iotest::runSorvel("render --deep " + uniform + " --set multiplier=5 --quiet -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> values = iotest::pixels(out);
  ASSERT_EQ(values.size(), 20u * 10u * 4u);
  for (std::size_t i = 0; i < values.size(); i += 4) {
    EXPECT_NEAR(values[i], 0.5f, 1e-5f) << i / 4;
    EXPECT_NEAR(values[i + 1], 0.25f, 1e-5f) << i / 4;
    EXPECT_NEAR(values[i + 2], 1.0f, 1e-5f) << i / 4;
    EXPECT_NEAR(values[i + 3], 1.0f, 1e-5f) << i / 4;
  }
}

// A stereo deep file holds a part per view: each view renders its own
// samples, without a word about the other view's part.
TEST_F(CliDeep, EachViewOfAStereoDeepFileRendersItsOwnPart) {
  const std::string stereo = folder.file("stereo.exr"), out = folder.file("out.exr");
  // Red and blue are opposites, (1, 0.25, 0) on the left and (0, 0.25, 1) on the right, so a
  // mixture of the views would show in either channel.
  const auto uniform = [](float red) {
    return [red](int, int) { return std::vector<std::vector<float>>{{red, 0.25f, 1.0f - red, 1.0f, 900}}; };
  };
  iotest::writeDeepViewsExr(stereo, {"R", "G", "B", "A", "Z"}, 12, 6,
                            {{"left", uniform(1.0f)}, {"right", uniform(0.0f)}});
  // An empty view means no --view option, which has to pick left, the first part. --quiet is left
  // out so that a warning about the other part would reach run.err.
  for (const auto& [view, red] : {std::pair{"", 1.0f}, std::pair{"left", 1.0f}, std::pair{"right", 0.0f}}) {
    const auto run = iotest::runSorvel("render --deep " + stereo + (*view ? std::string(" --view ") + view : "") +
                                       " --set multiplier=3 -o " + out);
    ASSERT_EQ(run.status, 0) << view << "\n" << run.err;
    EXPECT_EQ(run.err, "") << view;
    const std::vector<float> values = iotest::pixels(out);
    ASSERT_EQ(values.size(), 12u * 6u * 4u) << view;
    EXPECT_NEAR(values[0], red, 1e-5f) << view;
    EXPECT_NEAR(values[2], 1.0f - red, 1e-5f) << view;
  }
  const auto centre = iotest::runSorvel("render --deep " + stereo + " --view centre -o " + out);
  EXPECT_NE(centre.status, 0);
  EXPECT_TRUE(contains(centre.err, "has no view 'centre' (its views: left, right)")) << centre.err;
}

// depthChannel naming the deep back takes each sample's back for its depth,
// with the deep image alone and over a flat input that has no such channel;
// without a deep input the flat image's lack of it is still an error.
TEST_F(CliDeep, DepthFromTheSamplesBacksWithAndWithoutAFlatInput) {
  for (const std::string& flat : {std::string(), "--input " + scene}) {
    SCOPED_TRACE(flat.empty() ? "deep alone" : "over a flat input");
    const std::string front = folder.file("front.exr"), back = folder.file("back.exr");
    // The fog, from 120 to 200, is in focus at its back only.
    const std::string options = flat + " --channels R,G,B,A --set focalPlane=200 --set focusRegionSize=20";
    ASSERT_EQ(render(options, front).status, 0);
    const auto run = render(options + " --set depthChannel=deep.back", back);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(iotest::pixels(back), iotest::pixels(front)) << "the fog's backs blur otherwise than its fronts";
  }
  // Without a deep input nothing offers deep.back, so naming it is an argument error with status
  // 2.
  const auto flatAlone = iotest::runSorvel("render --input " + scene + " --set depthChannel=deep.back -o " +
                                           folder.file("out.exr"));
  EXPECT_EQ(flatAlone.status, 2);
  EXPECT_TRUE(contains(flatAlone.err, "has no channel deep.back")) << flatAlone.err;
}

// Deep samples with a NaN or an infinity in a processed channel are counted
// by pixel, once, as the flat input's are.
TEST_F(CliDeep, NonFiniteDeepColourIsCountedAsTheFlatInputs) {
  const std::string spoiled = folder.file("spoiled.exr"), out = folder.file("out.exr");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  iotest::writeDeepExr(spoiled, {"R", "G", "B", "A", "Z", "mask"}, 20, 10,
                       [&](int x, int y) -> std::vector<std::vector<float>> {
                         // Pixels (3, 2) and (7, 5) each have one bad value in the second sample,
                         // which makes the expected count 2. The NaN at (9, 1) sits in mask and
                         // must not raise it to 3.
                         const float red = x == 3 && y == 2 ? nan : 0.5f, green = x == 7 && y == 5 ? inf : 0.25f;
                         const float mask = x == 9 && y == 1 ? nan : 0.0f;  // not a processed channel
                         return {{0.1f, 0.1f, 0.1f, 0.2f, 500, mask}, {red, green, 1.0f, 1.0f, 900, 0.0f}};
                       },
                       false);
  const auto run = iotest::runSorvel("render --deep " + spoiled + " --set multiplier=5 -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "2 pixels of " + spoiled + " have non-finite colour values (NaN or infinity)"))
      << run.err;
  // Searching again from just past the first match finds a repeated warning.
  EXPECT_EQ(run.err.find("non-finite", run.err.find("non-finite") + 1), std::string::npos) << run.err;
}

// The flat image's depth is not defocused: it comes through as it was.
TEST_F(CliDeep, WithAFlatInputItsOtherChannelsPassThrough) {
  const std::string out = folder.file("out.exr");
  const auto run = render("--input " + scene, out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> names = channelNames(scene);
  const std::vector<float> input = iotest::pixels(scene), output = iotest::pixels(out);
  ASSERT_EQ(input.size(), output.size());
  const std::size_t n = names.size();
  std::size_t colourDiffers = 0;
  // Pixels are interleaved, so channel c is visited from index c in steps of n. Z has to be equal
  // at each pixel, while differences in the other channels are counted.
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t i = c; i < input.size(); i += n) {
      if (names[c] == "Z")
        ASSERT_EQ(output[i], input[i]) << "pixel " << i / n;
      else if (output[i] != input[i])
        ++colourDiffers;
    }
  // input.size() / n is the pixel count, 48 * 27 = 1296. One channel can add at most that many
  // differences, so a larger number means that at least two channels changed.
  EXPECT_GT(colourDiffers, input.size() / n) << "colour and alpha come from the deep image";
}

// Every deep file of the real test images renders, kept quick by a small
// kernel.
TEST(CliDeepReal, EveryRealDeepFileRenders) {
  const std::string folder = iotest::realData("");
  if (folder.empty()) GTEST_SKIP() << "real test images absent";
  iotest::TempFolder scratch;
  int rendered = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    // Files with Incomplete in their path are left out here; flat files are passed over below,
    // once their header has been read.
    if (entry.path().extension() != ".exr" || path.find("Incomplete") != std::string::npos) continue;
    auto in = OIIO::ImageInput::open(path);
    if (!in || !in->spec().deep) continue;
    const std::string out = scratch.file("out.exr");
    const auto run = iotest::runSorvel("render --deep " + path +
                                       " --set multiplier=4 --set max_kernelsize=5 --quiet -o " + out);
    EXPECT_EQ(run.status, 0) << path << "\n" << run.err;
    EXPECT_TRUE(allFinite(iotest::pixels(out))) << path;
    ++rendered;
  }
  // Keeps the test from passing when the folder exists but holds no deep file.
  EXPECT_GT(rendered, 0);
}

}  // namespace
