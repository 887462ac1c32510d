#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestOps.h"
#include "deep_test_scenes.h"
#include "frames.h"

// The scenes of the golden frames kept in tests/golden/: tiny frames of the
// node made once from the plain reference and looked at as pictures, pinning
// the whole path apart from the reference the bit-exact sweeps share code
// with. SORVEL_WRITE_GOLDEN_FRAMES=1 writes them again.
namespace golden {

extern const DD::Image::ChannelSet kRgba;

using Knobs = std::vector<std::pair<std::string, std::string>>;

struct Scene {
  std::string name;
  Knobs knobs;
  bool deep = false;
};
void PrintTo(const Scene& scene, std::ostream* os);
std::vector<Scene> scenes();

// A scene's node with its inputs, prepared for its RGBA rows.
class SceneNode {
 public:
  explicit SceneNode(const Scene& scene);
  ztSorvel& node() { return *node_; }
  // The frame as the plain reference makes it, row by row.
  frames::Frame reference();

 private:
  bool deep_;
  testops::TestImage street_, kernel_, mattes_;
  std::unique_ptr<ztSorvel> flatNode_;
  std::unique_ptr<deepscenes::MixedSceneNode> deepScene_;
  ztSorvel* node_ = nullptr;
};

// tests/golden/NAME.
std::string goldenPath(const std::string& name);
// Whether the golden frames are to be written again.
bool writingGoldenFrames();

}  // namespace golden
