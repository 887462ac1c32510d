/*
 * Builds a fixed outdoor scene and answers, ray by ray, what lies nearest and in what colour. The
 * constructor generates the leaves and lights once, while posts, wires and balls come from
 * constant tables. trace() starts with the ground and hands one running hit through the hedge,
 * posts, wires, balls, leaves and lights, each replacing it only when nearer, and colours the sky
 * if nothing was hit. Noise textures and light sizes depend on the camera's focal length in
 * pixels, so they follow the picture width.
 */
#pragma once

// A second scene for the edge measure, with what production frames have and
// the demo lacks: a textured ground, thin posts and wires, leaves, a textured
// subject in focus and small bright lights on both sides of the focal plane.
// Units are cm; the camera looks along +z from 110 cm above the ground.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/RayScene.h"

namespace bench {

using sorvel::PitchedCamera;
using sorvel::RayHit;
using sorvel::Vec3;

constexpr float kGardenFocusDepth = 400.0f;  // the subject's front
constexpr float kGardenFocalMm = 35.0f;      // on a 36 mm wide film back

class GardenScene : public sorvel::RayScene {
 public:
  GardenScene(int width, int height)
      : camera_({0.0f, 110.0f, 0.0f}, 0.105f, kGardenFocalMm / 36.0f * width, width, height) {
    const float pixelSpan = 1.0f / camera_.focalPixels();  // cm across a pixel, per cm of depth
    // Lights about two pixels across, wherever they stand.
    auto light = [&](Vec3 p, Vec3 radiance) {
      float px, py, depth;
      // The radius is one pixel's span at the light's own depth: at 1920 wide the focal length is
      // about 1867 px, so a light 900 cm deep gets about 0.48 cm. A light that fails to project is
      // left out.
      if (camera_.project(p, px, py, depth)) lights_.push_back({p, 1.0f * pixelSpan * depth, radiance});
    };
    for (int i = 0; i < 14; ++i)  // along the far wire
      light({-390.0f + 60.0f * i, 178.0f - 3.0f * std::sin(0.7f * i), 900.0f}, Vec3{1.0f, 0.8f, 0.5f} * (40.0f + 5 * (i % 3)));
    for (int i = 0; i < 5; ++i)  // in front of the focal plane
      light({-90.0f + 45.0f * i, 100.0f + 14.0f * (i % 2), 175.0f + 10.0f * i}, Vec3{0.7f, 0.85f, 1.0f} * 60.0f);
    // These stand 5 cm before the hedge plane at 1600 and below its 380 cm top, so the hedge does
    // not hide them.
    for (int i = 0; i < 9; ++i)  // on the hedge
      light({-700.0f + 170.0f * i, 250.0f + 40.0f * (i % 3), 1595.0f}, Vec3{1.0f, 0.95f, 0.8f} * 30.0f);
    // The fixed seed gives the same foliage on every run, which keeps measurements comparable.
    // Adding or reordering a random() call changes every leaf after it.
    std::uint32_t seed = 12345u;
    auto random = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result stays below
      // 1.
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 22; ++i) {  // foreground foliage, lower left and upper right
      const bool left = i < 12;
      // Braces evaluate their elements left to right, which fixes the order of the random() calls;
      // function arguments would not.
      const Vec3 c = left ? Vec3{-52.0f + 28.0f * random(), 68.0f + 30.0f * random(), 95.0f + 25.0f * random()}
                          : Vec3{22.0f + 32.0f * random(), 104.0f + 22.0f * random(), 110.0f + 30.0f * random()};
      const Vec3 n = sorvel::normalized({random() - 0.5f, random() - 0.5f, -1.0f});
      leaves_.push_back({c, n, 3.5f + 3.0f * random(), 0.6f + 0.4f * random()});
    }
  }

  const PitchedCamera& camera() const override { return camera_; }

  RayHit trace(Vec3 o, Vec3 d) const override {
    RayHit hit;
    // The ground overwrites the hit without a depth test, so it has to come first. From 110 cm up,
    // a ray with d.y = -0.11 lands at t = 1000.
    if (d.y < 0.0f) {
      const float t = o.y / -d.y;
      hit = {t, ground(o + d * t, t)};
    }
    if (d.z > 0.0f) {
      // No lower limit on p.y is needed: a ray from above the ground that would meet the hedge
      // plane below y = 0 has already hit the ground at a smaller t.
      const float t = (kHedgeDepth - o.z) / d.z;
      const Vec3 p = o + d * t;
      if (t < hit.depth && p.y < kHedgeHeight) hit = {t, hedge(p)};
    }
    for (const Post& post : kPosts) hitPost(post, o, d, hit);
    for (const Wire& wire : kWires) hitWire(wire, o, d, hit);
    for (const Ball& ball : kBalls) hitBall(ball, o, d, hit);
    for (const Leaf& leaf : leaves_) hitLeaf(leaf, o, d, hit);
    for (const Light& l : lights_) {
      const float t = sorvel::sphereEntry(l.centre, l.radius, o, d);
      if (t > 0.0f && t < hit.depth) hit = {t, l.radiance};
    }
    // An exact comparison works because the depth still holds its untouched starting value when
    // nothing was hit. The direction need not be unit length, hence the division by its length.
    if (hit.depth == sorvel::kFarAway) {
      const float up = std::clamp(d.y / std::sqrt(dot(d, d)), 0.0f, 1.0f);
      hit.colour = Vec3{0.55f, 0.62f, 0.75f} * (1.0f - up) + Vec3{0.20f, 0.30f, 0.60f} * up;
    }
    return hit;
  }

