#pragma once

#include <string>

#include "host/Op.h"
#include "io/PlanarImage.h"

namespace sorvel {

// How many pixels of `image` hold a NaN or an infinity in any of the channels
// the node processes (its sorvelChannels knob). Such values spread through
// every blur that reaches them, so the command says so before rendering.
long pixelsWithNonFiniteColour(DD::Image::Op& node, const PlanarImage& image);

// The warning for `count` such pixels of `path`.
std::string nonFiniteColourWarning(long count, const std::string& path);

}  // namespace sorvel
