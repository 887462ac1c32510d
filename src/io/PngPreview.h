#pragma once

#include <array>
#include <string>

#include "io/AtomicImageFile.h"
#include "io/PlanarImage.h"

namespace sorvel {

// Writes an 8-bit sRGB picture of the image's red, green and blue over its
// whole format (edges repeated outside the box, as the host shows an image),
// for a quick look: a PNG, or a JPEG when the path asks for one. An image
// without colour channels shows its first channel as grey. Returns false
// with a message naming the file on failure.
bool writePreview(const std::string& path, const PlanarImage& image, std::string& problem);
// The same as a file for writeFilesAtomically.
bool previewFileToWrite(const std::string& path, const PlanarImage& image, FileToWrite& file, std::string& problem);

// Why a path cannot name a preview (its extension is not .png, .jpg or
// .jpeg, any case); empty when it can.
std::string previewFormatProblem(const std::string& path);

// The channels a preview shows as red, green and blue: R, G, B, or the
// first channel as grey when the image has no colour.
std::array<DD::Image::Channel, 3> previewChannels(const PlanarImage& image);

// The 8-bit sRGB code of a linear value, clamped to [0, 1].
unsigned char srgbByte(float linear);

}  // namespace sorvel
