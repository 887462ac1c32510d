#pragma once

#include <optional>
#include <string>

#include "io/ExrWriter.h"
#include "io/PlanarImage.h"

namespace sorvel {

enum class OutputFormat { Exr, Tiff, Png, Jpeg };

// The format an output path asks for by its extension (any case): .exr,
// .tif/.tiff, .png, .jpg/.jpeg; none for any other.
std::optional<OutputFormat> outputFormatFor(const std::string& path);

// The message for a path whose extension names no output format.
std::string unknownOutputFormat(const std::string& path);

// The image library's name of a format other than EXR ("png", "tiff", "jpeg").
const char* libraryFormatName(OutputFormat format);

// The colour space a format stores colour in unless another is chosen:
// sRGB for PNG and JPEG; none (scene-linear, as computed) for EXR and TIFF.
std::string defaultColourSpace(OutputFormat format);

// How an output is written: an EXR by `exr`; the other formats' colour
// encoded in `colourSpace` of the colour configuration (empty: the
// format's default).
struct OutputOptions {
  ExrOptions exr;
  std::string colourSpace;
};

// Writes the image in the format its path asks for: an EXR as writeExr does;
// TIFF as float RGBA-and-all channels, PNG (R, G, B and A) and JPEG (R, G, B)
// as 8-bit codes, over the whole format with edges repeated outside the
// box. False with a message naming the file.
bool writeImageFile(const std::string& path, const PlanarImage& image, const OutputOptions& options,
                    std::string& problem);
// The same as a file for writeFilesAtomically, which must run while `image`
// and `options` live.
bool imageFileToWrite(const std::string& path, const PlanarImage& image, const OutputOptions& options,
                      FileToWrite& file, std::string& problem);

}  // namespace sorvel
