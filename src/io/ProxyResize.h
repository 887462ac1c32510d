#pragma once

#include <cstdint>
#include <string>

#include "host/Box.h"
#include "io/PlanarImage.h"

namespace sorvel {

// The format and box an image of `format` and `box` has at proxy scale
// `scale` (0 < scale <= 1): the format's size rounded, at least one pixel;
// the box scaled with it and rounded outward.
DD::Image::Format proxyFormat(const DD::Image::Format& format, double scale);
DD::Image::Box proxyBox(const DD::Image::Box& box, const DD::Image::Format& format, const DD::Image::Format& proxy);

// The image resampled by the image library onto `format` and `box` (its
// format mapped onto the new one), edges repeated beyond its own box as the
// host does. A box filter: depth averages without overshoot. False with the
// reason when the image library's module cannot be loaded or fails.
bool resizedImage(const PlanarImage& image, const DD::Image::Format& format, const DD::Image::Box& box,
                  PlanarImage& resized, std::string& problem);
// What resizedImage holds besides its result, for an image of `imageBytes`
// resized to `resizedBytes`: the image, its interleaved copy for the
// library and the library's interleaved result.
std::uint64_t resizingBytes(std::uint64_t imageBytes, std::uint64_t resizedBytes);

}  // namespace sorvel
