#include "render/DeepDemoScene.h"

#include <cmath>
#include <vector>

namespace sorvel {

using namespace DD::Image;

namespace {

constexpr float kFogColour[3] = {0.55f, 0.60f, 0.68f};

// Opacity of the whole slab at a position of the frame (u, v in 0..1): soft
// drifting bands, so the defocused fog shows its structure.
float fogOpacity(float u, float v) {
  const float bands = 0.5f + 0.5f * std::sin(9.0f * u + 2.5f * std::sin(5.0f * v));
  return 0.12f + 0.28f * bands * (1.0f - 0.5f * v);
}

// The samples of one pixel, nearest first, as R, G, B, A, front, back.
void pixelSamples(const float colour[4], float depth, float slabOpacity, std::vector<float>& samples) {
  if (depth > kDemoFogFront) {
    const float back = std::min(kDemoFogBack, depth);
    // The part of the slab in front of the surface, as a uniform medium.
    const float share = (back - kDemoFogFront) / (kDemoFogBack - kDemoFogFront);
    const float alpha = 1.0f - std::pow(1.0f - slabOpacity, share);
    samples.insert(samples.end(),
                   {kFogColour[0] * alpha, kFogColour[1] * alpha, kFogColour[2] * alpha, alpha, kDemoFogFront, back});
  }
  samples.insert(samples.end(), {colour[0], colour[1], colour[2], colour[3], depth, depth});
}

}  // namespace

std::unique_ptr<DeepImageOp> makeDeepDemoScene(const PlanarImage& scene) {
  const Box& box = scene.box();
  DeepPlane plane(box, ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_DeepFront, Chan_DeepBack});
  std::vector<float> samples;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const float colour[4] = {scene.at(x, y, Chan_Red), scene.at(x, y, Chan_Green), scene.at(x, y, Chan_Blue),
                               scene.at(x, y, Chan_Alpha)};
      const float u = (x - box.x() + 0.5f) / box.w(), v = (box.t() - y - 0.5f) / box.h();
      samples.clear();
      pixelSamples(colour, scene.at(x, y, Chan_Z), fogOpacity(u, v), samples);
      plane.addPixel(samples.data(), samples.size() / plane.nChannels());
    }
  plane.finish();
  return std::make_unique<DeepImageOp>(scene.format(), std::move(plane));
}

}  // namespace sorvel
