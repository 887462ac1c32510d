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

unsigned char srgbByte(float linear) {
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  const float encoded = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
}

std::array<Channel, 3> previewChannels(const PlanarImage& image) {
  const ChannelSet has = image.channels();
  if (has.contains(Chan_Red) || has.contains(Chan_Green) || has.contains(Chan_Blue))
    return {Chan_Red, Chan_Green, Chan_Blue};
  const Channel grey = image.planes().empty() ? Chan_Black : image.planes().front().channel;
  return {grey, grey, grey};
}

std::string previewFormatProblem(const std::string& path) {
  const std::optional<OutputFormat> format = outputFormatFor(path);
  if (format == OutputFormat::Png || format == OutputFormat::Jpeg) return {};
  return "the preview '" + path + "' is an 8-bit sRGB picture: name it .png, .jpg or .jpeg";
}

bool previewFileToWrite(const std::string& path, const PlanarImage& image, FileToWrite& file, std::string& problem) {
  problem = previewFormatProblem(path);
  if (!problem.empty()) return false;
  const Format& format = image.format();
  if (format.empty()) {
    problem = "cannot write '" + path + "': the image has an empty format";
    return false;
  }
  const std::array<Channel, 3> shown = previewChannels(image);
  Picture picture;
  picture.width = format.w();
  picture.height = format.h();
  picture.channelNames = {"R", "G", "B"};
  std::vector<unsigned char>& pixels = picture.bytes;
  pixels.resize(static_cast<std::size_t>(format.w()) * format.h() * 3);
  parallelFor(0, format.h(), Thread::numCPUs, [&](int j) {
    const int y = format.t() - 1 - j;
    unsigned char* dst = pixels.data() + static_cast<std::size_t>(j) * format.w() * 3;
    for (int i = 0; i < format.w(); ++i)
      for (int c = 0; c < 3; ++c) dst[i * 3 + c] = srgbByte(image.at(format.x() + i, y, shown[c]));
  });
  const char* library = outputFormatFor(path) == OutputFormat::Png ? "png" : "jpeg";
  return pictureFileToWrite(path, library, picture, file, problem);
}

bool writePreview(const std::string& path, const PlanarImage& image, std::string& problem) {
  FileToWrite file;
  return previewFileToWrite(path, image, file, problem) && writeFilesAtomically({file}, problem);
}

}  // namespace sorvel