 private:
  static constexpr float kHedgeDepth = 1600.0f, kHedgeHeight = 380.0f;

  struct Post {
    float x, z, radius, height;
    Vec3 albedo;
  };
  struct Wire {  // along x
    float y, z, radius, x0, x1;
  };
  struct Ball {
    Vec3 centre;
    float radius;
    Vec3 albedo;
  };
  struct Leaf {
    Vec3 centre, normal;
    float radius, shade;
  };
  struct Light {
    Vec3 centre;
    float radius;
    Vec3 radiance;
  };

  static constexpr Post kPosts[] = {
      {-62.0f, 135.0f, 3.0f, 200.0f, {0.45f, 0.30f, 0.18f}},  {58.0f, 210.0f, 2.5f, 200.0f, {0.50f, 0.50f, 0.52f}},
      {-150.0f, 480.0f, 4.0f, 190.0f, {0.42f, 0.28f, 0.16f}}, {135.0f, 700.0f, 3.0f, 200.0f, {0.45f, 0.45f, 0.48f}},
      {-260.0f, 1000.0f, 5.0f, 210.0f, {0.40f, 0.27f, 0.15f}}, {300.0f, 1250.0f, 5.0f, 220.0f, {0.40f, 0.27f, 0.15f}},
  };
  static constexpr Wire kWires[] = {
      {128.0f, 165.0f, 0.35f, -250.0f, 250.0f},
      {182.0f, 900.0f, 0.8f, -420.0f, 450.0f},
  };
  // Each centre's y equals the radius, so the balls rest on the ground. The subject's front is at
  // 442 - 42 = 400, which must stay equal to kGardenFocusDepth.
  static constexpr Ball kBalls[] = {
      {{35.0f, 42.0f, 442.0f}, 42.0f, {0.80f, 0.30f, 0.10f}},  // the subject, striped
      {{-118.0f, 24.0f, 250.0f}, 24.0f, {0.15f, 0.35f, 0.70f}},
      {{230.0f, 60.0f, 1100.0f}, 60.0f, {0.75f, 0.72f, 0.65f}},
  };

  static float hash(int x, int y) {
    // Converting to unsigned wraps negative cell numbers, so cells left of or below the origin
    // hash as well as the others.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777216.0f;
  }
  // Smooth value noise in [0, 1] with features `size` apart.
  static float noise(float u, float v, float size) {
    u /= size;
    v /= size;
    // floor, not truncation, keeps the fraction in 0 to 1 for negative coordinates: -15 at size 45
    // falls in cell -1 with a = 0.67, smoothed to 0.74.
    const float fu = std::floor(u), fv = std::floor(v);
    const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
    float a = u - fu, b = v - fv;
    a = a * a * (3.0f - 2.0f * a);
    b = b * b * (3.0f - 2.0f * b);
    const float top = hash(iu, iv) + (hash(iu + 1, iv) - hash(iu, iv)) * a;
    const float bottom = hash(iu, iv + 1) + (hash(iu + 1, iv + 1) - hash(iu, iv + 1)) * a;
    return top + (bottom - top) * b;
  }
  // Octaves of noise, each fading out once it is finer than the picture can
  // hold at depth t, so the flat frame does not alias.
  float texture(float u, float v, float t, float coarsest) const {
    float sum = 0.0f, weight = 0.0f, size = coarsest;
    const float pixel = t / camera_.focalPixels();
    for (int octave = 0; octave < 4; ++octave, size *= 0.4f) {
      // Half the octave remains when its features are 2.5 pixels apart. On the hedge at 1920 wide,
      // the 30 cm octave keeps 0.995 and the 1.92 cm one 0.445.
      const float fade = 1.0f / (1.0f + (pixel * 2.5f / size) * (pixel * 2.5f / size));
      sum += fade * (noise(u + 17.0f * octave, v, size) - 0.5f);
      // The weight ignores the fade, so lost detail settles toward the mean of 0.5 instead of
      // boosting the octaves that remain.
      weight += 0.5f;
    }
    return 0.5f + sum / weight;
  }

  // Expects a unit normal. Upward faces get 0.3 + 0.79 = 1.09, and surfaces turned from the sun
  // keep the 0.3.
  static float lit(Vec3 n) { return 0.3f + std::max(0.0f, dot(n, kSun)); }

