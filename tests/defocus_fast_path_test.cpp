// The node's rows against the plain, step-by-step scatter, bit for bit, on
// scenes that use every part of the flat defocus, at one thread and many.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestOps.h"
#include "defocus/RowScatter.h"
#include "defocus_reference.h"
#include "frames.h"
#include "io/ExrWriter.h"
#include "io/ImageFileReader.h"
#include "render/RenderDriver.h"
#include "io_test_files.h"

using namespace DD::Image;

namespace {

const Channel kExtra = getChannel("extra.value");
const Channel kBloomMatte = getChannel("mattes.bloom");
const Channel kDefocusMatte = getChannel("mattes.defocus");
const Channel kChromaticMatte = getChannel("mattes.chromatic");

// Depth: a far wall, a tilted ground and a near disc, so blurs run from 1 to
// the largest and every slice gets pixels; colour with highlights above the
// bloom threshold.
float scenePixel(Channel z, int x, int y) {
  const float disc = (x - 20) * (x - 20) + (y - 14) * (y - 14) < 64 ? 1.0f : 0.0f;
  switch (z) {
    case Chan_Z:
      // A few infinite, zero and negative depths among them.
      if (y == 20 && x % 8 == 3) return x < 20 ? INFINITY : (x < 35 ? 0.0f : -7.0f);
      return disc > 0 ? 82.0f + 0.5f * x : (y < 12 ? 60.0f + 5.0f * y : 150.0f + x);
    case Chan_Red: return 0.2f + 0.01f * x + ((x * 7 + y * 3) % 11 == 0 ? 4.0f : 0.0f);
    case Chan_Green: return 0.5f * disc + 0.02f * y;
    case Chan_Blue: return std::fmod(0.37f * x + 0.11f * y, 1.3f);
    case Chan_Alpha: return disc > 0 ? 1.0f : 0.6f + 0.01f * y;
    default: return 0.25f * x - 0.5f * y;  // the pass-through channel
  }
}

float mattePixel(Channel z, int x, int y) {
  if (z == kBloomMatte) return 0.02f * x;
  if (z == kDefocusMatte) return 0.5f + 0.5f * ((x + y) % 3);
  return 1.5f - 0.04f * y;
}

// A lopsided kernel image: empty top rows, brighter to the right, red wider.
float kernelPixel(Channel z, int x, int y) {
  if (y > 5) return 0.0f;
  return (z == Chan_Red || x > 1) ? 0.2f + 0.1f * x : 0.0f;
}

// Kernel planes that do not sum to 1: green less than red, blue empty and
// alpha negative, so their 1 x 1 kernels weigh 0.43, 0 and -0.2.
float signedKernelPixel(Channel z, int, int) {
  return z == Chan_Red ? 0.7f : z == Chan_Green ? 0.3f : z == Chan_Blue ? 0.0f : -0.2f;
}

// The focal plane everywhere but a short column of pixels near the right
// edge, behind it by different amounts, whose reach ends exactly at the
// block below and short of the block above.
float spotDepth(int x, int y) {
  if (x != 40 || y < 11 || y > 13) return 100.0f;
  return y == 11 ? 150.0f : y == 12 ? 115.0f : 110.0f;
}

// Rows whose sweep may stop short of their ends: -0 at both ends, a single
// value in a row's last or first column, an empty row between full ones.
float zeroEndsKernelPixel(Channel z, int x, int y) {
  if (y == 0) return x == 6 ? 0.5f : -0.0f;
  if (y == 8) return x == 0 ? 0.3f + (z == Chan_Red ? 0.2f : 0.0f) : 0.0f;
  if (y == 4) return 0.0f;
  if (x == 0 || x == 6) return -0.0f;
  return z == Chan_Blue && x < 3 ? 0.0f : 0.1f * (x + y);
}

// Bands of rows at one depth, so whole rows spread the same kernels, but for
// one column whose blur differs: runs of neighbours as long as the span,
// broken in the middle.
float bandDepth(int x, int y) {
  if (x == 17) return 112.0f;
  return 101.0f + 3.0f * (y / 5);
}

using KernelPixel = float (*)(Channel, int, int);
using DepthPixel = float (*)(int, int);

struct Scene {
  std::string name;
  std::vector<std::pair<std::string, std::string>> knobs;
  bool mattes = true;
  bool kernelImage = true;
  Box imageBox = Box(0, 0, 48, 32);
  bool nonFiniteValues = false;  // a few infinite and NaN colours
  bool movedWindows = false;     // read from a file whose windows start at (100, -37)
  bool blurs = true;             // false: every pixel is in focus
  KernelPixel kernel = kernelPixel;
  DepthPixel depth = nullptr;    // instead of the scene's depth
};

std::vector<Scene> scenes() {
  const std::vector<std::pair<std::string, std::string>> everything = {
      {"focalPlane", "100"},          {"focusRegionSize", "40"},   {"multiplier", "9"},
      {"frontmultiplier", "1.3"},     {"max_kernelsize", "21"},    {"correctiveSlices", "6"},
      {"bloom", "0.8"},               {"bloomThreshold", "0.9"},   {"kChrAbb", "3"},
      {"bloomMatteChannel", "mattes.bloom"}, {"defocusMatteChannel", "mattes.defocus"},
      {"chromicAberrationMatteChannel", "mattes.chromatic"}, {"kernelType", "Input"}};
  auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
    auto knobs = everything;
    knobs.insert(knobs.end(), more.begin(), more.end());
    return knobs;
  };
  std::vector<Scene> list;
  list.push_back({"everything", everything});
  list.push_back({"negativeAberrationQuadratic", with({{"kChrAbb", "-4"}, {"focusRegionFalloff", "Quadratic"}})});
  list.push_back({"lensBloomCornerTerm", with({{"outputType", "Lens Bloom"}, {"bloomCurvature", "0"}})});
  list.push_back({"frontOnly", with({{"focusOutput", "Front"}})});
  list.push_back({"backOnly", with({{"focusOutput", "Back"}, {"correctiveSlices", "1"}})});
  list.push_back({"drawnBladesNoAberration", with({{"kernelType", "Aperture Blades"}, {"kChrAbb", "0"}}), false,
                  false});
  list.push_back({"realLens", with({{"realWorldLens", "1"}, {"focalLength", "50"}, {"fStop", "0.5"},
                                    {"correctiveSlices", "3"}})});
  list.push_back({"inverseDepth", with({{"depthStyle", "1/z"}, {"focalPlane", "0.01"}, {"focusRegionSize", "0.01"}})});
  Scene partial{"boxInsideFormatGrown", with({{"expandBBoxToMaxKernelSize", "1"}, {"max_kernelsize", "15"}})};
  partial.imageBox = Box(5, 4, 40, 26);
  list.push_back(partial);
  Scene nonFinite{"nonFiniteColours", everything};
  nonFinite.nonFiniteValues = true;
  list.push_back(nonFinite);
  // Chromatic shifts that carry footprints further than the gather distance,
  // inside the frame and across its bottom edge.
  list.push_back({"aberrationBeyondPad", with({{"kChrAbb", "-4"}, {"kChrAbbOff", "0.6,1,1.2"}, {"multiplier", "18"}})});
  list.push_back({"aberrationBeyondPadPositive", with({{"kChrAbb", "6"}, {"multiplier", "14"}})});
  Scene moved{"fileWithMovedWindows", with({{"expandBBoxToMaxKernelSize", "1"}})};
  moved.imageBox = Box(5, 4, 40, 26);
  moved.movedWindows = true;
  list.push_back(moved);
  Scene zeroEnds{"kernelRowsWithZeroEnds", with({{"kChrAbb", "0"}})};
  zeroEnds.kernel = zeroEndsKernelPixel;
  zeroEnds.nonFiniteValues = true;
  list.push_back(zeroEnds);
  Scene wide{"boxBeyondFormat", with({{"kChrAbb", "0"}})};
  wide.imageBox = Box(-6, -3, 55, 36);
  list.push_back(wide);
  // Neighbours sharing their kernels across the whole span and past it, cut
  // by the column of another blur and by non-finite values, with and without
  // chromatic shifts.
  Scene bands{"rowsOfOneBlur", with({{"defocusMatteChannel", "none"}})};
  bands.depth = bandDepth;
  list.push_back(bands);
  Scene bandsUnshifted{"rowsOfOneBlurNonFinite", with({{"defocusMatteChannel", "none"}, {"kChrAbb", "0"}})};
  bandsUnshifted.depth = bandDepth;
  bandsUnshifted.nonFiniteValues = true;
  list.push_back(bandsUnshifted);

