#include "io/ProxyResize.h"

#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>

#include "host/Thread.h"

namespace sorvel {

using namespace DD::Image;

Format proxyFormat(const Format& format, double scale) {
  auto scaled = [&](int size) { return std::max(1, static_cast<int>(std::lround(size * scale))); };
  return Format(scaled(format.w()), scaled(format.h()));
}

Box proxyBox(const Box& box, const Format& format, const Format& proxy) {
  if (box.empty()) return box;
  const double sx = static_cast<double>(proxy.w()) / format.w(), sy = static_cast<double>(proxy.h()) / format.h();
  return Box(static_cast<int>(std::floor(box.x() * sx)), static_cast<int>(std::floor(box.y() * sy)),
             static_cast<int>(std::ceil(box.r() * sx)), static_cast<int>(std::ceil(box.t() * sy)));
}

namespace {

// Rows run bottom-up in both buffers: the resize maps one frame onto the
// other whichever way rows are counted.
OIIO::ImageSpec bufferSpec(const Format& format, const Box& box, int channels) {
  OIIO::ImageSpec spec(box.w(), box.h(), channels, OIIO::TypeDesc::FLOAT);
  spec.x = box.x();
  spec.y = box.y();
  spec.full_x = format.x();
  spec.full_y = format.y();
  spec.full_width = format.w();
  spec.full_height = format.h();
  return spec;
}

// The image over `box` (its own box grown by the filter's reach), edges
// repeated.
OIIO::ImageBuf sourceBuffer(const PlanarImage& image, const Box& box) {
  const int nch = static_cast<int>(image.planes().size());
  OIIO::ImageBuf buffer(bufferSpec(image.format(), box, nch));
  auto* pixels = static_cast<float*>(buffer.localpixels());
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    float* dst = pixels + static_cast<std::size_t>(y - box.y()) * box.w() * nch;
    for (int x = box.x(); x < box.r(); ++x)
      for (int p = 0; p < nch; ++p) *dst++ = image.at(x, y, image.planes()[p].channel);
  });
  return buffer;
}

}  // namespace

PlanarImage resizedImage(const PlanarImage& image, const Format& format, const Box& box) {
  PlanarImage resized(format, box);
  for (const ImagePlane& p : image.planes()) resized.addPlane(p.channel, p.name, p.type);
  if (box.empty() || image.box().empty() || image.planes().empty()) return resized;
  const int reach = 2 + static_cast<int>(std::ceil(static_cast<double>(image.format().w()) / format.w() +
                                                   static_cast<double>(image.format().h()) / format.h()));
  Box grown = image.box();
  grown.move(-reach, -reach, reach, reach);
  const OIIO::ImageBuf source = sourceBuffer(image, grown);
  const int nch = static_cast<int>(image.planes().size());
  OIIO::ImageBuf target(bufferSpec(format, box, nch));
  OIIO::ImageBufAlgo::resize(target, source, "box");
  const auto* pixels = static_cast<const float*>(target.localpixels());
  for (int y = box.y(); y < box.t(); ++y)
    for (int p = 0; p < nch; ++p) {
      float* dst = resized.row(p, y);
      const float* src = pixels + static_cast<std::size_t>(y - box.y()) * box.w() * nch + p;
      for (int x = box.x(); x < box.r(); ++x) dst[x] = src[static_cast<std::size_t>(x - box.x()) * nch];
    }
  return resized;
}

}  // namespace sorvel
