#pragma once

#include <string>

#include "io/PlanarImage.h"

namespace sorvel {

// Writes an 8-bit sRGB PNG of the image's red, green and blue over its whole
// format (edges repeated outside the box, as the host shows an image), for a
// quick look. An image without colour channels shows its first channel as
// grey. Returns false with a message naming the file on failure.
bool writePngPreview(const std::string& path, const PlanarImage& image, std::string& problem);

// The 8-bit sRGB code of a linear value, clamped to [0, 1].
unsigned char srgbByte(float linear);

}  // namespace sorvel