  // Every pixel in focus spreads onto itself alone: the rows take the 1 x 1
  // kernel's contribution and its compositing pixel by pixel.
  const auto inFocus =
      with({{"multiplier", "1"}, {"frontmultiplier", "1"}, {"kChrAbb", "0"}, {"defocusMatteChannel", "none"}});
  auto focused = [&](std::string name, std::vector<std::pair<std::string, std::string>> more = {}) {
    Scene scene{std::move(name), inFocus};
    scene.knobs.insert(scene.knobs.end(), more.begin(), more.end());
    scene.blurs = false;
    scene.nonFiniteValues = true;
    return scene;
  };
  list.push_back(focused("inFocus"));
  Scene signedKernel = focused("inFocusSignedKernel");
  signedKernel.kernel = signedKernelPixel;
  list.push_back(signedKernel);
  list.push_back(focused("inFocusLensBloom", {{"outputType", "Lens Bloom"}}));
  list.push_back(focused("inFocusFrontOnly", {{"focusOutput", "Front"}}));
  list.push_back(focused("inFocusDrawnDisc", {{"kernelType", "Circular"}}));
  Scene focusedBeyond = focused("inFocusBoxBeyondFormat");
  focusedBeyond.imageBox = Box(-6, -3, 55, 36);
  list.push_back(focusedBeyond);
  Scene focusedInside = focused("inFocusBoxInsideFormatGrown", {{"expandBBoxToMaxKernelSize", "1"}});
  focusedInside.imageBox = Box(5, 4, 40, 26);
  list.push_back(focusedInside);
  // Blocks far enough from a few blurred pixels take the in-focus rows; a
  // drawn disc has no empty edge rows, so the block the spot's reach just
  // touches is changed by it.
  Scene spot = focused("partlyInFocus", {{"multiplier", "8"}, {"kernelType", "Circular"}});
  spot.blurs = true;
  spot.depth = spotDepth;
  list.push_back(spot);

