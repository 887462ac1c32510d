/*
 * Compares the deep demo scene with the flat scene it is made from, and sends deep images through
 * an EXR file and back. The scene tests rely on sample order: index 0 is the surface and index 1,
 * where present, is the nearer fog. The round trips write with writeDeepExr, read through
 * DeepFileReader, and compare sample counts and then bits, so nothing may be rounded or reordered
 * on the way. The last test covers a write that cannot succeed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "image_library_files.h"
#include "io/DeepExrWriter.h"
#include "io/DeepFileReader.h"
#include "io_test_files.h"
#include "render/DeepDemoScene.h"
#include "render/DemoScene.h"

using namespace DD::Image;
using sorvel::DeepFileReader;
using sorvel::DeepImageOp;

namespace {

// The literal values given to addPixel further down follow this order: red, green, blue, alpha,
// front, back.
const ChannelSet kSceneChannels{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_DeepFront, Chan_DeepBack};

// Comparing bytes tells 0 from -0 and accepts two identical NaNs, which == would not.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Every pixel of `box` holds the same samples, bit for bit, in both planes.
void expectSameSamples(const DeepPlane& actual, const DeepPlane& expected, const Box& box) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. The channel sets are
  // compared first because the loop below asks both planes for the channels of `expected`.
  ASSERT_EQ(actual.channels(), expected.channels());
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const DeepPixel a = actual.getPixel(y, x), e = expected.getPixel(y, x);
      ASSERT_EQ(a.getSampleCount(), e.getSampleCount()) << x << "," << y;
      for (std::size_t i = 0; i < a.getSampleCount(); ++i)
        for (Channel z : expected.channels())
          ASSERT_TRUE(sameBits(a.getOrderedSample(i, z), e.getOrderedSample(i, z)))
              << getName(z) << " of sample " << i << " at " << x << "," << y;
    }
}

// Validates before calling deepEngine. The checks are EXPECTs because gtest's ASSERT macros cannot
// be used in a function that returns a value, so a plane comes back even after a failure.
DeepPlane readBack(const std::string& path, const Box& box) {
  DeepFileReader reader(path);
  EXPECT_EQ(reader.problem(), "");
  reader.validate(true);
  DeepPlane plane;
  EXPECT_TRUE(reader.deepEngine(box, kSceneChannels, plane)) << reader.errorMessage();
  return plane;
}

}  // namespace

TEST(DeepDemoScene, SurfacesBehindAFogSlab) {
  const sorvel::PlanarImage flat = sorvel::makeDemoScene(96, 54);
  const auto deep = sorvel::makeDeepDemoScene(flat);
  EXPECT_EQ(deep->deepInfo().format(), flat.format());
  EXPECT_EQ(deep->deepInfo().box(), flat.box());
  const DeepPlane& plane = deep->samples();
  int fogged = 0, clipped = 0, clear = 0;
  for (int y = 0; y < 54; ++y)
    for (int x = 0; x < 96; ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      const float depth = flat.at(x, y, Chan_Z);
      // The comparison is strict: a surface exactly at the fog's front has no fog before it and
      // keeps one sample.
      ASSERT_EQ(pixel.getSampleCount(), depth > sorvel::kDemoFogFront ? 2u : 1u) << x << "," << y;
      // The surface is the farthest sample, as the flat scene has it.
      for (Channel z : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha})
        EXPECT_EQ(pixel.getOrderedSample(0, z), flat.at(x, y, z));
      EXPECT_EQ(pixel.getOrderedSample(0, Chan_DeepFront), depth);
      EXPECT_EQ(pixel.getOrderedSample(0, Chan_DeepBack), depth);
      if (pixel.getSampleCount() < 2) {
        ++clear;
        continue;
      }
      ++fogged;
      const float back = pixel.getOrderedSample(1, Chan_DeepBack), alpha = pixel.getOrderedSample(1, Chan_Alpha);
      EXPECT_EQ(pixel.getOrderedSample(1, Chan_DeepFront), sorvel::kDemoFogFront);
      // A surface behind the slab leaves the fog its full depth, while one inside it cuts the fog
      // short at the surface.
      EXPECT_EQ(back, std::min(sorvel::kDemoFogBack, depth)) << "the fog ends at the surface";
      EXPECT_GT(alpha, 0.0f);
      EXPECT_LT(alpha, 0.5f);
      EXPECT_LE(pixel.getOrderedSample(1, Chan_Red), alpha) << "premultiplied";
      clipped += back < sorvel::kDemoFogBack;
    }
  // More than 2592 of the 5184 pixels must have fog.
  EXPECT_GT(fogged, 96 * 54 / 2);
  EXPECT_GT(clipped, 0) << "surfaces inside the slab";
  EXPECT_GT(clear, 0) << "surfaces in front of the slab";
}

TEST(DeepExrWriter, DemoSceneRoundTrips) {
  iotest::TempFolder folder;
  const std::string path = folder.file("scene-deep.exr");
  const auto deep = sorvel::makeDeepDemoScene(sorvel::makeDemoScene(64, 36));
  std::string problem;
  ASSERT_TRUE(sorvel::writeDeepExr(path, *deep, problem)) << problem;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"scene-deep.exr"}) << "no temporary left";
  expectSameSamples(readBack(path, Box(0, 0, 64, 36)), deep->samples(), Box(0, 0, 64, 36));
}

TEST(DeepExrWriter, KeepsTheBoxInsideTheFormat) {
  // Thick, point and coincident samples, 0 to 3 a pixel, in a box that does
  // not fill the format.
  const Box box(3, 2, 10, 7);
  // A fixed seed repeats the same samples on each run with a given standard library.
  std::mt19937 random(4);
  std::uniform_int_distribution<int> count(0, 3), depth(1, 6);
  DeepPlane samples(box, kSceneChannels);
  std::vector<float> values;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      values.clear();
      const int n = count(random);
      for (int s = 0; s < n; ++s) {
        const float front = static_cast<float>(depth(random));
        // Odd samples are 0.5 thick and even ones are points. Fronts are whole numbers from 1 to
        // 6, so two samples of a pixel can share one.
        values.insert(values.end(), {0.1f * x, 0.1f * y, 0.5f, 0.25f * (s + 1), front, front + 0.5f * (s % 2)});
      }
      // The call takes no position, so pixels go in row by row, and an empty pixel must be added
      // too, with n = 0, to keep the later ones in place.
      samples.addPixel(values.data(), n);
    }
  samples.finish();
  DeepImageOp image(Format(12, 9), samples);

  iotest::TempFolder folder;
  const std::string path = folder.file("box.exr");
  std::string problem;
  ASSERT_TRUE(sorvel::writeDeepExr(path, image, problem)) << problem;
  DeepFileReader reader(path);
  EXPECT_EQ(reader.deepInfo().format(), Format(12, 9));
  EXPECT_EQ(reader.deepInfo().box(), box);
  Box around = box;
  // The box 3, 2, 10, 7 grows to 2, 1, 11, 8.
  around.move(-1, -1, 1, 1);
  const DeepPlane read = readBack(path, around);
  expectSameSamples(read, image.samples(), box);
  // expectSameSamples looked only inside the box, so an equal total shows that the added border
  // holds none.
  EXPECT_EQ(read.totalSamples(), samples.totalSamples()) << "nothing outside the box";
}

TEST(DeepExrWriter, FailureNamesTheFileAndWritesNothing) {
  iotest::TempFolder folder;
  // The folder "missing" is not created, so there is nowhere to put the file.
  const std::string path = folder.file("missing/scene-deep.exr");
  const auto deep = sorvel::makeDeepDemoScene(sorvel::makeDemoScene(8, 6));
  std::string problem;
  EXPECT_FALSE(sorvel::writeDeepExr(path, *deep, problem));
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
  EXPECT_TRUE(folder.entries().empty());
}
