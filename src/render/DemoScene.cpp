/*
 * Ray casts a small scene of checkered ground, brick wall, spheres and sky, either into a finished
 * picture with depth or as an object that traces single rays. Both ways go through traceSurfaces,
 * which finds the nearest surface without lights, and share demoCamera and demoLights, so they
 * show the same view. The picture is rendered row by row in parallel, then gets its lights as
 * discs tested against the depth plane. The ray scene instead keeps the lights as spheres and
 * returns whichever hit is nearer.
 */
#include "render/DemoScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "host/Thread.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

namespace {

constexpr float kCameraHeight = 100.0f;  // cm above the ground
constexpr float kPitch = 0.1745f;        // 10 degrees down
constexpr float kFocalOverWidth = 24.0f / 36.0f;  // a 24 mm lens on a 36 mm film back
constexpr float kWallDepth = 3000.0f;
constexpr float kWallHeight = 600.0f;

const Vec3 kCamera{0.0f, kCameraHeight, 0.0f};
// Points towards the sun, which stands behind the camera (negative z), so the sides of things that
// face the camera are lit.
const Vec3 kSun = normalized({-0.4f, 0.8f, -0.45f});

struct Sphere {
  Vec3 centre;
  float radius;
  Vec3 albedo;
};

// Resting on the ground, nearest first; the second is the middle object.
const std::array<Sphere, 5> kSpheres{{
    {{-70.0f, 22.0f, 140.0f}, 22.0f, {0.70f, 0.08f, 0.06f}},
    {{15.0f, 30.0f, 310.0f}, 30.0f, {0.75f, 0.74f, 0.68f}},
    {{130.0f, 55.0f, 600.0f}, 55.0f, {0.10f, 0.50f, 0.15f}},
    {{-260.0f, 90.0f, 1100.0f}, 90.0f, {0.10f, 0.20f, 0.60f}},
    {{420.0f, 140.0f, 1900.0f}, 140.0f, {0.80f, 0.40f, 0.05f}},
}};
static_assert(kDemoFocusDepth == 310.0f - 30.0f, "the demo focuses on the front of the middle sphere");

float lighting(Vec3 normal) { return 0.25f + std::max(0.0f, dot(normal, kSun)); }

Vec3 skyColour(Vec3 dir) {
  const float up = std::clamp(dir.y / std::sqrt(dot(dir, dir)), 0.0f, 1.0f);
  return Vec3{0.30f, 0.42f, 0.65f} * (1.0f - up) + Vec3{0.08f, 0.15f, 0.45f} * up;
}

// Checker tiles whose contrast fades with distance, so the far ground does
// not alias.
Vec3 groundColour(Vec3 p, float t) {
  constexpr float kTile = 60.0f;
  // The tile is dark when its two indices add up to an odd number. floor rather than a plain cast
  // keeps the tiles on both sides of zero from merging into one of double width.
  const bool dark = (static_cast<long>(std::floor(p.x / kTile)) + static_cast<long>(std::floor(p.z / kTile))) & 1;
  // Full contrast at the camera, a half at t = 1500 and a fifth at t = 3000.
  const float contrast = 1.0f / (1.0f + (t / 1500.0f) * (t / 1500.0f));
  const Vec3 mid{0.24f, 0.22f, 0.20f};
  const Vec3 swing{0.11f, 0.10f, 0.08f};
  return (mid + swing * (dark ? -contrast : contrast)) * lighting({0.0f, 1.0f, 0.0f});
}

Vec3 wallColour(Vec3 p) {
  constexpr float kBrickW = 40.0f, kBrickH = 20.0f, kMortar = 2.5f;
  const long course = static_cast<long>(std::floor(p.y / kBrickH));
  // Odd courses move by half a brick, 20 cm, so the upright joints of neighbouring courses do not
  // line up.
  const float shifted = p.x + ((course & 1) ? kBrickW / 2 : 0.0f);
  // fmod keeps the sign of its first argument, so without fabs every point at negative x would
  // fall below kMortar and count as mortar.
  const bool mortar = std::fmod(p.y, kBrickH) < kMortar || std::fmod(std::fabs(shifted), kBrickW) < kMortar;
  const Vec3 albedo = mortar ? Vec3{0.30f, 0.29f, 0.27f} : Vec3{0.32f, 0.12f, 0.08f};
  return albedo * lighting({0.0f, 0.0f, -1.0f});
}

void hitSphere(const Sphere& s, Vec3 origin, Vec3 dir, RayHit& hit) {
  const float t = sphereEntry(s.centre, s.radius, origin, dir);
  // An entry at or below zero counts as a miss, and one no nearer than the hit so far leaves it
  // alone, so the spheres may be tried in any order.
  if (t <= 0.0f || t >= hit.depth) return;
  const Vec3 p = origin + dir * t;
  const Vec3 n = (p - s.centre) * (1.0f / s.radius);
  const Vec3 toEye = normalized(dir * -1.0f);
  const Vec3 halfway = normalized(kSun + toEye);
  // The high power keeps the highlight small; at its centre it adds 4 to each channel, well above
  // the surface colour.
  const float specular = 4.0f * std::pow(std::max(0.0f, dot(n, halfway)), 80.0f);
  hit.depth = t;
  hit.colour = s.albedo * lighting(n) + Vec3{specular, specular, specular};
}

// The scene without its lights, from a point of the lens plane (the camera
// itself at y = kCameraHeight, z = 0).
RayHit traceSurfaces(Vec3 origin, Vec3 dir) {
  RayHit hit;
  // The ground replaces the hit without comparing depths, so it has to come before the wall and
  // the spheres.
  if (dir.y < 0.0f) {
    const float t = origin.y / -dir.y;
    hit = RayHit{t, groundColour(origin + dir * t, t)};
  }
  if (dir.z > 0.0f) {
    const float t = (kWallDepth - origin.z) / dir.z;
    const Vec3 p = origin + dir * t;
    // Rays that pass above the wall's top keep what they had, which lets the sky show over it.
    if (t < hit.depth && p.y < kWallHeight) hit = RayHit{t, wallColour(p)};
  }
  for (const Sphere& s : kSpheres) hitSphere(s, origin, dir, hit);
  // No surface has replaced the starting depth, so only the colour is set and the depth stays
  // kFarAway.
  if (hit.depth == kFarAway) hit.colour = skyColour(dir);
  return hit;
}

// The pinhole camera of the scene, pitched down.
PitchedCamera demoCamera(int width, int height) {
  // The focal length in pixels grows with the width, so the horizontal view is the same at each
  // size: 1920 pixels wide gives 1280.
  return PitchedCamera(kCamera, kPitch, kFocalOverWidth * width, width, height);
}

struct Light {
  Vec3 position;
  Vec3 radiance;
};

// A string of lights across the middle distance, lit windows on the wall and
// glints on the ground in front.
std::vector<Light> demoLights() {
  std::vector<Light> lights;
  for (int i = 0; i < 18; ++i) {
    const float u = i / 17.0f;
    lights.push_back({{-450.0f + 900.0f * u, 170.0f + 40.0f * std::sin(6.0f * u), 450.0f + 950.0f * u},
                      Vec3{1.0f, 0.75f, 0.45f} * 200.0f});
  }
  for (int i = 0; i < 12; ++i) {
    // Two rows of six windows: the first starts at x = -900 and y = 260, the second at x = -860
    // and y = 450. They stand 5 cm in front of the wall so that it does not hide them.
    const float x = -900.0f + 330.0f * (i % 6) + 40.0f * (i / 6);
    lights.push_back({{x, 260.0f + 190.0f * (i / 6), kWallDepth - 5.0f}, Vec3{1.0f, 0.9f, 0.7f} * 80.0f});
  }
  for (int i = 0; i < 6; ++i)
    lights.push_back({{-100.0f + 40.0f * i, 1.0f, 165.0f + 8.0f * i}, Vec3{0.8f, 0.9f, 1.0f} * 150.0f});
  return lights;
}

// The scene's planes, in the order they are added.
enum ScenePlane : std::size_t { kRed, kGreen, kBlue, kAlpha, kDepth };

struct Planes {
  float* r;
  float* g;
  float* b;
  float* z;
};

void renderRow(const PitchedCamera& camera, int width, int i, const Planes& row) {
  constexpr int kSamples = 2;  // per axis
  for (int px = 0; px < width; ++px) {
    Vec3 sum{0.0f, 0.0f, 0.0f};
    // Averages four rays, at 0.25 and 0.75 of the pixel along each axis.
    for (int sy = 0; sy < kSamples; ++sy)
      for (int sx = 0; sx < kSamples; ++sx)
        sum = sum + traceSurfaces(kCamera, camera.ray(px + (sx + 0.5f) / kSamples, i + (sy + 0.5f) / kSamples)).colour;
    const Vec3 colour = sum * (1.0f / (kSamples * kSamples));
    row.r[px] = colour.x;
    row.g[px] = colour.y;
    row.b[px] = colour.z;
    // Depth comes from one ray through the pixel's centre, as an average across an edge would lie
    // on neither surface.
    row.z[px] = traceSurfaces(kCamera, camera.ray(px + 0.5f, i + 0.5f)).depth;
  }
}

// Fraction of the pixel (px, py) a disc of `radius` around (cx, cy) covers.
float discCoverage(int px, int py, float cx, float cy, float radius) {
  constexpr int kSamples = 4;
  int inside = 0;
  for (int sy = 0; sy < kSamples; ++sy)
    for (int sx = 0; sx < kSamples; ++sx) {
      const float dx = px + (sx + 0.5f) / kSamples - cx, dy = py + (sy + 0.5f) / kSamples - cy;
      // Counts the 16 sample points that lie in the disc, so coverage moves in steps of 1/16.
      inside += dx * dx + dy * dy <= radius * radius;
    }
  return static_cast<float>(inside) / (kSamples * kSamples);
}

// Pixels across a light's disc.
float lightRadius(int width) { return 1.25f * std::max(1.0f, width / 1280.0f); }

// Lays each light over the picture as a small disc where it is not hidden.
void addLights(PlanarImage& image, const PitchedCamera& camera, const Format& format) {
  const float radius = lightRadius(format.w());
  // Rounding up and adding one leaves room for a centre anywhere within its pixel: a radius of
  // 1.25 gives a reach of 3.
  const int reach = static_cast<int>(std::ceil(radius)) + 1;
  for (const Light& light : demoLights()) {
    float cx, cy, depth;
    if (!camera.project(light.position, cx, cy, depth)) continue;
    for (int py = static_cast<int>(cy) - reach; py <= static_cast<int>(cy) + reach; ++py) {
      for (int px = static_cast<int>(cx) - reach; px <= static_cast<int>(cx) + reach; ++px) {
        if (px < 0 || py < 0 || px >= format.w() || py >= format.h()) continue;
        // Projected rows count down from the top while image rows count up, so in a picture 100
        // high py = 0 is y = 99.
        const int y = format.h() - 1 - py;
        float& z = image.row(kDepth, y)[px];
        const float cover = discCoverage(px, py, cx, cy, radius);
        // Each pixel of the disc is tested by itself, so a nearer surface can hide part of a
        // light.
        if (cover == 0.0f || depth >= z) continue;
        const float values[3] = {light.radiance.x, light.radiance.y, light.radiance.z};
        for (std::size_t c : {kRed, kGreen, kBlue}) {
          float& v = image.row(c, y)[px];
          v = v * (1.0f - cover) + values[c] * cover;
        }
        // The light's depth is stored even where it covers only part of the pixel, and later
        // lights are tested against it.
        z = depth;
      }
    }
  }
}

// The lights as glowing balls, each as wide in the picture as the flat
// scene draws it.
class DemoRayScene : public RayScene {
 public:
  DemoRayScene(int width, int height) : camera_(demoCamera(width, height)) {
    const float radius = lightRadius(width);
    for (const Light& light : demoLights()) {
      float px, py, depth;
      if (camera_.project(light.position, px, py, depth))
        glows_.push_back({light.position, radius * depth / camera_.focalPixels(), light.radiance});
    }
  }
  const PitchedCamera& camera() const override { return camera_; }
  RayHit trace(Vec3 origin, Vec3 dir) const override {
    RayHit hit = traceSurfaces(origin, dir);
    for (const Glow& g : glows_) {
      const float t = sphereEntry(g.centre, g.radius, origin, dir);
      // The glow replaces the hit outright, with no blending; the updated depth makes the nearest
      // of several glows win.
      if (t > 0.0f && t < hit.depth) hit = RayHit{t, g.radiance};
    }
    return hit;
  }