  Vec3 ground(Vec3 p, float t) const {
    const float grass = texture(p.x, p.z, t, 45.0f);
    const float stones = texture(p.x + 500.0f, p.z, t, 9.0f);
    const Vec3 albedo = Vec3{0.16f, 0.22f, 0.08f} * (0.5f + grass) + Vec3{0.10f, 0.08f, 0.06f} * stones;
    return albedo * lit({0.0f, 1.0f, 0.0f});
  }
  Vec3 hedge(Vec3 p) const {
    // The fixed depth gives the whole hedge the same fade, whatever the ray's t.
    const float leaves = texture(p.x, p.y, kHedgeDepth, 30.0f);
    return Vec3{0.10f, 0.20f, 0.07f} * (0.4f + 1.2f * leaves) * lit({0.0f, 0.0f, -1.0f});
  }

  static void hitPost(const Post& post, Vec3 o, Vec3 d, RayHit& hit) {
    const float ox = o.x - post.x, oz = o.z - post.z;
    // b is half the usual linear coefficient, so the roots are (-b ± sqrt(b * b - a * c)) / a,
    // without the factors 4 and 2.
    const float a = d.x * d.x + d.z * d.z, b = ox * d.x + oz * d.z, c = ox * ox + oz * oz - post.radius * post.radius;
    const float disc = b * b - a * c;
    // A vertical ray has a = 0 and must leave before the division.
    if (disc < 0.0f || a == 0.0f) return;
    const float t = (-b - std::sqrt(disc)) / a;
    const Vec3 p = o + d * t;
    // Only the near side is tested and the tube has no cap, so a ray entering above the top misses
    // the post altogether.
    if (t <= 0.0f || t >= hit.depth || p.y < 0.0f || p.y > post.height) return;
    const Vec3 n{(p.x - post.x) / post.radius, 0.0f, (p.z - post.z) / post.radius};
    const float grain = 0.85f + 0.3f * noise(p.y, p.x, 6.0f);
    hit = {t, post.albedo * (grain * lit(n))};
  }
  static void hitWire(const Wire& wire, Vec3 o, Vec3 d, RayHit& hit) {
    const float oy = o.y - wire.y, oz = o.z - wire.z;
    const float a = d.y * d.y + d.z * d.z, b = oy * d.y + oz * d.z, c = oy * oy + oz * oz - wire.radius * wire.radius;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return;
    const float t = (-b - std::sqrt(disc)) / a;
    const Vec3 p = o + d * t;
    if (t <= 0.0f || t >= hit.depth || p.x < wire.x0 || p.x > wire.x1) return;
    const Vec3 n{0.0f, (p.y - wire.y) / wire.radius, (p.z - wire.z) / wire.radius};
    hit = {t, Vec3{0.12f, 0.12f, 0.13f} * lit(n)};
  }
  static void hitBall(const Ball& ball, Vec3 o, Vec3 d, RayHit& hit) {
    const float t = sorvel::sphereEntry(ball.centre, ball.radius, o, d);
    if (t <= 0.0f || t >= hit.depth) return;
    const Vec3 p = o + d * t;
    const Vec3 n = (p - ball.centre) * (1.0f / ball.radius);
    // The bands slant with n.x: n.y = 0.5 and n.x = 0.25 give 9.5, band 9, which is odd and
    // darker. floor keeps the alternation regular below zero.
    const bool stripe = static_cast<int>(std::floor((n.y + 1.0f) * 6.0f + 2.0f * n.x)) & 1;
    hit = {t, ball.albedo * ((stripe ? 0.55f : 1.0f) * lit(n))};
  }
  static void hitLeaf(const Leaf& leaf, Vec3 o, Vec3 d, RayHit& hit) {
    const float facing = dot(d, leaf.normal);
    if (facing == 0.0f) return;
    const float t = dot(leaf.centre - o, leaf.normal) / facing;
    if (t <= 0.0f || t >= hit.depth) return;
    const Vec3 off = o + d * t - leaf.centre;
    // An ellipse twice as long as it is wide, along the leaf's tilt.
    const float along = off.x * 0.8f + off.y * 0.6f, across = -off.x * 0.6f + off.y * 0.8f;
    const float r = leaf.radius;
    // The half-length is r and the half-width r / 2, hence 0.25: with r = 4 the leaf reaches 4 cm
    // along and 2 cm across.
    if (along * along / (r * r) + across * across / (0.25f * r * r) > 1.0f) return;
    const float vein = std::fabs(across) < 0.06f * r ? 1.5f : 1.0f;
    hit = {t, Vec3{0.12f, 0.32f, 0.06f} * (leaf.shade * vein * lit(leaf.normal))};
  }

  // Points from the surface toward the sun and is close to unit length, as lit() uses the dot
  // product unscaled.
  static constexpr Vec3 kSun{-0.39f, 0.79f, -0.47f};
  PitchedCamera camera_;
  std::vector<Leaf> leaves_;
  std::vector<Light> lights_;
};

}  // namespace bench
