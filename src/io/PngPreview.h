#pragma once

#include <array>
#include <string>
#include <vector>

#include "io/AtomicImageFile.h"
#include "io/ImageLibrary.h"
#include "io/PlanarImage.h"

namespace sorvel {

// Writes an 8-bit picture of the image's red, green and blue over its whole
// format (edges repeated outside the box, as the host shows an image), for a
// quick look: shown through a display's view of the colour configuration
// (or encoded in one of its colour spaces) as `colour` says; a PNG, or a
// JPEG or TIFF when the path asks for one. An image without colour channels
// shows its first channel as grey. Returns false with a message naming the
// file on failure.
bool writePreview(const std::string& path, const PlanarImage& image, std::string& problem,
                  const ColourTarget& colour = {});
// The same as a file for writeFilesAtomically.
bool previewFileToWrite(const std::string& path, const PlanarImage& image, const ColourTarget& colour,
                        FileToWrite& file, std::string& problem);

// Why a path cannot name a preview (its extension is not .png, .jpg, .jpeg,
// .tif or .tiff, any case); empty when it can.
std::string previewFormatProblem(const std::string& path);

// The channels a preview shows as red, green and blue: R, G, B, or the
// first channel as grey when the image has no colour.
std::array<DD::Image::Channel, 3> previewChannels(const PlanarImage& image);

// Scene-linear colour, 3 values a pixel, as 8-bit codes of the target
// (`rgb` is converted in place). False with the reason.
bool displayCodes(const ColourTarget& colour, std::vector<float>& rgb, int width, int height,
                  std::vector<unsigned char>& codes, std::string& problem);

// The 8-bit code of an encoded value, clamped to [0, 1].
unsigned char codeByte(float encoded);

}  // namespace sorvel
