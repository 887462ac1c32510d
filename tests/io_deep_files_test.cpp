#include <gtest/gtest.h>

#include <algorithm>

#include "host/DeepPlane.h"
#include "io/DeepFileReader.h"
#include "io_test_files.h"

using namespace DD::Image;
using sorvel::DeepFileReader;

namespace {

constexpr int W = 20, H = 18;

// (x, y) has (x + y) % 4 samples, stored out of depth order: sample s lies at
// depth 10 + 3 * ((s + x) % n), 0.5 thick; red is twice the depth.
std::vector<std::vector<float>> storedSamples(int x, int y, bool withBack) {
  const int n = (x + y) % 4;
  std::vector<std::vector<float>> samples;
  for (int s = 0; s < n; ++s) {
    const float z = 10.0f + 3.0f * ((s + x) % n);
    std::vector<float> sample{2.0f * z, 0.5f, z};
    if (withBack) sample.push_back(z + 0.5f);
    samples.push_back(sample);
  }
  return samples;
}

DeepPlane readAll(DeepFileReader& reader, const Box& box) {
  reader.validate(true);
  DeepPlane plane;
  EXPECT_TRUE(reader.deepEngine(box, ChannelSet{Chan_Red, Chan_Alpha}, plane)) << reader.errorMessage();
  return plane;
}

// The plane's samples are the file's: counts per pixel, depths farthest first.
void expectFileSamples(const DeepPlane& plane, bool withBack) {
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const auto stored = storedSamples(x, H - 1 - y, withBack);
      const DeepPixel pixel = plane.getPixel(y, x);
      ASSERT_EQ(pixel.getSampleCount(), stored.size()) << x << "," << y;
      std::vector<float> depths;
      for (const auto& s : stored) depths.push_back(s[2]);
      std::sort(depths.rbegin(), depths.rend());
      for (std::size_t i = 0; i < depths.size(); ++i) {
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepFront), depths[i]) << "index 0 is the farthest";
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepBack), withBack ? depths[i] + 0.5f : depths[i]);
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_Red), 2.0f * depths[i]) << "channels travel with their sample";
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_Alpha), 0.5f);
      }
    }
  }
}

}  // namespace

class IoDeepFile : public ::testing::TestWithParam<bool> {};

TEST_P(IoDeepFile, ReadsCountsAndOrderedSamples) {
  const bool tiled = GetParam();
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"R", "A", "Z", "ZBack"}, W, H, [](int x, int y) { return storedSamples(x, y, true); },
                       tiled);
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  EXPECT_EQ(reader.deepInfo().box(), Box(0, 0, W, H));
  EXPECT_EQ(reader.deepInfo().format(), Format(W, H));
  EXPECT_TRUE(reader.deepInfo().channels().contains(ChannelSet{Chan_Red, Chan_Alpha, Chan_DeepFront, Chan_DeepBack}));
  EXPECT_FALSE(reader.deepInfo().channels().contains(Chan_Z)) << "a deep Z is the deep front";
  expectFileSamples(readAll(reader, Box(0, 0, W, H)), true);
}

TEST_P(IoDeepFile, WithoutZBackTheBackIsTheFront) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"R", "A", "Z"}, W, H, [](int x, int y) { return storedSamples(x, y, false); },
                       GetParam());
  DeepFileReader reader(path);
  expectFileSamples(readAll(reader, Box(0, 0, W, H)), false);
}

INSTANTIATE_TEST_SUITE_P(ScanlineAndTiled, IoDeepFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tiled" : "Scanline"; });

TEST(IoDeepFileEdges, PixelsOutsideTheDataWindowAreEmpty) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"A", "Z"}, 4, 4, [](int, int) { return std::vector<std::vector<float>>{{1.0f, 5.0f}}; },
                       false);
  DeepFileReader reader(path);
  const DeepPlane plane = readAll(reader, Box(-2, -1, 6, 5));
  for (int y = -1; y < 5; ++y)
    for (int x = -2; x < 6; ++x) {
      const bool inside = x >= 0 && x < 4 && y >= 0 && y < 4;
      EXPECT_EQ(plane.getPixel(y, x).getSampleCount(), inside ? 1u : 0u) << x << "," << y;
    }
}

TEST(IoDeepFileEdges, DeepImageWithoutDepthIsRefused) {
  iotest::TempFolder folder;
  const std::string path = folder.file("nodepth.exr");
  iotest::writeDeepExr(path, {"A"}, 2, 2, [](int, int) { return std::vector<std::vector<float>>{{1.0f}}; }, false);
  DeepFileReader reader(path);
  EXPECT_NE(reader.problem().find(path), std::string::npos) << reader.problem();
  EXPECT_NE(reader.problem().find("no depth channel Z"), std::string::npos) << reader.problem();
  reader.validate(true);
  EXPECT_TRUE(reader.hasError());
}

TEST(IoDeepFileReal, TiledFileHasEverySample) {
  const std::string path = iotest::realData("cortex/tiledDeepComplete.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  const DeepPlane plane = readAll(reader, reader.deepInfo().box());
  EXPECT_EQ(plane.totalSamples(), 1247u);
  int nonEmpty = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) nonEmpty += plane.getPixel(y, x).getSampleCount() > 0;
  EXPECT_EQ(nonEmpty, 403);
}

TEST(IoDeepFileReal, UnsortedFileComesOutOrdered) {
  const std::string path = iotest::realData("exrs-fork/deep_large/PiranhnaAlienRun720p.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  const Box box = reader.deepInfo().box();
  const DeepPlane plane = readAll(reader, box);
  EXPECT_EQ(plane.totalSamples(), 266912u);
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      for (std::size_t i = 1; i < pixel.getSampleCount(); ++i)
        ASSERT_GE(pixel.getOrderedSample(i - 1, Chan_DeepFront), pixel.getOrderedSample(i, Chan_DeepFront)) << x << "," << y;
    }
}

TEST(IoDeepFileReal, IncompleteFilesFailCleanly) {
  for (const char* name : {"cortex/deepIncomplete.exr", "cortex/tiledDeepIncomplete.exr"}) {
    const std::string path = iotest::realData(name);
    if (path.empty()) GTEST_SKIP() << "real test images absent";
    // A file too short for the blocks its header lists is refused with the
    // header; otherwise reading the samples fails.
    DeepFileReader reader(path);
    std::string message = reader.problem();
    if (message.empty()) {
      reader.validate(true);
      DeepPlane plane;
      EXPECT_FALSE(reader.deepEngine(reader.deepInfo().box(), Mask_RGBA, plane)) << name;
      EXPECT_TRUE(reader.hasError());
      message = reader.errorMessage();
    }
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("truncated or corrupt"), std::string::npos) << message;
  }
}
