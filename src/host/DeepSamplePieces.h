#pragma once

#include <cstddef>
#include <vector>

#include "host/DeepPlane.h"

namespace DD::Image {

// A share of one sample of a deep pixel, over [front, back] of its depths.
struct DeepSamplePiece {
  float front, back;
  std::size_t sample;  // ordered index
  float fraction;      // share of the sample's thickness
};

// Appends the merged sample of pieces sharing one depth range, combined as
// coincident volumes: each piece of alpha 1 - (1 - a)^fraction, together
// alpha 1 - prod(1 - a_i), colours weighted by their optical depth (by the
// opaque pieces alone when there are any). Walks every piece. `alpha` is
// scratch space.
void combineSamplePieces(const ChannelMap& map, const DeepPixel& pixel, const DeepSamplePiece* pieces, std::size_t n,
                         std::vector<float>& alpha, DeepOutPixel& out);

}  // namespace DD::Image
