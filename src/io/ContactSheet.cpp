/*
 * Lays pictures out in a grid on one RGB sheet and writes it as a PNG. The sheet is sized first
 * from the tallest tile, then the tiles are drawn in reading order: resized, turned into 8-bit
 * display codes, copied in and labelled. The first tile that fails ends the work before anything
 * is written.
 */
#include "io/ContactSheet.h"

#include <algorithm>

#include "io/LabelFont.h"
#include "io/PictureFile.h"
#include "io/PngPreview.h"
#include "io/ProxyResize.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// A label takes 7 * 2 = 14 pixels plus a 6 pixel gap above and below, 26 in all.
constexpr int kGap = 6, kLabelScale = 2, kLabelHeight = 7 * kLabelScale + 2 * kGap;
constexpr unsigned char kBackground = 32;

// Keeps the format's proportions, rounding down: 1920x1080 at a tile width of 200 gives 1080 * 200
// / 1920 = 112. The floor of 1 keeps very wide formats from vanishing.
int tileHeight(const PlanarImage& image, int tileWidth) {
  return std::max(1, image.format().h() * tileWidth / std::max(1, image.format().w()));
}

bool drawTile(RgbPicture& sheet, int left, int top, const SheetTile& tile, int tileWidth, const ColourTarget& colour,
              std::string& problem) {
  const Format format(tileWidth, tileHeight(*tile.image, tileWidth));
  PlanarImage small;
  if (!resizedImage(*tile.image, format, proxyBox(tile.image->box(), tile.image->format(), format), small, problem))
    return false;
  const auto shown = previewChannels(small);
  std::vector<float> rgb;
  // The image counts rows from the bottom and the sheet from the top, so row j is read from h - 1
  // - j.
  for (int j = 0; j < format.h(); ++j)
    for (int i = 0; i < format.w(); ++i)
      for (int c = 0; c < 3; ++c) rgb.push_back(small.at(i, format.h() - 1 - j, shown[c]));
  std::vector<unsigned char> codes;
  if (!displayCodes(colour, rgb, format.w(), format.h(), codes, problem)) return false;
  for (int j = 0; j < format.h(); ++j)
    std::copy_n(codes.data() + static_cast<std::size_t>(j) * format.w() * 3, format.w() * 3,
                sheet.pixels.data() + (static_cast<std::size_t>(top + j) * sheet.width + left) * 3);
  const int labelLeft = left + (tileWidth - labelWidth(tile.label, kLabelScale)) / 2;
  drawLabel(sheet, labelLeft, top + format.h() + kGap, tile.label, kLabelScale);
  return true;
}

}  // namespace

bool writeContactSheet(const std::string& path, const std::vector<SheetTile>& tiles, int tileWidth, int columns,
                       const ColourTarget& colour, std::string& problem) {
  if (tiles.empty() || tileWidth < 1 || columns < 1) {
    problem = "cannot write '" + path + "': a contact sheet needs pictures";
    return false;
  }
  int cellHeight = 0;
  for (const SheetTile& t : tiles) cellHeight = std::max(cellHeight, tileHeight(*t.image, tileWidth) + kLabelHeight);
  // Rounds up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows. With fewer tiles than columns the
  // sheet shrinks to the tiles there are.
  const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
  const int shownColumns = std::min(columns, static_cast<int>(tiles.size()));
  RgbPicture sheet(shownColumns * (tileWidth + kGap) + kGap, rows * cellHeight + kGap, kBackground);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
    const int left = kGap + column * (tileWidth + kGap), top = kGap + row * cellHeight;
    if (!drawTile(sheet, left, top, tiles[i], tileWidth, colour, problem)) {
      problem = "cannot write '" + path + "': " + problem;
      return false;
    }
  }
  Picture picture;
  picture.width = sheet.width;
  picture.height = sheet.height;
  picture.channelNames = {"R", "G", "B"};
  picture.bytes = std::move(sheet.pixels);
  return writePicture(path, "png", picture, problem);
}

}  // namespace sorvel
