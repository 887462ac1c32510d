#pragma once

#include <cmath>
#include <limits>

namespace sorvel {

struct Vec3 {
  float x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalized(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

// Ray parameter where the ray enters the ball; not above 0 when it misses.
inline float sphereEntry(Vec3 centre, float radius, Vec3 origin, Vec3 dir) {
  const Vec3 oc = origin - centre;
  const float a = dot(dir, dir), b = dot(oc, dir), c = dot(oc, oc) - radius * radius;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return -1.0f;
  return (-b - std::sqrt(disc)) / a;
}

// The depth of a ray that meets nothing (the sky).
inline constexpr float kFarAway = std::numeric_limits<float>::max();

// What a ray sees first: the camera-space depth of the surface and its colour.
struct RayHit {
  float depth = kFarAway;
  Vec3 colour{0.0f, 0.0f, 0.0f};
};

// A pinhole camera pitched down about its horizontal axis. Its rays keep a
// view-axis component of 1, so a hit's ray parameter is its camera-space
// depth, from the pinhole or from any point of a lens centred on it.
class PitchedCamera {
 public:
  PitchedCamera(Vec3 position, float pitch, float focalPixels, int width, int height)
      : position_(position), focalPixels_(focalPixels), cx_(0.5f * width), cy_(0.5f * height),
        cosPitch_(std::cos(pitch)), sinPitch_(std::sin(pitch)) {}

  Vec3 position() const { return position_; }
  float focalPixels() const { return focalPixels_; }
  // The lens plane's axes.
  Vec3 right() const { return {1.0f, 0.0f, 0.0f}; }
  Vec3 up() const { return {0.0f, cosPitch_, sinPitch_}; }

  // Ray through the point (px, py) of the image, py counted down from the top.
  Vec3 ray(float px, float py) const {
    const float dx = (px - cx_) / focalPixels_, dy = (cy_ - py) / focalPixels_;
    return {dx, dy * cosPitch_ - sinPitch_, dy * sinPitch_ + cosPitch_};
  }
  // Image point (px, py) and camera-space depth of a scene point.
  bool project(Vec3 p, float& px, float& py, float& depth) const {
    const Vec3 v = p - position_;
    depth = v.z * cosPitch_ - v.y * sinPitch_;
    if (depth <= 0.0f) return false;
    const float upward = v.y * cosPitch_ + v.z * sinPitch_;
    px = cx_ + focalPixels_ * v.x / depth;
    py = cy_ - focalPixels_ * upward / depth;
    return true;
  }

 private:
  Vec3 position_;
  float focalPixels_, cx_, cy_, cosPitch_, sinPitch_;
};

// A scene that rays can be traced through from any point of a lens, with the
// camera that frames it and the lens that camera carries, for renders to
// compare the defocus with.
class RayScene {
 public:
  virtual ~RayScene() = default;
  virtual const PitchedCamera& camera() const = 0;
  // `direction` has a view-axis component of 1; `origin` lies on the lens plane.
  virtual RayHit trace(Vec3 origin, Vec3 direction) const = 0;
};

}  // namespace sorvel
