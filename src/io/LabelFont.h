#pragma once

#include <string>
#include <vector>

namespace sorvel {

// An 8-bit RGB picture, top row first.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // width * height * 3

  RgbPicture(int w, int h, unsigned char grey) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3, grey) {}
};

// Draws `text` in a built-in 5x7 pixel font (letters, digits, space, a few
// marks; lower case drawn as upper case), each font pixel `scale` pixels
// wide, its top-left corner at (x, y), in white; what falls outside is cut.
// Built in so labels look the same on every machine.
void drawLabel(RgbPicture& picture, int x, int y, const std::string& text, int scale);

// Width in pixels drawLabel takes for `text`.
int labelWidth(const std::string& text, int scale);

}  // namespace sorvel
