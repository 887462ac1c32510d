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

OIIO::TypeDesc fileType(SampleType type) {
  return type == SampleType::Half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool describesLayout(const std::string& name) {
  static const std::vector<std::string> names{"name", "compression", "deepImageState", "tiles", "chunkCount",
                                              "type", "version", "lineOrder", "dwaCompressionLevel"};
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  return startsWith(name, "openexr:") || (startsWith(name, "oiio:") && name != "oiio:ColorSpace");
}

OIIO::ImageSpec exrSpec(const PlanarImage& image, const ExrOptions& options) {
  OIIO::ImageSpec spec;
  spec.nchannels = static_cast<int>(image.planes().size());
  spec.set_format(OIIO::TypeDesc::FLOAT);
  setFileWindows(spec, image.format(), image.box(), options.origin);
  spec.channelnames.clear();
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  for (const ImagePlane& p : image.planes()) {
    spec.channelnames.push_back(p.name);
    spec.channelformats.push_back(fileType(options.datatype.value_or(p.type)));
  }
  for (const OIIO::ParamValue& p : carriedMetadata(options.metadata)) spec.attribute(p.name().string(), p.type(), p.data());
  spec.attribute("compression", options.compression);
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

OIIO::ParamValueList carriedMetadata(const OIIO::ParamValueList& metadata) {
  OIIO::ParamValueList carried;
  for (const OIIO::ParamValue& p : metadata)
    if (!describesLayout(p.name().string())) carried.push_back(p);
  return carried;
}

bool writeExr(const std::string& path, const PlanarImage& image, const std::string& compression,
              std::string& problem, const DisplayOrigin& origin) {
  ExrOptions options;
  options.compression = compression;
  options.origin = origin;
  return writeExr(path, image, options, problem);
}

bool writeExr(const std::string& path, const PlanarImage& image, const ExrOptions& options, std::string& problem) {
  const auto& known = exrCompressions();
  if (std::find(known.begin(), known.end(), options.compression) == known.end()) {
    problem = "unknown EXR compression '" + options.compression + "'";
    return false;
  }
  if (image.planes().empty()) {
    problem = "cannot write '" + path + "': the image has no channels";
    return false;
  }
  const OIIO::ImageSpec spec = exrSpec(image, options);
  const std::vector<float> pixels = interleaved(image, spec);
  return writeImageFileAtomically(path, "openexr", spec, OIIO::TypeDesc::FLOAT, pixels.data(), problem);
}

}  // namespace sorvel
