#pragma once

#include <OpenImageIO/imageio.h>

#include "host/Box.h"

namespace sorvel {

// Where a file's display window starts, in the file's own coordinates.
struct DisplayOrigin {
  int x = 0, y = 0;
};

// A file's display window is the host's format and its data window the
// bounding box. The host's formats start at (0, 0): the display window's
// origin is moved there, the data window with it. Files count scanlines down
// from the top, the host counts rows up from the bottom: scanline i of the
// display window is host row H - 1 - i.
DD::Image::Format hostFormat(const OIIO::ImageSpec& spec);
DD::Image::Box hostBox(const OIIO::ImageSpec& spec);
DisplayOrigin displayOrigin(const OIIO::ImageSpec& spec);

// The file's coordinates of host row y and host column x.
int fileRow(const OIIO::ImageSpec& spec, int y);
int fileColumn(const OIIO::ImageSpec& spec, int x);

// Sets the display and data windows of a spec from the host's format and
// box, both moved to `origin`; an empty box becomes a single pixel at the
// format's origin.
void setFileWindows(OIIO::ImageSpec& spec, const DD::Image::Format& format, const DD::Image::Box& box,
                    const DisplayOrigin& origin);

}  // namespace sorvel
