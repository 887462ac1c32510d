#pragma once

#include <OpenImageIO/imageio.h>

#include "host/Box.h"

namespace sorvel {

// A file's display window is the host's format and its data window the
// bounding box. Files count scanlines down from the top, the host counts rows
// up from the bottom: scanline i of the display window is host row H - 1 - i.
DD::Image::Format hostFormat(const OIIO::ImageSpec& spec);
DD::Image::Box hostBox(const OIIO::ImageSpec& spec);

// The file's y coordinate of host row y.
int fileRow(const OIIO::ImageSpec& spec, int y);

// Sets the display and data windows of a spec from the host's format and
// box; an empty box becomes a single pixel at the format's origin.
void setFileWindows(OIIO::ImageSpec& spec, const DD::Image::Format& format, const DD::Image::Box& box);

}  // namespace sorvel
