/*
 * Builds one small deep scene and the slow reference picture of it. Every pixel, deep or flat, is
 * a plain function of its coordinates, so scenes over different boxes hold the same samples where
 * the boxes overlap. MixedSceneNode wires these images to a node and applies a knob list, and
 * referenceFrame renders that node's box row by row for comparison with the node's own output.
 */
#include "deep_test_scenes.h"

#include <cmath>

#include "deep_reference.h"

using namespace DD::Image;

namespace deepscenes {

// Set at program start, so another file's global initialiser must not count on them.
// everythingKnobs spells the matte names again as strings, and the two must agree.
const Channel kExtra = getChannel("extra.value");
const Channel kBloomMatte = getChannel("mattes.bloom");
const Channel kDefocusMatte = getChannel("mattes.defocus");
const Channel kChromaticMatte = getChannel("mattes.chromatic");

namespace {

// Colour goes in unmultiplied and is stored times alpha: a red of 0.9 at alpha 0.4 is stored as
// 0.36, and at alpha 0 nothing is left.
testops::DeepSample sample(float front, float back, float alpha, float red, float green, float blue) {
  return {{Chan_DeepFront, front}, {Chan_DeepBack, back}, {Chan_Alpha, alpha},
          {Chan_Red, red * alpha},  {Chan_Green, green * alpha}, {Chan_Blue, blue * alpha}};
}

}  // namespace

// The nine kinds repeat every nine columns and shift by three per row: (4, 1) gives 7, fog around
// two points at depth 69.5. A negative sum has a remainder of 0 or less, so it lands in the empty
// case or the default one.
std::vector<testops::DeepSample> mixedPixel(int x, int y) {
  const float d = 55.0f + 3.5f * x + 0.5f * y;  // a tilted surface
  const float red = 0.2f + 0.02f * x + ((x * 7 + y * 3) % 13 == 0 ? 3.0f : 0.0f);  // with highlights
  const float green = 0.1f + 0.03f * y;
  const float blue = std::fmod(0.37f * x + 0.11f * y, 1.1f);
  switch ((x + 3 * y) % 9) {
    case 0: return {};
    case 1: return {sample(d, d, 1.0f, red, green, blue)};
    case 2:  // a fog slab holding a point, the slab stored first
      return {sample(d - 20.0f, d + 10.0f, 0.4f, 0.9f, 0.9f, 1.0f), sample(d, d, 0.8f, red, green, blue)};
    // Merging gives five pieces: the outer sample, 32 thick, keeps 7/32 in front and 12/32 behind,
    // and the middle one, 13 thick, keeps 9/13 and 2/13.
    case 3:  // a chain: each begins inside the one before, stored farthest first
      return {sample(d + 4.0f, d + 6.0f, 1.0f, red, green, blue), sample(d - 5.0f, d + 8.0f, 0.5f, 0.3f, 0.8f, 0.2f),
              sample(d - 12.0f, d + 20.0f, 0.3f, 1.0f, 0.5f, 0.5f)};
    case 4:  // a NaN depth before a surface
      return {sample(NAN, NAN, 0.5f, 2.0f, 0.0f, 1.0f), sample(d, d + 1.0f, 1.0f, red, green, blue)};
    case 5:  // half transparent over opaque, stored back first
      return {sample(d + 30.0f, d + 30.0f, 1.0f, blue, red, green), sample(d - 30.0f, d - 30.0f, 0.5f, red, green, 0.0f)};
    case 6:  // transparent, negative depth and a translucent surface
      return {sample(d - 10.0f, d - 10.0f, 0.0f, 5.0f, 5.0f, 5.0f), sample(-5.0f, -5.0f, 0.25f, 0.0f, 1.0f, 0.0f),
              sample(d, d, 0.7f, red, green, blue)};
    case 7:  // coincident points inside fog that reaches past them
      return {sample(d, d, 0.3f, 1.0f, 0.0f, 0.0f), sample(d, d, 0.6f, 0.0f, 1.0f, 0.0f),
              sample(d - 8.0f, d + 40.0f, 0.2f, 0.5f, 0.5f, 0.5f)};
    default:  // far behind everything
      return {sample(400.0f, 450.0f, 0.9f, red, green, blue)};
  }
}

std::unique_ptr<testops::TestDeepImage> mixedDeepImage(const Box& box) {
  return std::make_unique<testops::TestDeepImage>(box, Mask_RGBA, mixedPixel);
}

std::unique_ptr<testops::TestImage> flatCompanion(const Box& box) {
  return std::make_unique<testops::TestImage>(
      Format(kWidth, kHeight), box, ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z, kExtra},
      [](Channel z, int x, int y) {
        if (z == kExtra) return 0.25f * x - 0.5f * y;
        // Equal to the focalPlane of blurringKnobs, unlike the samples' depths, which run across
        // it.
        if (z == Chan_Z) return 100.0f;
        return 0.01f * static_cast<float>(z) * (x + 2 * y);
      });
}

std::unique_ptr<testops::TestImage> mattes() {
  return std::make_unique<testops::TestImage>(Format(kWidth, kHeight),
                                              ChannelSet{kBloomMatte, kDefocusMatte, kChromaticMatte},
                                              [](Channel z, int x, int y) {
                                                if (z == kBloomMatte) return 0.03f * x;
                                                if (z == kDefocusMatte) return 0.5f + 0.5f * ((x + y) % 3);
                                                return 1.5f - 0.04f * y;
                                              });
}

// The node is declared last and so destroyed first, before the images connected to it. `mattes()`
// needs its namespace because the member of that name hides the function.
MixedSceneNode::MixedSceneNode(const Knobs& knobs, const Box& deepBox, bool withMattes, const Box& imageBox)
    : image(flatCompanion(imageBox)), mattes(deepscenes::mattes()), deep(mixedDeepImage(deepBox)),
      node(testops::makeSorvel()) {
  node->connect(0, image.get());
  node->connect(3, deep.get());
  if (withMattes) node->connect(4, mattes.get());
  for (const auto& [name, value] : knobs) testops::setKnob(*node, name, value);
}

ChannelSet comparedChannels() { return ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, kExtra}; }

frames::Frame referenceFrame(ztSorvel& node, const ChannelSet& channels) {
  return frames::rowByRow(node.info().box(), channels,
                          [&](int y, int x, int r, Row& row) { referenceDeepRow(node, y, x, r, channels, row); });
}

Knobs blurringKnobs() {
  return {{"focalPlane", "100"},    {"focusRegionSize", "40"}, {"multiplier", "9"},
          {"frontmultiplier", "1.3"}, {"max_kernelsize", "21"},  {"correctiveSlices", "6"}};
}

// Meant for a node whose mattes input is connected, as no other input of the scene has these
// channels.
Knobs everythingKnobs() {
  Knobs knobs = blurringKnobs();
  const Knobs more = {{"bloom", "0.8"},
                      {"bloomThreshold", "0.9"},
                      {"kChrAbb", "3"},
                      {"bloomMatteChannel", "mattes.bloom"},
                      {"defocusMatteChannel", "mattes.defocus"},
                      {"chromicAberrationMatteChannel", "mattes.chromatic"}};
  knobs.insert(knobs.end(), more.begin(), more.end());
  return knobs;
}

}  // namespace deepscenes
