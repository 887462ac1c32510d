#pragma once

#include <string>

#include "host/Box.h"

namespace sorvel {

// Where a file's display window starts, in the file's own coordinates.
struct DisplayOrigin {
  int x = 0, y = 0;
};

// A rectangle in a file's own coordinates: y counts scanlines down from the top.
struct FileRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A part's display window and data window.
struct FileWindows {
  FileRect display, data;
};

// A file's display window is the host's format and its data window the
// bounding box. The host's formats start at (0, 0): the display window's
// origin is moved there, the data window with it. Files count scanlines down
// from the top, the host counts rows up from the bottom: scanline i of the
// display window is host row H - 1 - i.
DD::Image::Format hostFormat(const FileWindows& windows);
DD::Image::Box hostBox(const FileWindows& windows);
DisplayOrigin displayOrigin(const FileWindows& windows);

// The file's coordinates of host row y and host column x.
int fileRow(const FileWindows& windows, int y);
int fileColumn(const FileWindows& windows, int x);

// "'a.exr' is 640x360 but 'b.exr' is 1280x720": two files' formats that
// should be one.
std::string formatMismatch(const std::string& path, const DD::Image::Format& format, const std::string& otherPath,
                           const DD::Image::Format& otherFormat);

// The windows of a file made from the host's format and box, both moved to
// `origin`; an empty box becomes a single pixel at the format's origin.
FileWindows fileWindows(const DD::Image::Format& format, const DD::Image::Box& box, const DisplayOrigin& origin);

}  // namespace sorvel
