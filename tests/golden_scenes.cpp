/*
 * Computes small test images from formulas and wires them to a node that is ready to render. A
 * scene's deep flag decides in the SceneNode constructor whether the node is borrowed from a deep
 * scene or made here with three flat images on its inputs. Both ways end in node_, prepared over
 * its whole output box, so reference() and a render can ask for rows at once.
 */
#include "golden_scenes.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "defocus_reference.h"

using namespace DD::Image;

namespace golden {

const ChannelSet kRgba{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};

namespace {

// A far checkered wall with small bright lights, a sphere-like disc at the
// focal plane and a bar in front of it: both sides of focus, hard edges and
// highlights.
float streetPixel(Channel z, int x, int y) {
  const bool bar = x >= 6 && x < 14 && y >= 4 && y < 36;
  const bool disc = (x - 40) * (x - 40) + (y - 20) * (y - 20) < 100;
  // Each light is a single pixel, at x 5, 16, 27 and so on, y 4, 13, 22 and so on, wherever the
  // bar or disc doesn't cover it.
  const bool light = !bar && !disc && x % 11 == 5 && y % 9 == 4;
  const bool checker = ((x / 6) + (y / 6)) % 2 == 0;
  // The bar wins where shapes meet, and lights keep the wall's depth of 300.
  if (z == Chan_Z) return bar ? 45.0f : disc ? 100.0f : 300.0f;
  if (z == Chan_Alpha) return 1.0f;
  if (light) return z == Chan_Red ? 6.0f : z == Chan_Green ? 5.0f : 3.0f;
  if (bar) return z == Chan_Blue ? 0.8f : 0.1f;
  // Green and blue rise with y, reaching 0.5 at the centre row 20, so a frame flipped top to
  // bottom would not match.
  if (disc) return z == Chan_Red ? 0.9f : 0.3f + 0.01f * y;
  return checker ? 0.35f : 0.15f;
}

// A kernel image brighter on its right, its red plane wider.
float lopsidedKernelPixel(Channel z, int x, int y) {
  // The image is 7 by 9, so rows 6 to 8 stay black; red covers x 0 to 6 and the other channels x 2
  // to 6.
  if (y > 5) return 0.0f;
  return (z == Chan_Red || x > 1) ? 0.2f + 0.1f * x : 0.0f;
}

float defocusMattePixel(Channel, int x, int) { return x < 32 ? 1.0f : 0.5f; }

const Knobs kStreetFocus = {{"focalPlane", "100"}, {"focusRegionSize", "10"}, {"multiplier", "9"},
                            {"frontmultiplier", "1.5"}, {"correctiveSlices", "4"}};

Knobs withStreetFocus(const Knobs& more) {
  Knobs knobs = kStreetFocus;
  // The scene's own knobs come after the shared ones and are set in that order.
  knobs.insert(knobs.end(), more.begin(), more.end());
  return knobs;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the
// parameter's raw bytes.
void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

// A name also serves as test name, file name and key in frame_bits.txt, so it must be unique and
// made of letters, digits and underscores.
std::vector<Scene> scenes() {
  return {
      {"disc", withStreetFocus({{"kernelType", "Circular"}})},
      {"blades_bloom_aberration",
       withStreetFocus({{"kernelType", "Aperture Blades"}, {"kNumSides", "5"}, {"bloom", "0.6"}, {"kChrAbb", "3"}})},
      {"kernel_image_defocus_matte",
       withStreetFocus({{"kernelType", "Input"}, {"defocusMatteChannel", "mattes.defocus"}})},
      {"deep_everything", deepscenes::everythingKnobs(), true},
  };
}

// The flat images are built for a deep scene too, but only a flat node is connected to them.
SceneNode::SceneNode(const Scene& scene)
    : deep_(scene.deep),
      street_(Format(64, 40), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z}, streetPixel),
      kernel_(Format(7, 9), Mask_RGBA, lopsidedKernelPixel),
      mattes_(Format(64, 40), ChannelSet{getChannel("mattes.defocus")}, defocusMattePixel) {
  if (deep_) {
    deepScene_ = std::make_unique<deepscenes::MixedSceneNode>(
        scene.knobs, Box(0, 0, deepscenes::kWidth, deepscenes::kHeight), true);
    node_ = deepScene_->node.get();
  } else {
    flatNode_ = testops::makeSorvel();
    node_ = flatNode_.get();
    node_->connect(0, &street_);
    node_->connect(1, &kernel_);
    node_->connect(4, &mattes_);
    for (const auto& [knob, value] : scene.knobs) testops::setKnob(*node_, knob, value);
  }
  // Comes after the inputs and knobs, so the node is prepared with them in place.
  testops::prepare(*node_, node_->info().box(), kRgba);
  // An ASSERT can't be used in a constructor, as it returns a value; this records the failure and
  // carries on.
  EXPECT_FALSE(node_->hasError()) << node_->errorMessage();
}

frames::Frame SceneNode::reference() {
  if (deep_) return deepscenes::referenceFrame(*node_, kRgba);
  return frames::rowByRow(node_->info().box(), kRgba,
                          [&](int y, int x, int r, Row& row) { referenceDefocus(*node_, y, x, r, kRgba, row); });
}

std::string goldenPath(const std::string& name) {
  // parent_path drops the last component, "/a/src" giving "/a", so SORVEL_SOURCE_DIR must not end
  // in a slash.
  return (std::filesystem::path(SORVEL_SOURCE_DIR).parent_path() / "tests" / "golden" / name).string();
}

// Only the variable's presence counts: setting it to 0 also turns writing on.
bool writingGoldenFrames() { return std::getenv("SORVEL_WRITE_GOLDEN_FRAMES") != nullptr; }

}  // namespace golden
