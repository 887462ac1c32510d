// The golden frames' exact bits, as x86 made them: every processor the engine
// is built for must render them bit for bit (the floating point is strict,
// and the maths functions are the C library's), which the tolerance of
// golden_frames_test.cpp would let pass. tests/golden/frame_bits.txt holds a
// line per scene, its name and a hash of its frame's bits; it is written with
// the golden frames (SORVEL_WRITE_GOLDEN_FRAMES=1).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "frames.h"
#include "golden_scenes.h"

using namespace DD::Image;

namespace {

std::map<std::string, std::string> readBits(const std::string& path) {
  std::map<std::string, std::string> bits;
  std::ifstream in(path);
  for (std::string name, hash; in >> name >> hash;) bits[name] = hash;
  return bits;
}

void writeBits(const std::string& path, const std::map<std::string, std::string>& bits) {
  std::ofstream out(path);
  for (const auto& [name, hash] : bits) out << name << " " << hash << "\n";
}

class GoldenBits : public ::testing::TestWithParam<golden::Scene> {
 protected:
  golden::SceneNode scene{GetParam()};
};

TEST_P(GoldenBits, TheNodesFrameHasTheBitsItHasOnX86) {
  const std::string path = golden::goldenPath("frame_bits.txt");
  const std::string bits = frames::bitsOf(frames::rendered(scene.node(), golden::kRgba, 3), golden::kRgba);
  std::map<std::string, std::string> kept = readBits(path);
  if (golden::writingGoldenFrames()) {
    kept[GetParam().name] = bits;
    writeBits(path, kept);
    GTEST_SKIP() << "wrote " << GetParam().name << "'s bits into " << path;
  }
  ASSERT_TRUE(kept.count(GetParam().name)) << path << " has no line for " << GetParam().name;
  EXPECT_EQ(bits, kept[GetParam().name]);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenBits, ::testing::ValuesIn(golden::scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
