#pragma once

// A synthetic deep frame for the deep benchmarks: 1920 x 1080, 1 to 6
// samples a pixel, a third of them volumetric, at depths whose blur with the
// bench lens (see ../shared/bench/README.md) reaches 64 px in front.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/DeepPlane.h"

namespace deepbench {

constexpr int kWidth = 1920, kHeight = 1080;

// The bench lens, in mm: 50 mm at f/1.3389 on a 36 mm wide back, focused at
// 6 m, as the command line's realWorldLens knobs set it.
constexpr double kFocal = 50.0, kFStop = 1.3389, kFilmWidth = 36.0, kFocus = 6000.0;
constexpr double kLargestBlur = 64.0;  // px
constexpr double kFarthest = 30.0;     // m

// Circle of confusion of a depth in metres, in pixels of the frame.
inline double blurPixels(double metres) {
  const double d = metres * 1000.0;
  const double mm = kFocal * kFocal / (kFStop * (kFocus - kFocal)) * std::abs(d - kFocus) / d;
  return mm * kWidth / kFilmWidth;
}

// The depth in front of the focus whose blur is `pixels`.
inline double nearDepthForBlur(double pixels) {
  const double perUnit = kFocal * kFocal / (kFStop * (kFocus - kFocal)) * kWidth / kFilmWidth;
  return kFocus / (1.0 + pixels / perUnit) / 1000.0;
}

// Uniform in [0, 1) from a position and a salt.
inline float hashUnit(int x, int y, int salt) {
  std::uint64_t h = (static_cast<std::uint64_t>(x) << 40) ^ (static_cast<std::uint64_t>(y) << 20) ^
                    static_cast<std::uint64_t>(salt);
  h += 0x9e3779b97f4a7c15ull;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  h ^= h >> 31;
  return static_cast<float>(h >> 40) / static_cast<float>(1u << 24);
}

// The opaque surface behind a pixel: a ground receding from 3.3 m at the
// bottom to the far wall at the top, and foreground posts at 1.3 to 2.6 m.
inline float surfaceDepth(int x, int y) {
  const float up = static_cast<float>(y) / kHeight;
  if ((x / 160) % 4 == 1 && up < 0.8f) return 1.3f + 1.3f * static_cast<float>((x / 640) % 3) / 2.0f;
  return 3.3f * std::pow(static_cast<float>(kFarthest) / 3.3f, up);
}

// One pixel's samples as R, G, B, A, deep front, deep back: the surface and
// up to five semi-transparent samples in front of it; each sample is
// volumetric with a chance of one in three, so thick samples often reach
// into the next.
inline void pixelSamples(int x, int y, std::vector<float>& values) {
  const float nearest = static_cast<float>(nearDepthForBlur(kLargestBlur));
  const float surface = surfaceDepth(x, y);
  const int count = 1 + static_cast<int>(6.0f * hashUnit(x, y, 0));
  for (int s = 0; s < count; ++s) {
    const bool isSurface = s == count - 1;
    const float front = isSurface ? surface : nearest * std::pow(surface / nearest, hashUnit(x, y, 10 + s));
    const bool volumetric = hashUnit(x, y, 20 + s) < 1.0f / 3.0f;
    const float back = volumetric ? std::min(static_cast<float>(kFarthest), front * (1.02f + 0.3f * hashUnit(x, y, 30 + s)))
                                  : front;
    const float alpha = isSurface ? 1.0f : 0.1f + 0.5f * hashUnit(x, y, 40 + s);
    values.insert(values.end(), {alpha * hashUnit(x, y, 50 + s), alpha * hashUnit(x, y, 60 + s),
                                 alpha * hashUnit(x, y, 70 + s), alpha, front, std::max(front, back)});
  }
}

// The whole frame, its samples sorted once.
inline DD::Image::DeepPlane makeDeepFrame() {
  using namespace DD::Image;
  DeepPlane plane(Box(0, 0, kWidth, kHeight),
                  ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_DeepFront, Chan_DeepBack});
  std::vector<float> values;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      values.clear();
      pixelSamples(x, y, values);
      plane.addPixel(values.data(), values.size() / plane.nChannels());
    }
  plane.finish();
  return plane;
}

}  // namespace deepbench
