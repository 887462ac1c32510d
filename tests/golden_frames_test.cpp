// The node's frames against golden frames kept in tests/golden/: tiny float
// EXRs made once from the plain reference and looked at as pictures. The
// bit-exact sweeps compare the node with a reference that shares the
// convolution, the blur rule and the compositing with it, so a fault there is
// on both sides; these frames pin the whole path apart from either. They are
// compared within a tolerance, as a compiler or a processor may round the last
// bits differently.
//
// SORVEL_WRITE_GOLDEN_FRAMES=1 writes them again from the reference (after
// checking it still agrees with the node bit for bit); look at them before
// keeping them.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestOps.h"
#include "deep_test_scenes.h"
#include "defocus_reference.h"
#include "frames.h"

using namespace DD::Image;

namespace {

const ChannelSet kRgba{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};
const char* const kFileChannels[] = {"R", "G", "B", "A"};

// A far checkered wall with small bright lights, a sphere-like disc at the
// focal plane and a bar in front of it: both sides of focus, hard edges and
// highlights.
float streetPixel(Channel z, int x, int y) {
  const bool bar = x >= 6 && x < 14 && y >= 4 && y < 36;
  const bool disc = (x - 40) * (x - 40) + (y - 20) * (y - 20) < 100;
  const bool light = !bar && !disc && x % 11 == 5 && y % 9 == 4;
  const bool checker = ((x / 6) + (y / 6)) % 2 == 0;
  if (z == Chan_Z) return bar ? 45.0f : disc ? 100.0f : 300.0f;
  if (z == Chan_Alpha) return 1.0f;
  if (light) return z == Chan_Red ? 6.0f : z == Chan_Green ? 5.0f : 3.0f;
  if (bar) return z == Chan_Blue ? 0.8f : 0.1f;
  if (disc) return z == Chan_Red ? 0.9f : 0.3f + 0.01f * y;
  return checker ? 0.35f : 0.15f;
}

// A kernel image brighter on its right, its red plane wider.
float lopsidedKernelPixel(Channel z, int x, int y) {
  if (y > 5) return 0.0f;
  return (z == Chan_Red || x > 1) ? 0.2f + 0.1f * x : 0.0f;
}

float defocusMattePixel(Channel, int x, int) { return x < 32 ? 1.0f : 0.5f; }

using Knobs = std::vector<std::pair<std::string, std::string>>;

struct GoldenScene {
  std::string name;
  Knobs knobs;
  bool deep = false;
};

void PrintTo(const GoldenScene& scene, std::ostream* os) { *os << scene.name; }

const Knobs kStreetFocus = {{"focalPlane", "100"}, {"focusRegionSize", "10"}, {"multiplier", "9"},
                            {"frontmultiplier", "1.5"}, {"correctiveSlices", "4"}};

Knobs withStreetFocus(const Knobs& more) {
  Knobs knobs = kStreetFocus;
  knobs.insert(knobs.end(), more.begin(), more.end());
  return knobs;
}

std::vector<GoldenScene> goldenScenes() {
  return {
      {"disc", withStreetFocus({{"kernelType", "Circular"}})},
      {"blades_bloom_aberration",
       withStreetFocus({{"kernelType", "Aperture Blades"}, {"kNumSides", "5"}, {"bloom", "0.6"}, {"kChrAbb", "3"}})},
      {"kernel_image_defocus_matte",
       withStreetFocus({{"kernelType", "Input"}, {"defocusMatteChannel", "mattes.defocus"}})},
      {"deep_everything", deepscenes::everythingKnobs(), true},
  };
}

// A frame's pixels, channel by channel, rows bottom-up, as the EXR keeps them.
struct StoredFrame {
  Box box;
  std::vector<std::vector<float>> planes;  // R, G, B, A
};

StoredFrame stored(const frames::Frame& frame, const Box& box) {
  StoredFrame out{box, {}};
  for (Channel z : kRgba) out.planes.push_back(frame[z]);
  return out;
}

// The EXR's scanlines run top-down; the frame's rows bottom-up.
void bindPlanes(Imf::FrameBuffer& buffer, StoredFrame& frame) {
  const int w = frame.box.w(), h = frame.box.h();
  for (int c = 0; c < 4; ++c) {
    frame.planes[c].resize(static_cast<std::size_t>(w) * h);
    float* lastRow = frame.planes[c].data() + static_cast<std::size_t>(h - 1) * w;
    buffer.insert(kFileChannels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(lastRow), sizeof(float),
                                               -static_cast<std::ptrdiff_t>(w * sizeof(float))));
  }
}

