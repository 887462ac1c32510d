#include "io/DeepExrWriter.h"

#include <OpenImageIO/deepdata.h>

#include <vector>

#include "io/AtomicImageFile.h"
#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string fileChannelName(Channel z) {
  if (z == Chan_DeepFront) return "Z";
  if (z == Chan_DeepBack) return "ZBack";
  return getName(z);
}

OIIO::ImageSpec deepSpec(const DeepOp& image, const ChannelSet& channels) {
  OIIO::ImageSpec spec;
  setFileWindows(spec, image.deepInfo().format(), image.deepInfo().box(), DisplayOrigin{});
  spec.deep = true;
  spec.nchannels = static_cast<int>(channels.size());
  spec.set_format(OIIO::TypeDesc::FLOAT);
  spec.channelnames.clear();
  for (Channel z : channels) spec.channelnames.push_back(fileChannelName(z));
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  spec.attribute("compression", "zips");
  return spec;
}

// The plane's samples in file pixel order (top scanline first), nearest
// sample first.
OIIO::DeepData fileSamples(const DeepPlane& plane, const OIIO::ImageSpec& spec) {
  auto pixelOf = [&](int x, int y) {
    return static_cast<std::int64_t>(fileRow(spec, y) - spec.y) * spec.width + (x - spec.x);
  };
  const Box& box = plane.box();
  std::vector<unsigned int> counts(static_cast<std::size_t>(spec.width) * spec.height, 0);
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x)
      counts[pixelOf(x, y)] = static_cast<unsigned int>(plane.getPixel(y, x).getSampleCount());
  OIIO::DeepData data;
  data.init(spec);
  data.set_all_samples(counts);
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      const std::size_t count = pixel.getSampleCount();
      for (std::size_t s = 0; s < count; ++s) {
        int c = 0;
        for (Channel z : plane.channels())
          data.set_deep_value(pixelOf(x, y), c++, static_cast<int>(s), pixel.getOrderedSample(count - 1 - s, z));
      }
    }
  return data;
}

}  // namespace

bool writeDeepExr(const std::string& path, DeepOp& image, std::string& problem) {
  image.validate(true);
  const OIIO::ImageSpec spec = deepSpec(image, image.deepInfo().channels() + ChannelSet{Chan_DeepFront, Chan_DeepBack});
  DeepPlane plane;
  // An empty box is written as one empty pixel.
  if (!image.deepEngine(hostBox(spec), image.deepInfo().channels(), plane)) {
    problem = "cannot write '" + path + "': the deep image gave no samples" +
              (image.hasError() ? " (" + image.errorMessage() + ")" : std::string());
    return false;
  }
  const OIIO::DeepData data = fileSamples(plane, spec);
  return writeFileAtomically(
      path, "openexr",
      [&](OIIO::ImageOutput& out, const std::string& file) { return out.open(file, spec) && out.write_deep_image(data); },
      problem);
}

}  // namespace sorvel
