#include "io/ExrWriter.h"

#include <algorithm>

#include "host/Thread.h"
#include "io/AtomicImageFile.h"

namespace sorvel {

using namespace DD::Image;

const std::vector<std::string>& exrCompressions() {
  static const std::vector<std::string> names{"zip", "none", "piz", "dwaa"};
  return names;
}

namespace {

OIIO::ImageSpec exrSpec(const PlanarImage& image, const std::string& compression, const DisplayOrigin& origin) {
  OIIO::ImageSpec spec;
  spec.nchannels = static_cast<int>(image.planes().size());
  spec.set_format(OIIO::TypeDesc::FLOAT);
  setFileWindows(spec, image.format(), image.box(), origin);
  spec.channelnames.clear();
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  for (const ImagePlane& p : image.planes()) spec.channelnames.push_back(p.name);
  spec.attribute("compression", compression);
  return spec;
}

// The planes interleaved, top scanline of the data window first.
std::vector<float> interleaved(const PlanarImage& image, const OIIO::ImageSpec& spec) {
  const std::size_t nch = image.planes().size();
  std::vector<float> pixels(static_cast<std::size_t>(spec.width) * spec.height * nch, 0.0f);
  const Box& box = image.box();
  if (box.empty()) return pixels;
  parallelFor(0, spec.height, Thread::numCPUs, [&](int j) {
    const int y = image.format().t() - 1 - (spec.y - spec.full_y + j);
    float* dst = pixels.data() + static_cast<std::size_t>(j) * spec.width * nch;
    for (std::size_t p = 0; p < nch; ++p) {
      const float* src = image.row(p, y) + box.x();
      for (int i = 0; i < box.w(); ++i) dst[i * nch + p] = src[i];
    }
  });
  return pixels;
}

}  // namespace

bool writeExr(const std::string& path, const PlanarImage& image, const std::string& compression,
              std::string& problem, const DisplayOrigin& origin) {
  const auto& known = exrCompressions();
  if (std::find(known.begin(), known.end(), compression) == known.end()) {
    problem = "unknown EXR compression '" + compression + "'";
    return false;
  }
  if (image.planes().empty()) {
    problem = "cannot write '" + path + "': the image has no channels";
    return false;
  }
  const OIIO::ImageSpec spec = exrSpec(image, compression, origin);
  const std::vector<float> pixels = interleaved(image, spec);
  return writeImageFileAtomically(path, "openexr", spec, OIIO::TypeDesc::FLOAT, pixels.data(), problem);
}

}  // namespace sorvel
