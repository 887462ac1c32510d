/*
 * Makes 8-bit colour pictures for viewing. A preview gathers three channels over the whole format
 * as floats, has the image library encode them for the colour target, rounds them to bytes and
 * passes them on as a finished picture. The path is checked first, so a wrong extension costs no
 * pixel work.
 */
#include "io/PngPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/Thread.h"
#include "io/OutputFormat.h"
#include "io/PictureFile.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

unsigned char codeByte(float encoded) {
  // Written as a negated test so that NaN, which fails every comparison, becomes 0 too and never
  // reaches lround.
  if (!(encoded > 0.0f)) return 0;
  if (encoded >= 1.0f) return 255;
  // Rounds to the nearest code: 0.5 gives 127.5, which becomes 128.
  return static_cast<unsigned char>(std::lround(encoded * 255.0f));
}

bool displayCodes(const ColourTarget& colour, std::vector<float>& rgb, int width, int height,
                  std::vector<unsigned char>& codes, std::string& problem) {
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  // The colour is encoded in place, so the caller's `rgb` is changed. The pixels are declared as 3
  // channels with no alpha (-1).
  if (!library || !library->encodeColour(colour, ColourPixels{rgb.data(), width, height, 3, -1}, why)) {
    problem = why;
    return false;
  }
  codes.resize(rgb.size());
  std::transform(rgb.begin(), rgb.end(), codes.begin(), codeByte);
  return true;
}

std::array<Channel, 3> previewChannels(const PlanarImage& image) {
  const ChannelSet has = image.channels();
  // One colour channel is enough to count as colour; the ones missing then read 0 through at().
  if (has.contains(Chan_Red) || has.contains(Chan_Green) || has.contains(Chan_Blue))
    return {Chan_Red, Chan_Green, Chan_Blue};
  // Without planes there is no first channel to show, so Chan_Black stands in.
  const Channel grey = image.planes().empty() ? Chan_Black : image.planes().front().channel;
  return {grey, grey, grey};
}

std::string previewFormatProblem(const std::string& path) {
  const std::optional<OutputFormat> format = outputFormatFor(path);
  if (format && format != OutputFormat::Exr) return {};
  return "the preview '" + path + "' is an 8-bit picture: name it .png, .jpg, .jpeg, .tif or .tiff";
}

bool previewFileToWrite(const std::string& path, const PlanarImage& image, const ColourTarget& colour,
                        FileToWrite& file, std::string& problem) {
  problem = previewFormatProblem(path);
  if (!problem.empty()) return false;
  const Format& format = image.format();
  if (format.empty()) {
    problem = "cannot write '" + path + "': the image has an empty format";
    return false;
  }
  const std::array<Channel, 3> shown = previewChannels(image);
  std::vector<float> rgb(static_cast<std::size_t>(format.w()) * format.h() * 3);
  parallelFor(0, format.h(), Thread::numCPUs, [&](int j) {
    // The picture's top row comes from the format's highest y, t() - 1.
    const int y = format.t() - 1 - j;
    float* dst = rgb.data() + static_cast<std::size_t>(j) * format.w() * 3;
    for (int i = 0; i < format.w(); ++i)
      for (int c = 0; c < 3; ++c) dst[i * 3 + c] = image.at(format.x() + i, y, shown[c]);
  });
  // Only `bytes` is filled, not `floats`: the codes are already encoded, so no colour space is set
  // for the library to apply.
  Picture picture;
  picture.width = format.w();
  picture.height = format.h();
  picture.channelNames = {"R", "G", "B"};
  if (!displayCodes(colour, rgb, format.w(), format.h(), picture.bytes, problem)) {
    // displayCodes gives only the bare reason, so the path is added here.
    problem = "cannot write '" + path + "': " + problem;
    return false;
  }
  // previewFormatProblem has already turned away unknown extensions, so the optional holds a
  // value, and EXR, which libraryFormatName would call "jpeg".
  return pictureFileToWrite(path, libraryFormatName(*outputFormatFor(path)), picture, file, problem);
}

bool writePreview(const std::string& path, const PlanarImage& image, std::string& problem, const ColourTarget& colour) {
  FileToWrite file;
  return previewFileToWrite(path, image, colour, file, problem) && writeFilesAtomically({file}, problem);
}

}  // namespace sorvel
