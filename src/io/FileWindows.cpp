#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

Format hostFormat(const OIIO::ImageSpec& spec) {
  return Format(spec.full_x, 0, spec.full_x + spec.full_width, spec.full_height);
}

Box hostBox(const OIIO::ImageSpec& spec) {
  const int top = spec.full_height - (spec.y - spec.full_y);
  return Box(spec.x, top - spec.height, spec.x + spec.width, top);
}

int fileRow(const OIIO::ImageSpec& spec, int y) { return spec.full_y + (spec.full_height - 1 - y); }

void setFileWindows(OIIO::ImageSpec& spec, const Format& format, const Box& box) {
  spec.full_x = format.x();
  spec.full_y = 0;
  spec.full_z = 0;
  spec.full_width = format.w();
  spec.full_height = format.h();
  spec.full_depth = 1;
  const Box data = box.empty() ? Box(format.x(), format.y(), format.x() + 1, format.y() + 1) : box;
  spec.x = data.x();
  spec.y = format.t() - data.t();
  spec.z = 0;
  spec.width = data.w();
  spec.height = data.h();
  spec.depth = 1;
}

}  // namespace sorvel
