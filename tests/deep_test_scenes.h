#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestOps.h"
#include "frames.h"

// Small deep frames for tests of the deep defocus: every kind of deep pixel
// a renderer writes, beside a flat image that carries what the samples lack.
namespace deepscenes {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// A channel of the flat image only, passed through or spread at its value.
extern const DD::Image::Channel kExtra;
extern const DD::Image::Channel kBloomMatte, kDefocusMatte, kChromaticMatte;

// The samples of pixel (x, y), stored out of depth order where there are
// several: empty pixels, single opaque points, thick samples cut by points
// and by each other (chains of three), a half-transparent sample over an
// opaque one, NaN depths, alpha 0, negative depths, coincident points in fog.
// Depths run over about 50 to 200, around a focal plane of 100.
std::vector<testops::DeepSample> mixedPixel(int x, int y);

// A deep image of mixedPixel over `box` with the channels R, G, B, A (and
// deep front and back).
std::unique_ptr<testops::TestDeepImage> mixedDeepImage(const DD::Image::Box& box = DD::Image::Box(0, 0, kWidth,
                                                                                                  kHeight));

// The flat image input 0 gets: colour, alpha, depth and kExtra over `box`,
// the whole format unless given.
std::unique_ptr<testops::TestImage> flatCompanion(const DD::Image::Box& box = DD::Image::Box(0, 0, kWidth,
                                                                                              kHeight));

// The Mattes input: bloom, defocus and chromatic mattes that vary.
std::unique_ptr<testops::TestImage> mattes();

using Knobs = std::vector<std::pair<std::string, std::string>>;

// A node on the mixed deep scene: input 0 the flat companion over
// `imageBox`, input 3 mixedDeepImage over `deepBox`, input 4 the mattes when
// `withMattes`, and `knobs` set.
struct MixedSceneNode {
  explicit MixedSceneNode(const Knobs& knobs, const DD::Image::Box& deepBox = DD::Image::Box(0, 0, kWidth, kHeight),
                          bool withMattes = false,
                          const DD::Image::Box& imageBox = DD::Image::Box(0, 0, kWidth, kHeight));

  std::unique_ptr<testops::TestImage> image;
  std::unique_ptr<testops::TestImage> mattes;
  std::unique_ptr<testops::TestDeepImage> deep;
  std::unique_ptr<ztSorvel> node;
};

// Every channel a deep scene test compares: colour, alpha and kExtra.
DD::Image::ChannelSet comparedChannels();

// The frame of the node's box as the reference's deep row engine makes it.
frames::Frame referenceFrame(ztSorvel& node, const DD::Image::ChannelSet& channels);

// Focus, blur and slices under which mixedPixel blurs in every slice.
Knobs blurringKnobs();

// The knobs of blurringKnobs plus bloom, chromatic aberration and all three
// mattes.
Knobs everythingKnobs();

}  // namespace deepscenes
