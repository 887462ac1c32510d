#pragma once

// The two renders of a ray scene that the edge measure compares: the flat
// frame a renderer writes (colour antialiased, Z the nearest sample's depth)
// and a thin-lens ray trace through a circular aperture, the picture a real
// lens would draw of the same scene.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "support/ParallelFor.h"
#include "io/PlanarImage.h"
#include "render/RayScene.h"

namespace bench {

using sorvel::PlanarImage;
using sorvel::RayHit;
using sorvel::RayScene;
using sorvel::Vec3;

// Depth the flat frame writes for rays that meet nothing: finite, so the
// defocus gives the sky the blur of an infinitely far depth by its lens
// rather than its largest kernel, as the lens does.
constexpr float kSkyDepth = 1e9f;

// A thin lens focused at `focusDepth` (camera-space, scene units) with the
// f-number's aperture. The image is kept at the pinhole's framing: a real
// thin lens focused at S magnifies by S / (S - f) more, under 1 % here, and
// its aperture is widened by the same factor so that a point at depth D
// spreads over f / (S - f) * f / N * |D - S| / D of film, the defocus's
// circle of confusion.
struct ThinLens {
  float focusDepth = 0.0f;
  float apertureRadius = 0.0f;  // scene units
};

inline ThinLens thinLens(float focalMm, float fStop, float focusDepth, float mmPerUnit) {
  const double S = static_cast<double>(focusDepth) * mmPerUnit;
  const double radiusMm = focalMm / (2.0 * fStop) * S / (S - focalMm);
  return {focusDepth, static_cast<float>(radiusMm / mmPerUnit)};
}

inline PlanarImage rgbaImage(int width, int height, bool depth) {
  const DD::Image::Format format(width, height);
  PlanarImage image(format, format);
  image.addPlane(DD::Image::Chan_Red, "R");
  image.addPlane(DD::Image::Chan_Green, "G");
  image.addPlane(DD::Image::Chan_Blue, "B");
  image.addPlane(DD::Image::Chan_Alpha, "A");
  if (depth) image.addPlane(DD::Image::Chan_Z, "Z");
  return image;
}

// perAxis x perAxis samples a pixel through the pinhole.
inline PlanarImage flatRender(const RayScene& scene, int width, int height, int perAxis, unsigned threads) {
  PlanarImage image = rgbaImage(width, height, true);
  const sorvel::PitchedCamera& camera = scene.camera();
  const float share = 1.0f / static_cast<float>(perAxis * perAxis);
  sorvel::parallelFor(0, height, threads, [&](int i) {
    const int y = height - 1 - i;
    for (int px = 0; px < width; ++px) {
      Vec3 sum{0.0f, 0.0f, 0.0f};
      float nearest = sorvel::kFarAway;
      for (int sy = 0; sy < perAxis; ++sy)
        for (int sx = 0; sx < perAxis; ++sx) {
          const Vec3 dir = camera.ray(px + (sx + 0.5f) / perAxis, i + (sy + 0.5f) / perAxis);
          const RayHit hit = scene.trace(camera.position(), dir);
          sum = sum + hit.colour;
          nearest = std::min(nearest, hit.depth);
        }
      image.row(0, y)[px] = sum.x * share;
      image.row(1, y)[px] = sum.y * share;
      image.row(2, y)[px] = sum.z * share;
      image.row(3, y)[px] = 1.0f;
      image.row(4, y)[px] = std::min(nearest, kSkyDepth);
    }
  });
  return image;
}

// A small fast generator, seeded per pixel so that any thread draws the
// same rays for it.
class PixelRandom {
 public:
  PixelRandom(std::uint64_t seed, int x, int y)
      : state_(seed ^ (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^
               (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full)) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

 private:
  std::uint64_t state_;
};

// A point of the unit square to the unit disc, keeping strata compact.
inline void concentricDisc(float u, float v, float& dx, float& dy) {
  const float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
  if (a == 0.0f && b == 0.0f) {
    dx = dy = 0.0f;
    return;
  }
  constexpr float kQuarter = 0.78539816f;
  float r, phi;
  if (std::fabs(a) > std::fabs(b)) {
    r = a;
    phi = kQuarter * (b / a);
  } else {
    r = b;
    phi = 2.0f * kQuarter - kQuarter * (a / b);
  }
  dx = r * std::cos(phi);
  dy = r * std::sin(phi);
}

// One pixel's mean colour through the lens and the standard error of each
// channel's mean (over its rays, as if they were independent: stratified
// rays err less).
struct PixelTrace {
  double mean[3] = {0, 0, 0};
  double standardError[3] = {0, 0, 0};
};

// perAxis x perAxis rays: the aperture cut into as many strata, each ray
// jittered in its stratum and paired with its own stratum of the pixel
// through a shuffle, drawn from `seed`.
inline PixelTrace tracePixel(const RayScene& scene, const ThinLens& lens, int px, int i, int perAxis,
                             std::uint64_t seed, std::vector<int>& pixelStratum) {
  const sorvel::PitchedCamera& camera = scene.camera();
  const int rays = perAxis * perAxis;
  PixelRandom random(seed, px, i);
  pixelStratum.resize(rays);
  std::iota(pixelStratum.begin(), pixelStratum.end(), 0);
  for (int k = rays - 1; k > 0; --k) std::swap(pixelStratum[k], pixelStratum[random.next() % (k + 1)]);
  double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (int k = 0; k < rays; ++k) {
    float ax, ay;
    concentricDisc((k % perAxis + random.uniform()) / perAxis, (k / perAxis + random.uniform()) / perAxis, ax, ay);
    const int s = pixelStratum[k];
    const float sx = (s % perAxis + random.uniform()) / perAxis, sy = (s / perAxis + random.uniform()) / perAxis;
    const Vec3 onLens =
        camera.position() + camera.right() * (ax * lens.apertureRadius) + camera.up() * (ay * lens.apertureRadius);
    const Vec3 focused = camera.position() + camera.ray(px + sx, i + sy) * lens.focusDepth;
    const Vec3 c = scene.trace(onLens, (focused - onLens) * (1.0f / lens.focusDepth)).colour;
    const double v[3] = {c.x, c.y, c.z};
    for (int ch = 0; ch < 3; ++ch) {
      sum[ch] += v[ch];
      squares[ch] += v[ch] * v[ch];
    }
  }
  PixelTrace t;
  for (int ch = 0; ch < 3; ++ch) {
    t.mean[ch] = sum[ch] / rays;
    const double variance = std::max(0.0, squares[ch] / rays - t.mean[ch] * t.mean[ch]);
    t.standardError[ch] = std::sqrt(variance / (rays - 1));
  }
  return t;
}

inline double meanOf(const double (&v)[3]) { return (v[0] + v[1] + v[2]) / 3.0; }

// The lens's picture and a measure of its noise: the mean over the frame of
// each pixel's standard error, in the colour's own units.
struct LensRender {
  PlanarImage image;
  double standardError = 0.0;
  double refinedShare = 0.0;  // of the pixels traced again with more rays
};

// Pixels whose standard error exceeds this (the rim of a small bright light
// seen through part of the aperture) are traced again with 16 times the rays.
constexpr double kRefineAbove = 0.02;

inline LensRender lensRender(const RayScene& scene, const ThinLens& lens, int width, int height, int perAxis,
                             std::uint64_t seed, unsigned threads) {
  LensRender out{rgbaImage(width, height, false), 0.0, 0.0};
  std::vector<double> rowError(height, 0.0), rowRefined(height, 0.0);
  sorvel::parallelFor(0, height, threads, [&](int i) {
    const int y = height - 1 - i;
    std::vector<int> pixelStratum;
    for (int px = 0; px < width; ++px) {
      PixelTrace t = tracePixel(scene, lens, px, i, perAxis, seed, pixelStratum);
      if (meanOf(t.standardError) > kRefineAbove) {
        t = tracePixel(scene, lens, px, i, 4 * perAxis, seed ^ 0x5bd1e995ull, pixelStratum);
        rowRefined[i] += 1.0;
      }
      for (int ch = 0; ch < 3; ++ch) out.image.row(ch, y)[px] = static_cast<float>(t.mean[ch]);
      out.image.row(3, y)[px] = 1.0f;
      rowError[i] += meanOf(t.standardError);
    }
  });
  const double pixels = static_cast<double>(width) * height;
  out.standardError = std::accumulate(rowError.begin(), rowError.end(), 0.0) / pixels;
  out.refinedShare = std::accumulate(rowRefined.begin(), rowRefined.end(), 0.0) / pixels;
  return out;
}

}  // namespace bench