  // Cat's eyes: kernels clipped by a disc off their centre, toward the
  // corners, with whatever else the scene spreads.
  const std::vector<std::pair<std::string, std::string>> field = {
      {"kCatEye", "0.9"}, {"kCatEyeOnset", "0.1"}, {"kCatEyeSize", "0.9"}, {"kSwirl", "0.3"},
      {"kOpticalCentre", "0.2,-0.3"}};
  auto clipped = [&](Scene scene) {
    scene.name = "field_" + scene.name;
    scene.knobs.insert(scene.knobs.end(), field.begin(), field.end());
    return scene;
  };
  // Focus breathing strong enough to move this small frame's footprints by
  // pixels, some beyond the gather distance.
  auto breathing = [&](Scene scene) {
    scene.name = "breathing_" + scene.name;
    scene.knobs.insert(scene.knobs.end(), {{"kBreathing", "150"}, {"kOpticalCentre", "-0.1,0.2"}});
    return scene;
  };
  for (const Scene& scene : std::vector<Scene>(list))
    if (scene.blurs) {
      list.push_back(clipped(scene));
      list.push_back(breathing(scene));
    }
  Scene darkTangential = clipped(
      {"darkenedTangentialBlades", with({{"kernelType", "Aperture Blades"}, {"kChrAbb", "0"}}), false, false});
  darkTangential.knobs.insert(darkTangential.knobs.end(),
                              {{"kCatEyeDarken", "1"}, {"kSwirl", "-1"}, {"kCatEye", "1"}, {"kCatEyeOnset", "0"}});
  list.push_back(darkTangential);
  // A disc much smaller than the aperture: the offset stops at its radius.
  Scene small = clipped({"smallClipDisc", with({{"kernelType", "Circular"}, {"kChrAbb", "0"}}), true, false});
  small.knobs.insert(small.knobs.end(), {{"kCatEyeSize", "0.25"}, {"kCatEye", "1"}});
  small.nonFiniteValues = true;
  list.push_back(small);
  Scene breathingCatsEyes =
      clipped({"breathingCatsEyes", with({{"kBreathing", "-150"}, {"kernelType", "Circular"}}), true, false});
  breathingCatsEyes.nonFiniteValues = true;
  list.push_back(breathingCatsEyes);
  return list;
}

// Whether the scene clips its kernels or breathes.
bool changesAcrossTheField(const Scene& scene) {
  for (const auto& [name, value] : scene.knobs)
    if (name == "kCatEye" || name == "kBreathing") return true;
  return false;
}

// gtest prints a scene by its name.
void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

const ChannelSet kOutputChannels{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, kExtra};

frames::Frame referenceFrame(ztSorvel& node) {
  return frames::rowByRow(node.info().box(), kOutputChannels, [&](int y, int x, int r, Row& row) {
    referenceDefocus(node, y, x, r, kOutputChannels, row);
  });
}

frames::Frame nodeFrame(ztSorvel& node, unsigned threads) { return frames::rendered(node, kOutputChannels, threads); }

std::string firstDifference(const frames::Frame& expected, const frames::Frame& actual, const Box& box) {
  return frames::firstDifference(expected, actual, kOutputChannels, box);
}


