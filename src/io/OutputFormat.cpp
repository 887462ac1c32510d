/*
 * Turns an image in memory into an output file whose format comes from the path's extension. EXR
 * goes straight to its own writer; the other formats are first copied into a Picture covering the
 * whole format, which the image library then encodes. Both ways end in a FileToWrite, which
 * writeImageFile passes on to writeFilesAtomically.
 */
#include "io/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "host/Thread.h"
#include "io/PictureFile.h"
#include "io/PngPreview.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

std::optional<OutputFormat> outputFormatFor(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Taking the character as unsigned matters: tolower is undefined for negative values, which
  // bytes beyond ASCII can have as plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".exr") return OutputFormat::Exr;
  if (extension == ".tif" || extension == ".tiff") return OutputFormat::Tiff;
  if (extension == ".png") return OutputFormat::Png;
  if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::Jpeg;
  return std::nullopt;
}

std::string unknownOutputFormat(const std::string& path) {
  return "cannot tell the format of '" + path + "' from its extension; use .exr, .tif, .tiff, .png, .jpg or .jpeg";
}

namespace {

// Whether a format stores 8-bit codes of colour (else float values of
// every channel) and whether it keeps alpha.
struct Conversion {
  bool eightBit;
  bool alpha;
};

// The default case serves JPEG; EXR does not get here, because imageFileToWrite sends it to its
// own writer first.
Conversion conversionFor(OutputFormat format) {
  switch (format) {
    case OutputFormat::Tiff: return {false, true};
    case OutputFormat::Png: return {true, true};
    default: return {true, false};
  }
}

// The planes a format of 8-bit colour shows: R, G, B (and A), or the first
// plane as grey when the image has no colour; every plane for TIFF.
std::vector<Channel> shownChannels(const PlanarImage& image, const Conversion& conversion) {
  std::vector<Channel> shown;
  if (!conversion.eightBit) {
    for (const ImagePlane& p : image.planes()) shown.push_back(p.channel);
    return shown;
  }
  // previewChannels gives three channels whatever the image holds, so an image with only a depth
  // plane yields that plane three times.
  const auto colour = previewChannels(image);
  shown.assign(colour.begin(), colour.end());
  if (conversion.alpha && image.channels().contains(Chan_Alpha)) shown.push_back(Chan_Alpha);
  return shown;
}

std::string fileName(const PlanarImage& image, Channel z) {
  // A colour channel can be shown without having a plane, such as green in an image with only red;
  // it then takes the host's name, and its values read 0.
  const int p = image.planeIndex(z);
  return p < 0 ? getName(z) : image.planes()[p].name;
}

// The whole format, top scanline first, edges repeated outside the box.
Picture formatPicture(const PlanarImage& image, const std::vector<Channel>& shown) {
  const Format& format = image.format();
  const int nch = static_cast<int>(shown.size());
  Picture picture;
  picture.width = format.w();
  picture.height = format.h();
  for (Channel z : shown) picture.channelNames.push_back(fileName(image, z));
  const auto alpha = std::find(shown.begin(), shown.end(), Chan_Alpha);
  picture.alphaChannel = alpha == shown.end() ? -1 : static_cast<int>(alpha - shown.begin());
  // Widened to size_t before multiplying, so large formats with many channels do not overflow int.
  picture.floats.resize(static_cast<std::size_t>(format.w()) * format.h() * nch);
  // Each scanline fills its own slice of `floats`, already at full size, so the threads need no
  // lock.
  parallelFor(0, format.h(), Thread::numCPUs, [&](int j) {
    // Picture rows run downwards while image rows run upwards: with t() at 1080, row 0 takes y
    // 1079 and row 1079 takes y 0.
    const int y = format.t() - 1 - j;
    // The slice starts after j whole rows: at width 1920 with 4 channels, row 2 starts at value
    // 15360.
    float* dst = picture.floats.data() + static_cast<std::size_t>(j) * format.w() * nch;
    // x is an absolute column of the format, which may lie outside the image's box; at() clamps
    // it, which repeats the edges.
    for (int x = format.x(); x < format.r(); ++x)
      for (Channel z : shown) *dst++ = image.at(x, y, z);
  });
  return picture;
}

bool convertedFileToWrite(const std::string& path, OutputFormat format, const PlanarImage& image,
                          const std::string& colourSpace, FileToWrite& file, std::string& problem) {
  // Checked before the conversion, which would otherwise build a picture with no pixels or no
  // channels to encode.
  if (image.planes().empty() || image.format().empty()) {
    problem = "cannot write '" + path + "': the image has no channels or an empty format";
    return false;
  }
  const Conversion conversion = conversionFor(format);
  Picture picture = formatPicture(image, shownChannels(image, conversion));
  picture.eightBit = conversion.eightBit;
  // For TIFF the default is itself empty, so its values are stored as they are unless a colour
  // space was chosen.
  picture.colourSpace = colourSpace.empty() ? defaultColourSpace(format) : colourSpace;
  return pictureFileToWrite(path, libraryFormatName(format), picture, file, problem);
}

}  // namespace

// Anything but TIFF and PNG is named "jpeg", EXR included, so callers must deal with EXR
// beforehand.
const char* libraryFormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Tiff: return "tiff";
    case OutputFormat::Png: return "png";
    default: return "jpeg";
  }
}

std::string defaultColourSpace(OutputFormat format) {
  return format == OutputFormat::Png || format == OutputFormat::Jpeg ? "sRGB" : "";
}

bool imageFileToWrite(const std::string& path, const PlanarImage& image, const OutputOptions& options,
                      FileToWrite& file, std::string& problem) {
  const std::optional<OutputFormat> format = outputFormatFor(path);
  if (!format) {
    problem = unknownOutputFormat(path);
    return false;
  }
  if (*format == OutputFormat::Exr) return exrFileToWrite(path, image, options.exr, file, problem);
  return convertedFileToWrite(path, *format, image, options.colourSpace, file, problem);
}

bool writeImageFile(const std::string& path, const PlanarImage& image, const OutputOptions& options,
                    std::string& problem) {
  FileToWrite file;
  // Nothing is written when preparing the file fails. The write finishes within this call, while
  // `image` and `options` are still alive, as the prepared file requires.
  return imageFileToWrite(path, image, options, file, problem) && writeFilesAtomically({file}, problem);
}

}  // namespace sorvel
