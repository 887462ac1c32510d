#include "imagelib/LibraryResize.h"

#include <OpenImageIO/imagebufalgo.h>

namespace sorvel {

namespace {

// Rows run bottom-up in both buffers: the resize maps one frame onto the
// other whichever way rows are counted.
OIIO::ImageSpec bufferSpec(const ResizeImage& image) {
  OIIO::ImageSpec spec(image.box.w(), image.box.h(), image.channels, OIIO::TypeDesc::FLOAT);
  spec.x = image.box.x();
  spec.y = image.box.y();
  spec.full_x = image.format.x();
  spec.full_y = image.format.y();
  spec.full_width = image.format.w();
  spec.full_height = image.format.h();
  return spec;
}

}  // namespace

bool resizeWithLibrary(const ResizeImage& source, const ResizeImage& target, std::string& why) {
  const OIIO::ImageBuf from(bufferSpec(source), source.pixels);
  OIIO::ImageBuf to(bufferSpec(target), target.pixels);
  if (OIIO::ImageBufAlgo::resize(to, from, "box")) return true;
  why = to.geterror();
  return false;
}

}  // namespace sorvel
