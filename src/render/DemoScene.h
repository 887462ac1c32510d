#pragma once

#include <memory>

#include "io/PlanarImage.h"
#include "render/RayScene.h"

namespace sorvel {

// Depth, in cm, of the front of the demo scene's middle object: where the
// demo focuses.
constexpr float kDemoFocusDepth = 280.0f;

// The built-in demo scene at any size: a checkered ground receding to a brick
// wall, spheres at several depths, and three dozen small, very bright lights
// so aperture shapes show once defocused. Channels R, G, B, A (opaque) and Z,
// the camera-space depth in cm (the sky is infinitely far: the largest float).
PlanarImage makeDemoScene(int width, int height);

// The same scene for rays from any point of a lens, framed for a picture of
// width x height; its lights are small glowing balls.
std::unique_ptr<RayScene> makeDemoRayScene(int width, int height);

}  // namespace sorvel