class FastPathMatchesPlainScatter : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override {
    const Scene& scene = GetParam();
    node->connect(0, &image);
    if (scene.kernelImage) node->connect(1, &kernel);
    if (scene.mattes) node->connect(4, &mattes);
    for (const auto& [name, value] : scene.knobs) testops::setKnob(*node, name, value);
  }

  // The same picture through a file whose display and data windows both
  // start 100 columns right and 37 scanlines up: it must render the same.
  void readThroughMovedFile() {
    const ChannelSet channels = image.channels();
    std::vector<sorvel::NamedChannel> named;
    for (Channel z : channels) named.push_back({z, getName(z)});
    testops::prepare(image, image.info().box(), channels);
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(folder.file("moved.exr"), sorvel::renderRows(image, named, 2), "zip", problem,
                                 sorvel::DisplayOrigin{100, -37}))
        << problem;
    movedFile = std::make_unique<sorvel::ImageFileReader>(folder.file("moved.exr"));
    node->connect(0, movedFile.get());
    testops::prepare(*node, node->info().box(), kOutputChannels);
    ASSERT_FALSE(node->hasError()) << node->errorMessage();
  }

  iotest::TempFolder folder;
  std::unique_ptr<sorvel::ImageFileReader> movedFile;
  testops::TestImage image{Format(48, 32), GetParam().imageBox,
                           ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z, kExtra},
                           [scene = GetParam()](Channel z, int x, int y) {
                             if (scene.nonFiniteValues && z == Chan_Blue && (x * 13 + y * 7) % 97 == 5) return INFINITY;
                             if (scene.nonFiniteValues && z == Chan_Green && (x * 5 + y * 11) % 89 == 3) return NAN;
                             if (scene.nonFiniteValues && z == Chan_Red && (x + y) % 17 == 0) return -0.0f;
                             if (scene.depth && z == Chan_Z) return scene.depth(x, y);
                             return scenePixel(z, x, y);
                           }};
  testops::TestImage kernel{Format(7, 9), Mask_RGBA, GetParam().kernel};
  testops::TestImage mattes{Format(48, 32), ChannelSet{kBloomMatte, kDefocusMatte, kChromaticMatte}, mattePixel};
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
};

TEST_P(FastPathMatchesPlainScatter, AtOneThreadAndAtMany) {
  testops::prepare(*node, node->info().box(), kOutputChannels);
  ASSERT_FALSE(node->hasError()) << node->errorMessage();
  if (GetParam().blurs)
    ASSERT_GT(node->kernelHalfSize, 2) << "the scene must blur";
  else
    ASSERT_LE(node->kernelSize, 1) << "every pixel must be in focus";
  const Box box = node->info().box();
  const frames::Frame plain = referenceFrame(*node);
  if (GetParam().movedWindows) readThroughMovedFile();
  const unsigned many = std::max(4u, std::thread::hardware_concurrency());
  // An opening lays its blocks out for the threads it expects: 8 lines each
  // for one; for two, shorter ones at the end; for many, only short ones here.
  for (unsigned opening : {1u, 2u, many}) {
    const testops::ProcessorCount processors(opening);
    node->invalidate();
    testops::prepare(*node, box, kOutputChannels);
    for (unsigned threads : {1u, many})
      EXPECT_EQ(firstDifference(plain, nodeFrame(*node, threads), box), "")
          << threads << " threads, blocks laid out for " << opening;
  }
}

// With the cat's eye and breathing off, the field's other knobs change
// nothing; on, the scenes that clip or breathe must change.
TEST_P(FastPathMatchesPlainScatter, FieldKnobsChangeNothingWhileOff) {
  testops::prepare(*node, node->info().box(), kOutputChannels);
  const Box box = node->info().box();
  const frames::Frame asSet = nodeFrame(*node, 3);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"kCatEye", "0"}, {"kCatEyeOnset", "0.3"}, {"kCatEyeSize", "0.7"}, {"kSwirl", "0.5"},
           {"kCatEyeDarken", "1"}, {"kOpticalCentre", "-0.4,0.1"}, {"kBreathing", "0"}})
    testops::setKnob(*node, name, value);
  testops::prepare(*node, box, kOutputChannels);
  const frames::Frame off = nodeFrame(*node, 3);
  if (changesAcrossTheField(GetParam()))
    EXPECT_NE(firstDifference(off, asSet, box), "") << "the scene must clip or breathe";
  else
    EXPECT_EQ(firstDifference(off, asSet, box), "");
  EXPECT_EQ(firstDifference(referenceFrame(*node), off, box), "");
}

