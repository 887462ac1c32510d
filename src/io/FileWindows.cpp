#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

Format hostFormat(const OIIO::ImageSpec& spec) { return Format(spec.full_width, spec.full_height); }

Box hostBox(const OIIO::ImageSpec& spec) {
  const int top = spec.full_height - (spec.y - spec.full_y);
  const int left = spec.x - spec.full_x;
  return Box(left, top - spec.height, left + spec.width, top);
}

DisplayOrigin displayOrigin(const OIIO::ImageSpec& spec) { return {spec.full_x, spec.full_y}; }

int fileRow(const OIIO::ImageSpec& spec, int y) { return spec.full_y + (spec.full_height - 1 - y); }

int fileColumn(const OIIO::ImageSpec& spec, int x) { return spec.full_x + x; }

void setFileWindows(OIIO::ImageSpec& spec, const Format& format, const Box& box, const DisplayOrigin& origin) {
  spec.full_x = origin.x + format.x();
  spec.full_y = origin.y;
  spec.full_z = 0;
  spec.full_width = format.w();
  spec.full_height = format.h();
  spec.full_depth = 1;
  const Box data = box.empty() ? Box(format.x(), format.y(), format.x() + 1, format.y() + 1) : box;
  spec.x = origin.x + data.x();
  spec.y = origin.y + format.t() - data.t();
  spec.z = 0;
  spec.width = data.w();
  spec.height = data.h();
  spec.depth = 1;
}

}  // namespace sorvel
