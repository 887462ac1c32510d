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
// keeping them. golden_bits_test.cpp holds the same frames to their exact
// bits, on every processor the tests run on.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "frames.h"
#include "golden_scenes.h"

using namespace DD::Image;

namespace {

using golden::kRgba;

const char* const kFileChannels[] = {"R", "G", "B", "A"};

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

class GoldenFrames : public ::testing::TestWithParam<golden::Scene> {
 protected:
  golden::SceneNode scene{GetParam()};
};

TEST_P(GoldenFrames, TheNodesFrameIsTheGoldenOne) {
  ztSorvel& node = scene.node();
  const Box box = node.info().box();
  const frames::Frame rendered = frames::rendered(node, kRgba, 3);
  const std::string path = golden::goldenPath(GetParam().name + ".exr");
  if (golden::writingGoldenFrames()) {
    const frames::Frame reference = scene.reference();
    ASSERT_EQ(frames::firstDifference(reference, rendered, kRgba, box), "") << "the node left its reference";
    writeGolden(path, stored(reference, box));
    GTEST_SKIP() << "wrote " << path << " from the reference: look at it before keeping it";
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
  EXPECT_EQ(firstBeyondTolerance(readGolden(path), stored(rendered, box)), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenFrames, ::testing::ValuesIn(golden::scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