 private:
  struct Glow {
    Vec3 centre;
    float radius;
    Vec3 radiance;
  };
  PitchedCamera camera_;
  std::vector<Glow> glows_;
};

}  // namespace

std::unique_ptr<RayScene> makeDemoRayScene(int width, int height) {
  return std::make_unique<DemoRayScene>(width, height);
}

PlanarImage makeDemoScene(int width, int height) {
  const Format format(width, height);
  PlanarImage image(format, format);
  image.addPlane(Chan_Red, "R");
  image.addPlane(Chan_Green, "G");
  image.addPlane(Chan_Blue, "B");
  image.addPlane(Chan_Alpha, "A");
  image.addPlane(Chan_Z, "Z");
  const PitchedCamera camera = demoCamera(width, height);
  // Each i writes only its own image row, so the rows can be rendered in any order.
  parallelFor(0, height, Thread::numCPUs, [&](int i) {
    const int y = height - 1 - i;
    renderRow(camera, width, i,
              Planes{image.row(kRed, y), image.row(kGreen, y), image.row(kBlue, y), image.row(kDepth, y)});
    std::fill_n(image.row(kAlpha, y), width, 1.0f);
  });
  // Needs the finished rows, as it blends into their colour and tests against their depth.
  addLights(image, camera, format);
  return image;
}

}  // namespace sorvel