// A clipping disc holding every kernel whole keeps every sample and raises
// no weight: the frame is the unclipped one, bit for bit, also where lens
// edges split pixels and scale their weights. Every blur is 9 or more (the
// focus controls' full blur, the matte off), so a disc twice the aperture
// holds the wider pass's corners.
TEST_P(FastPathMatchesPlainScatter, AClipDiscHoldingEveryKernelChangesNothing) {
  if (!GetParam().blurs) GTEST_SKIP() << "nothing to clip";
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"focusRegionSize", "0.01"}, {"defocusMatteChannel", "none"}, {"realWorldLens", "0"}, {"depthStyle", "Real"}})
    testops::setKnob(*node, name, value);
  for (const char* lensEdges : {"0", "1"}) {
    testops::setKnob(*node, "lensEdges", lensEdges);
    testops::setKnob(*node, "kCatEye", "0");
    testops::prepare(*node, node->info().box(), kOutputChannels);
    const Box box = node->info().box();
    const frames::Frame unclipped = nodeFrame(*node, 3);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"kCatEye", "0.3"}, {"kCatEyeSize", "2"}, {"kCatEyeOnset", "0"}})
      testops::setKnob(*node, name, value);
    testops::prepare(*node, box, kOutputChannels);
    EXPECT_EQ(firstDifference(unclipped, nodeFrame(*node, 3), box), "") << "lens edges " << lensEdges;
  }
}

// Every copy of the scatter the machine runs, each with vectors of its own
// width, adds the same bits.
TEST_P(FastPathMatchesPlainScatter, WithEveryInstructionSet) {
  testops::prepare(*node, node->info().box(), kOutputChannels);
  const Box box = node->info().box();
  const frames::Frame plain = referenceFrame(*node);
  const std::vector<ztScatterIsa> isas = runnableScatterIsas();
  for (ztScatterIsa isa : isas) {
    node->useScatterIsa(isa);
    node->invalidate();
    testops::prepare(*node, box, kOutputChannels);
    EXPECT_EQ(firstDifference(plain, nodeFrame(*node, 3), box), "") << static_cast<int>(isa);
  }
}

// The revealed background and the lens edges leave nothing behind once off
// again; on, each renders the same frame whatever the thread count.
TEST_P(FastPathMatchesPlainScatter, RevealBackgroundOffIsThePlainFrame) {
  const unsigned many = std::max(4u, std::thread::hardware_concurrency());
  for (const char* knob : {"revealBackground", "lensEdges"}) {
    testops::setKnob(*node, knob, "1");
    testops::prepare(*node, node->info().box(), kOutputChannels);
    const Box box = node->info().box();
    EXPECT_EQ(firstDifference(nodeFrame(*node, 1), nodeFrame(*node, many), box), "") << knob;
    testops::setKnob(*node, knob, "0");
    testops::prepare(*node, node->info().box(), kOutputChannels);
    EXPECT_EQ(firstDifference(referenceFrame(*node), nodeFrame(*node, many), box), "") << knob;
  }
}

// Rows outside the requested area derive their own table rows and plan.
TEST_P(FastPathMatchesPlainScatter, OutsideTheRequestedArea) {
  const Box box = image.info().box();
  testops::prepare(*node, Box(box.x(), box.y(), box.r(), box.y() + 3), kOutputChannels);
  const frames::Frame plain = referenceFrame(*node);
  EXPECT_EQ(firstDifference(plain, nodeFrame(*node, 3), node->info().box()), "");
}

// Rows asked for over part of the span or with fewer channels than the
// opening's blocks hold are computed on their own, among rows that are not.
TEST_P(FastPathMatchesPlainScatter, PartOfTheSpanOrFewerChannels) {
  testops::prepare(*node, node->info().box(), kOutputChannels);
  const Box box = node->info().box();
  struct Request {
    int x, r;
    ChannelSet channels;
  };
  for (const Request& request : {Request{box.x() + 3, box.r() - 2, kOutputChannels},
                                 Request{box.x(), box.r(), ChannelSet{Chan_Red, Chan_Alpha}}}) {
    for (int y = box.y(); y < box.t(); y += 5) {
      Row expected(request.x, request.r), actual(request.x, request.r), whole(box.x(), box.r());
      referenceDefocus(*node, y, request.x, request.r, request.channels, expected);
      actual.get(*node, y, request.x, request.r, request.channels);
      whole.get(*node, y, box.x(), box.r(), kOutputChannels);  // a block's row in between
      for (Channel z : request.channels)
        for (int x = request.x; x < request.r; ++x)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[z][x]), std::bit_cast<std::uint32_t>(actual[z][x]))
              << getName(z) << " at (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, FastPathMatchesPlainScatter, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
