#pragma once

#include <string>
#include <vector>

#include "io/ImageLibrary.h"
#include "io/PlanarImage.h"

namespace sorvel {

struct SheetTile {
  std::string label;
  const PlanarImage* image;
};

// Writes the images side by side, `columns` to a row, each resized to
// `tileWidth` pixels wide and shown as its preview would be through
// `colour`, its label beneath it. False with a message naming the file.
bool writeContactSheet(const std::string& path, const std::vector<SheetTile>& tiles, int tileWidth, int columns,
                       const ColourTarget& colour, std::string& problem);

}  // namespace sorvel
