#pragma once

#include "host/DeepPlane.h"

namespace DD::Image {

// The host's merge of a deep pixel's overlapping samples. Every sample is
// split at the front and back depths of all the others; pieces of a thick
// sample get alpha 1 - (1 - a)^(share of its thickness) and colour in
// proportion; pieces over the same depth range, and point samples at the same
// depth, are combined volumetrically (alpha 1 - prod(1 - a_i), colours weighted
// by their optical depth). Appends the merged samples to `out` nearest first,
// one float per channel of `map` in map order.
void CombineOverlappingSamples(const ChannelMap& map, const DeepPixel& pixel, DeepOutPixel& out);

}  // namespace DD::Image
