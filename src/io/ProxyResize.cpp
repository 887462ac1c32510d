/*
 * Scales an image's format and box to proxy size and resamples its planes onto them through the
 * image library. The proxy format is worked out first, since the box is scaled by the ratio of the
 * two rounded formats rather than by the scale itself. Resampling copies the planes into one
 * interleaved buffer with a margin, has the library fill a second buffer, then splits that back
 * into planes.
 */
#include "io/ProxyResize.h"

#include <algorithm>
#include <cmath>

#include "host/Thread.h"
#include "io/ImageLibrary.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

Format proxyFormat(const Format& format, double scale) {
  // Halves round away from zero: 1001 pixels at scale 0.5 give 501.
  auto scaled = [&](int size) { return std::max(1, static_cast<int>(std::lround(size * scale))); };
  return Format(scaled(format.w()), scaled(format.h()));
}

Box proxyBox(const Box& box, const Format& format, const Format& proxy) {
  if (box.empty()) return box;
  const double sx = static_cast<double>(proxy.w()) / format.w(), sy = static_cast<double>(proxy.h()) / format.h();
  // At half size, columns -3 to 101 become -2 to 51, so partly covered pixels stay inside.
  return Box(static_cast<int>(std::floor(box.x() * sx)), static_cast<int>(std::floor(box.y() * sy)),
             static_cast<int>(std::ceil(box.r() * sx)), static_cast<int>(std::ceil(box.t() * sy)));
}

namespace {

// The image over `box` (its own box grown by the filter's reach), edges
// repeated, channels interleaved, rows bottom-up: the resize maps one frame
// onto the other whichever way rows are counted.
std::vector<float> sourcePixels(const PlanarImage& image, const Box& box) {
  const int nch = static_cast<int>(image.planes().size());
  std::vector<float> pixels(static_cast<std::size_t>(box.w()) * box.h() * nch);
  // Each row fills its own slice of the buffer, so the threads need no lock.
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    float* dst = pixels.data() + static_cast<std::size_t>(y - box.y()) * box.w() * nch;
    for (int x = box.x(); x < box.r(); ++x)
      for (int p = 0; p < nch; ++p) *dst++ = image.at(x, y, image.planes()[p].channel);
  });
  return pixels;
}

}  // namespace

std::uint64_t resizingBytes(std::uint64_t imageBytes, std::uint64_t resizedBytes) {
  return 2 * imageBytes + resizedBytes;
}

bool resizedImage(const PlanarImage& image, const Format& format, const Box& box, PlanarImage& resized,
                  std::string& problem) {
  resized = PlanarImage(format, box);
  for (const ImagePlane& p : image.planes()) resized.addPlane(p.channel, p.name, p.type);
  // The planes are already in place, so having nothing to resample succeeds without loading the
  // library.
  if (box.empty() || image.box().empty() || image.planes().empty()) return true;
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  if (!library) {
    problem = why;
    return false;
  }
  // The sum of both ratios covers either axis: 1920 x 1080 to 480 x 270 gives 2 + 4 + 4 = 10
  // pixels.
  const int reach = 2 + static_cast<int>(std::ceil(static_cast<double>(image.format().w()) / format.w() +
                                                   static_cast<double>(image.format().h()) / format.h()));
  Box grown = image.box();
  grown.move(-reach, -reach, reach, reach);
  std::vector<float> source = sourcePixels(image, grown);
  const int nch = static_cast<int>(image.planes().size());
  std::vector<float> pixels(static_cast<std::size_t>(box.w()) * box.h() * nch);
  if (!library->resize(ResizeImage{image.format(), grown, nch, source.data()}, ResizeImage{format, box, nch, pixels.data()},
                       why)) {
    problem = "the image library could not resize it: " + why;
    return false;
  }
  for (int y = box.y(); y < box.t(); ++y)
    for (int p = 0; p < nch; ++p) {
      // The plane's row is indexed by absolute column, the interleaved buffer from the box's left
      // edge.
      float* dst = resized.row(p, y);
      const float* src = pixels.data() + static_cast<std::size_t>(y - box.y()) * box.w() * nch + p;
      for (int x = box.x(); x < box.r(); ++x) dst[x] = src[static_cast<std::size_t>(x - box.x()) * nch];
    }
  return true;
}

}  // namespace sorvel
