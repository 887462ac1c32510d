#pragma once

#include <string>

#include "host/Op.h"
#include "io/DeepFileReader.h"
#include "io/PlanarImage.h"

namespace sorvel {

// How many pixels of `image` hold a NaN or an infinity in any of the channels
// the node processes (its sorvelChannels knob). Such values spread through
// every blur that reaches them, so the command says so before rendering.
long pixelsWithNonFiniteColour(DD::Image::Op& node, const PlanarImage& image);

// The same for the pixels of a deep image, any of whose samples may hold them.
long deepPixelsWithNonFiniteColour(DD::Image::Op& node, const DeepFileReader& deep);

// The warning for `count` such pixels of `path`.
std::string nonFiniteColourWarning(long count, const std::string& path);

// How many pixels of the kernel image `kernel` hold a NaN or an infinity in
// a channel the node makes its kernels from (the processed channels it
// holds, and the missingKernelChannel knob's). The node takes them as 0.
long pixelsWithNonFiniteKernelValues(DD::Image::Op& node, const PlanarImage& kernel);

// The warning for `count` such pixels of the kernel image `path`.
std::string nonFiniteKernelWarning(long count, const std::string& path);

}  // namespace sorvel