void writeGolden(const std::string& path, StoredFrame frame) {
  Imf::Header header(frame.box.w(), frame.box.h());
  header.compression() = Imf::ZIP_COMPRESSION;
  for (const char* name : kFileChannels) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
  Imf::FrameBuffer buffer;
  bindPlanes(buffer, frame);
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(frame.box.h());
}

// Golden frames are written with both windows at (0, 0).
StoredFrame readGolden(const std::string& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  StoredFrame frame{Box(0, 0, window.max.x + 1, window.max.y + 1), std::vector<std::vector<float>>(4)};
  Imf::FrameBuffer buffer;
  bindPlanes(buffer, frame);
  file.setFrameBuffer(buffer);
  file.readPixels(0, window.max.y);
  return frame;
}

// The first value further from the golden one than the tolerance, or empty.
std::string firstBeyondTolerance(const StoredFrame& golden, const StoredFrame& actual) {
  if (golden.box.w() != actual.box.w() || golden.box.h() != actual.box.h())
    return "the golden frame is " + std::to_string(golden.box.w()) + "x" + std::to_string(golden.box.h());
  for (int c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < golden.planes[c].size(); ++i) {
      const float want = golden.planes[c][i], got = actual.planes[c][i];
      const bool same = (std::isnan(want) && std::isnan(got)) || std::abs(want - got) <= 1e-5f + 1e-4f * std::abs(want);
      if (same) continue;
      std::ostringstream text;
      text << kFileChannels[c] << " at x " << i % golden.box.w() << ", row " << i / golden.box.w() << ": golden "
           << want << ", now " << got;
      return text.str();
    }
  return "";
}

class GoldenFrames : public ::testing::TestWithParam<GoldenScene> {
 protected:
  void SetUp() override {
    const GoldenScene& scene = GetParam();
    if (scene.deep) {
      deepScene = std::make_unique<deepscenes::MixedSceneNode>(scene.knobs, Box(0, 0, deepscenes::kWidth,
                                                                                 deepscenes::kHeight), true);
      node = deepScene->node.get();
    } else {
      flatNode = testops::makeSorvel();
      node = flatNode.get();
      node->connect(0, &street);
      node->connect(1, &kernel);
      node->connect(4, &mattes);
      for (const auto& [knob, value] : scene.knobs) testops::setKnob(*node, knob, value);
    }
    testops::prepare(*node, node->info().box(), kRgba);
    ASSERT_FALSE(node->hasError()) << node->errorMessage();
  }

  frames::Frame referenceFrame() {
    if (GetParam().deep) return deepscenes::referenceFrame(*node, kRgba);
    return frames::rowByRow(node->info().box(), kRgba,
                            [&](int y, int x, int r, Row& row) { referenceDefocus(*node, y, x, r, kRgba, row); });
  }

  testops::TestImage street{Format(64, 40), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z},
                            streetPixel};
  testops::TestImage kernel{Format(7, 9), Mask_RGBA, lopsidedKernelPixel};
  testops::TestImage mattes{Format(64, 40), ChannelSet{getChannel("mattes.defocus")}, defocusMattePixel};
  std::unique_ptr<ztSorvel> flatNode;
  std::unique_ptr<deepscenes::MixedSceneNode> deepScene;
  ztSorvel* node = nullptr;
};

std::string goldenPath(const std::string& name) {
  return (std::filesystem::path(SORVEL_SOURCE_DIR).parent_path() / "tests" / "golden" / (name + ".exr")).string();
}

TEST_P(GoldenFrames, TheNodesFrameIsTheGoldenOne) {
  const Box box = node->info().box();
  const frames::Frame rendered = frames::rendered(*node, kRgba, 3);
  const std::string path = goldenPath(GetParam().name);
  if (std::getenv("SORVEL_WRITE_GOLDEN_FRAMES")) {
    const frames::Frame reference = referenceFrame();
    ASSERT_EQ(frames::firstDifference(reference, rendered, kRgba, box), "") << "the node left its reference";
    writeGolden(path, stored(reference, box));
    GTEST_SKIP() << "wrote " << path << " from the reference: look at it before keeping it";
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
  EXPECT_EQ(firstBeyondTolerance(readGolden(path), stored(rendered, box)), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenFrames, ::testing::ValuesIn(goldenScenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
