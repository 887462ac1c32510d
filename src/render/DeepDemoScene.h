#pragma once

#include <memory>

#include "io/DeepImageOp.h"
#include "io/PlanarImage.h"

namespace sorvel {

// Depths, in cm, of the fog slab the deep demo scene lays in front of the
// flat scene's focus.
constexpr float kDemoFogFront = 170.0f;
constexpr float kDemoFogBack = 250.0f;

// The deep version of a demo scene (makeDemoScene): every pixel's surface as
// one point sample at its depth with its colour and alpha, behind a thin slab of fog: one
// volumetric sample from kDemoFogFront to kDemoFogBack, ending at the surface
// where the surface is nearer, absent where the surface lies in front of it.
// Channels R, G, B, A, deep front and deep back.
std::unique_ptr<DeepImageOp> makeDeepDemoScene(const PlanarImage& scene);

}  // namespace sorvel
