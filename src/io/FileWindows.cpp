/*
 * Converts rectangles and single coordinates between a file's top-down scanlines and the host's
 * bottom-up rows by flipping them within the display window's height. fileWindows is the inverse
 * of hostFormat, hostBox and displayOrigin taken together, so a change to either direction needs
 * the matching change in the other.
 */
#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string sizeOf(const Format& format) { return std::to_string(format.w()) + "x" + std::to_string(format.h()); }

}  // namespace

std::string formatMismatch(const std::string& path, const Format& format, const std::string& otherPath,
                           const Format& otherFormat) {
  return "'" + path + "' is " + sizeOf(format) + " but '" + otherPath + "' is " + sizeOf(otherFormat);
}

Format hostFormat(const FileWindows& w) { return Format(w.display.width, w.display.height); }

// For a display window 360 high at y 0 and 100 scanlines of data from y 10, top is 360 - 10 = 350,
// so the box covers rows 250 to 349.
Box hostBox(const FileWindows& w) {
  const int top = w.display.height - (w.data.y - w.display.y);
  const int left = w.data.x - w.display.x;
  return Box(left, top - w.data.height, left + w.data.width, top);
}

DisplayOrigin displayOrigin(const FileWindows& w) { return {w.display.x, w.display.y}; }

int fileRow(const FileWindows& w, int y) { return w.display.y + (w.display.height - 1 - y); }

int fileColumn(const FileWindows& w, int x) { return w.display.x + x; }

FileWindows fileWindows(const Format& format, const Box& box, const DisplayOrigin& origin) {
  FileWindows w;
  w.display = FileRect{origin.x + format.x(), origin.y, format.w(), format.h()};
  const Box data = box.empty() ? Box(format.x(), format.y(), format.x() + 1, format.y() + 1) : box;
  w.data = FileRect{origin.x + data.x(), origin.y + format.t() - data.t(), data.w(), data.h()};
  return w;
}

}  // namespace sorvel
