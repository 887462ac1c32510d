#include "render/DemoScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "host/Thread.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

namespace {

struct Vec3 {
  float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalized(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

constexpr float kFarAway = std::numeric_limits<float>::max();
constexpr float kCameraHeight = 100.0f;  // cm above the ground
constexpr float kPitch = 0.1745f;        // 10 degrees down
constexpr float kFocalOverWidth = 24.0f / 36.0f;  // a 24 mm lens on a 36 mm film back
constexpr float kWallDepth = 3000.0f;
constexpr float kWallHeight = 600.0f;

const Vec3 kCamera{0.0f, kCameraHeight, 0.0f};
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

struct Hit {
  float t = kFarAway;  // camera-space depth: rays have a unit view-axis component
  Vec3 colour{0.0f, 0.0f, 0.0f};
};

float lighting(Vec3 normal) { return 0.25f + std::max(0.0f, dot(normal, kSun)); }

Vec3 skyColour(Vec3 dir) {
  const float up = std::clamp(dir.y / std::sqrt(dot(dir, dir)), 0.0f, 1.0f);
  return Vec3{0.30f, 0.42f, 0.65f} * (1.0f - up) + Vec3{0.08f, 0.15f, 0.45f} * up;
}

// Checker tiles whose contrast fades with distance, so the far ground does
// not alias.
Vec3 groundColour(Vec3 p, float t) {
  constexpr float kTile = 60.0f;
  const bool dark = (static_cast<long>(std::floor(p.x / kTile)) + static_cast<long>(std::floor(p.z / kTile))) & 1;
  const float contrast = 1.0f / (1.0f + (t / 1500.0f) * (t / 1500.0f));
  const Vec3 mid{0.24f, 0.22f, 0.20f};
  const Vec3 swing{0.11f, 0.10f, 0.08f};
  return (mid + swing * (dark ? -contrast : contrast)) * lighting({0.0f, 1.0f, 0.0f});
}

Vec3 wallColour(Vec3 p) {
  constexpr float kBrickW = 40.0f, kBrickH = 20.0f, kMortar = 2.5f;
  const long course = static_cast<long>(std::floor(p.y / kBrickH));
  const float shifted = p.x + ((course & 1) ? kBrickW / 2 : 0.0f);
  const bool mortar = std::fmod(p.y, kBrickH) < kMortar || std::fmod(std::fabs(shifted), kBrickW) < kMortar;
  const Vec3 albedo = mortar ? Vec3{0.30f, 0.29f, 0.27f} : Vec3{0.32f, 0.12f, 0.08f};
  return albedo * lighting({0.0f, 0.0f, -1.0f});
}

void hitSphere(const Sphere& s, Vec3 dir, Hit& hit) {
  const Vec3 oc = kCamera - s.centre;
  const float a = dot(dir, dir), b = dot(oc, dir), c = dot(oc, oc) - s.radius * s.radius;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return;
  const float t = (-b - std::sqrt(disc)) / a;
  if (t <= 0.0f || t >= hit.t) return;
  const Vec3 p = kCamera + dir * t;
  const Vec3 n = (p - s.centre) * (1.0f / s.radius);
  const Vec3 toEye = normalized(dir * -1.0f);
  const Vec3 halfway = normalized(kSun + toEye);
  const float specular = 4.0f * std::pow(std::max(0.0f, dot(n, halfway)), 80.0f);
  hit.t = t;
  hit.colour = s.albedo * lighting(n) + Vec3{specular, specular, specular};
}

Hit trace(Vec3 dir) {
  Hit hit;
  if (dir.y < 0.0f) {
    const float t = kCameraHeight / -dir.y;
    hit = Hit{t, groundColour(kCamera + dir * t, t)};
  }
  if (dir.z > 0.0f) {
    const float t = kWallDepth / dir.z;
    const Vec3 p = kCamera + dir * t;
    if (t < hit.t && p.y < kWallHeight) hit = Hit{t, wallColour(p)};
  }
  for (const Sphere& s : kSpheres) hitSphere(s, dir, hit);
  if (hit.t == kFarAway) hit.colour = skyColour(dir);
  return hit;
}

// The pinhole camera of the scene, pitched down; rays keep a view-axis
// component of 1, so a hit's ray parameter is its camera-space depth.
class Camera {
 public:
  Camera(int width, int height)
      : focalPixels_(kFocalOverWidth * width), cx_(0.5f * width), cy_(0.5f * height),
        cosPitch_(std::cos(kPitch)), sinPitch_(std::sin(kPitch)) {}

  // Ray through the point (px, py) of the image, py counted down from the top.
  Vec3 ray(float px, float py) const {
    const float dx = (px - cx_) / focalPixels_, dy = (cy_ - py) / focalPixels_;
    return {dx, dy * cosPitch_ - sinPitch_, dy * sinPitch_ + cosPitch_};
  }
  // Image point (px, py) and camera-space depth of a scene point.
  bool project(Vec3 p, float& px, float& py, float& depth) const {
    const Vec3 v = p - kCamera;
    depth = v.z * cosPitch_ - v.y * sinPitch_;
    if (depth <= 0.0f) return false;
    const float up = v.y * cosPitch_ + v.z * sinPitch_;
    px = cx_ + focalPixels_ * v.x / depth;
    py = cy_ - focalPixels_ * up / depth;
    return true;
  }

 private:
  float focalPixels_, cx_, cy_, cosPitch_, sinPitch_;
};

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

void renderRow(const Camera& camera, int width, int i, const Planes& row) {
  constexpr int kSamples = 2;  // per axis
  for (int px = 0; px < width; ++px) {
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (int sy = 0; sy < kSamples; ++sy)
      for (int sx = 0; sx < kSamples; ++sx)
        sum = sum + trace(camera.ray(px + (sx + 0.5f) / kSamples, i + (sy + 0.5f) / kSamples)).colour;
    const Vec3 colour = sum * (1.0f / (kSamples * kSamples));
    row.r[px] = colour.x;
    row.g[px] = colour.y;
    row.b[px] = colour.z;
    row.z[px] = trace(camera.ray(px + 0.5f, i + 0.5f)).t;
  }
}

// Fraction of the pixel (px, py) a disc of `radius` around (cx, cy) covers.
float discCoverage(int px, int py, float cx, float cy, float radius) {
  constexpr int kSamples = 4;
  int inside = 0;
  for (int sy = 0; sy < kSamples; ++sy)
    for (int sx = 0; sx < kSamples; ++sx) {
      const float dx = px + (sx + 0.5f) / kSamples - cx, dy = py + (sy + 0.5f) / kSamples - cy;
      inside += dx * dx + dy * dy <= radius * radius;
    }
  return static_cast<float>(inside) / (kSamples * kSamples);
}

// Lays each light over the picture as a small disc where it is not hidden.
void addLights(PlanarImage& image, const Camera& camera, const Format& format) {
  const float radius = 1.25f * std::max(1.0f, format.w() / 1280.0f);
  const int reach = static_cast<int>(std::ceil(radius)) + 1;
  for (const Light& light : demoLights()) {
    float cx, cy, depth;
    if (!camera.project(light.position, cx, cy, depth)) continue;
    for (int py = static_cast<int>(cy) - reach; py <= static_cast<int>(cy) + reach; ++py) {
      for (int px = static_cast<int>(cx) - reach; px <= static_cast<int>(cx) + reach; ++px) {
        if (px < 0 || py < 0 || px >= format.w() || py >= format.h()) continue;
        const int y = format.h() - 1 - py;
        float& z = image.row(kDepth, y)[px];
        const float cover = discCoverage(px, py, cx, cy, radius);
        if (cover == 0.0f || depth >= z) continue;
        const float values[3] = {light.radiance.x, light.radiance.y, light.radiance.z};
        for (std::size_t c : {kRed, kGreen, kBlue}) {
          float& v = image.row(c, y)[px];
          v = v * (1.0f - cover) + values[c] * cover;
        }
        z = depth;
      }
    }
  }
}

}  // namespace

PlanarImage makeDemoScene(int width, int height) {
  const Format format(width, height);
  PlanarImage image(format, format);
  image.addPlane(Chan_Red, "R");
  image.addPlane(Chan_Green, "G");
  image.addPlane(Chan_Blue, "B");
  image.addPlane(Chan_Alpha, "A");
  image.addPlane(Chan_Z, "Z");
  const Camera camera(width, height);
  parallelFor(0, height, Thread::numCPUs, [&](int i) {
    const int y = height - 1 - i;
    renderRow(camera, width, i,
              Planes{image.row(kRed, y), image.row(kGreen, y), image.row(kBlue, y), image.row(kDepth, y)});
    std::fill_n(image.row(kAlpha, y), width, 1.0f);
  });
  addLights(image, camera, format);
  return image;
}

}  // namespace sorvel
